#!/usr/bin/env python3
"""Measures every test of the test build and rewrites tests/support/test_times.txt.

ctest_shards.py sizes the CTest entries from these times. Run it by hand in
a test build after tests were added or became slower:

    python3 tests/support/update_test_times.py build/test

Each program runs in the entries ctest_shards.py makes of it today, several
entries at once, so the times include the load of a busy machine as CI sees
it and the biggest programs do not run serially for an hour. Only tests
slower than the default the sharder assumes are written down.
"""

import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ctest_shards  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TIMES = os.path.join(HERE, "test_times.txt")
WRITE_ABOVE = 0.3


def programs(build):
    found = []
    for root, _, files in os.walk(build):
        for f in files:
            path = os.path.join(root, f)
            if f.endswith("_tests") and os.access(path, os.X_OK) and os.path.isfile(path):
                found.append(path)
    return sorted(found)


def asan_options(build):
    """The sanitizer settings CTest gives the tests (cmake/qvs.cmake), so
    the recorded times are those the suite runs with."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("QVS_ASAN_OPTIONS:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def entries(program):
    """(program, filter, shard index, shard count, expected seconds) per CTest entry."""
    name = os.path.basename(program)
    suites = ctest_shards.list_suites(program)
    plan = ctest_shards.plan(suites, ctest_shards.read_times(TIMES, name), 40.0)
    return [(program, filt, index, count, seconds) for _, filt, index, count, seconds in plan]


def run(entry, tmp, asan, number):
    program, filt, index, count, _ = entry
    out = os.path.join(tmp, f"{os.path.basename(program)}-{number}.json")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
               LSAN_OPTIONS=f"suppressions={os.path.join(HERE, 'lsan.supp')}:print_suppressions=0",
               ASAN_OPTIONS=asan,
               QVS_TEST_TMP=os.path.join(tmp, "testtmp"))
    if count > 1:
        env.update(GTEST_TOTAL_SHARDS=str(count), GTEST_SHARD_INDEX=str(index))
    subprocess.run([program, f"--gtest_filter={filt}", f"--gtest_output=json:{out}", "--gtest_brief=1"],
                   cwd=os.path.dirname(program), env=env, check=False)
    times = {}
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            report = json.load(f)
        for suite in report.get("testsuites", []):
            for test in suite.get("testsuite", []):
                seconds = float(str(test.get("time", "0s")).rstrip("s"))
                times[f"{suite['name']}.{test['name']}"] = seconds
    return os.path.basename(program), times


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/test")
    asan = asan_options(build)
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "testtmp"))
        work = sorted((e for p in programs(build) for e in entries(p)), key=lambda e: -e[4])
        # The longest first, so the pool does not end on one long entry.
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(lambda n: run(work[n], tmp, asan, n), range(len(work))))
    merged = {}
    for name, times in results:
        merged.setdefault(name, {}).update(times)
    lines = []
    for name, times in sorted(merged.items()):
        total = sum(times.values())
        print(f"{name}: {len(times)} tests, {total:.1f} s")
        for test, seconds in sorted(times.items()):
            if seconds >= WRITE_ABOVE:
                lines.append(f"{name} {test} {seconds:.2f}")
    with open(TIMES, "w", encoding="utf-8") as f:
        f.write("# program Suite.Test seconds: tests slower than the sharder's default, written by\n"
                "# update_test_times.py; ctest_shards.py balances the CTest entries with them.\n")
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
