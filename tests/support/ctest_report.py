#!/usr/bin/env python3
"""Prints how many CTest entries ran and the slowest ten, from ctest's JUnit file.

    python3 tests/support/ctest_report.py build/test/ctest-results.xml

So a change that slows the suite shows itself in every CI log.
"""

import sys
import xml.etree.ElementTree as ET


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "build/test/ctest-results.xml"
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"ctest-report: no results in {path} ({e})")
        return 0
    cases = []
    for case in root.iter("testcase"):
        status = case.get("status", "run")
        if case.find("failure") is not None:
            status = "failed"
        elif case.find("skipped") is not None:
            status = "skipped"
        cases.append((float(case.get("time", "0")), case.get("name", "?"), status))
    total = sum(t for t, _, _ in cases)
    print(f"ctest-report: {len(cases)} CTest entries, {total:.0f} s of test time in all")
    print("ctest-report: the slowest ten:")
    for seconds, name, status in sorted(cases, reverse=True)[:10]:
        shown = name if len(name) <= 100 else name[:97] + "..."
        print(f"  {seconds:8.1f} s  {shown}" + ("" if status in ("run", "passed") else f"  [{status}]"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
