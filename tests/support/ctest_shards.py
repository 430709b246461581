#!/usr/bin/env python3
"""Registers a GoogleTest program with CTest as a few entries, not one per test.

Under the sanitizers every process pays the start-up of the engine and Qt,
which costs more than most tests do; so each CTest entry runs a run of whole
test suites in one process. An entry is named after its program and the
suites it runs ("vod_storage_tests:JournalTest,TableFileTest"), so
`ctest -R JournalTest` still selects a suite. A suite much slower than an
entry should be is split with GoogleTest's own sharding
("...:BigSuite#2/3").

Run after the program is linked: it lists the tests (--gtest_list_tests),
groups them by the recorded times in tests/support/test_times.txt (a test
without a record counts as DEFAULT_SECONDS), and writes a CTest script with
one add_test per entry.
"""

import argparse
import os
import subprocess
import sys

DEFAULT_SECONDS = 0.15
# CTest pads every name to the longest in its progress lines.
MAX_SUITES_TEXT = 90


def list_suites(program):
    """[(suite, [test, ...]), ...] in the program's own order."""
    out = subprocess.run([program, "--gtest_list_tests"], check=True,
                         capture_output=True, text=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    suites = []
    for line in out.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            name = line.split("#")[0].strip()
            if name.endswith("."):
                suites.append((name[:-1], []))
        elif suites:
            test = line.split("#")[0].strip()
            if test and not test.startswith("DISABLED_") and not suites[-1][0].startswith("DISABLED_"):
                suites[-1][1].append(test)
    return [(s, t) for s, t in suites if t]


def read_times(path, program):
    """Seconds per 'Suite.Test' of this program, from lines 'program Suite.Test seconds'."""
    times = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if line.startswith("#"):
                    continue
                if len(parts) == 3 and parts[0] == program:
                    times[parts[1]] = float(parts[2])
    return times


def plan(suites, times, target):
    """Entries as (name_suffix, filter, shard_index, shard_count, seconds)."""
    entries = []
    group, group_time = [], 0.0

    def flush():
        nonlocal group, group_time
        if group:
            entries.append((",".join(group), ":".join(g + ".*" for g in group), 0, 1, group_time))
        group, group_time = [], 0.0

    for suite, tests in suites:
        cost = sum(times.get(f"{suite}.{t}", DEFAULT_SECONDS) for t in tests)
        if cost > target * 1.5 and len(tests) > 1:
            flush()
            count = min(len(tests), max(2, round(cost / target)))
            for i in range(count):
                entries.append((f"{suite}#{i + 1}/{count}", suite + ".*", i, count, cost / count))
            continue
        if group and (group_time + cost > target or len(",".join(group + [suite])) > MAX_SUITES_TEXT):
            flush()
        group.append(suite)
        group_time += cost
    flush()
    return entries


def cmake_quote(text, keep_lists=False):
    text = text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$")
    if not keep_lists:
        text = text.replace(";", "\\;")
    return '"' + text + '"'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--name", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--times")
    ap.add_argument("--target", type=float, default=120.0,
                    help="seconds one entry should take by the recorded times, which are taken under load")
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--env", action="append", default=[])
    args = ap.parse_args()

    try:
        suites = list_suites(args.program)
    except subprocess.CalledProcessError as e:
        sys.stderr.write(f"ctest_shards: {args.program} --gtest_list_tests failed:\n{e.stdout}{e.stderr}")
        return 1
    entries = plan(suites, read_times(args.times, args.name), args.target)

    lines = [f"# Written by ctest_shards.py from {args.name} --gtest_list_tests; do not edit."]
    for suffix, filt, index, count, seconds in entries:
        test = f"{args.name}:{suffix}"
        env = list(args.env)
        if count > 1:
            env += [f"GTEST_TOTAL_SHARDS={count}", f"GTEST_SHARD_INDEX={index}"]
        lines.append(f"add_test({cmake_quote(test)} {cmake_quote(args.program)} "
                     f"{cmake_quote('--gtest_filter=' + filt)} --gtest_brief=1)")
        lines.append(f"set_tests_properties({cmake_quote(test)} PROPERTIES "
                     f"WORKING_DIRECTORY {cmake_quote(args.workdir)} "
                     f"COST {seconds:.2f} "
                     f"ENVIRONMENT {cmake_quote(';'.join(env), keep_lists=True)})")
    text = "\n".join(lines) + "\n"
    with open(args.out + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(args.out + ".new", args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
