#!/usr/bin/env python3
"""Counts the tests of scripts/test.sh's runs from CTest's own reports.

    ctest_report.py RUN:LISTING:RESULT...

For each run (a name to print, the preset and labels for one), LISTING is
what `ctest --show-only=json-v1` listed for it and RESULT the JUnit file that
`ctest --output-junit` wrote as it ran. A test the listing names and the
result lacks (a CTest that stopped early, or wrote nothing at all) counts as
failed, as does one that CTest did not run for a reason other than a skip
(a fixture that failed, a program that is not there).

Prints the failed tests and then the skipped ones by name, each under its
run, and last one line: N passed, N failed, N skipped. Exits with 1 when one
failed, or a file could not be read.
"""
import json
import sys
import xml.etree.ElementTree as ET


def outcome(case):
    """passed, failed or skipped, with the reason for the latter two."""
    status = case.get("status", "")
    skipped = case.find("skipped")
    if status == "run" and case.find("failure") is None:
        return "passed", ""
    if status == "disabled":
        return "skipped", "disabled"
    if status == "notrun" and skipped is not None:
        message = skipped.get("message", "")
        # SKIP_RETURN_CODE=77, SKIP_REGULAR_EXPRESSION_MATCHED: the test's own
        # word that it could not run here.
        if message.startswith("SKIP_"):
            return "skipped", message
        return "failed", message or "not run"
    failure = case.find("failure")
    message = failure.get("message", "") if failure is not None else ""
    return "failed", message or status


def main(runs):
    passed = failed = skipped = 0
    unreadable = False
    failed_names, skipped_names = [], []
    for run in runs:
        name, listing, result = run.rsplit(":", 2)
        try:
            with open(listing, encoding="utf-8") as f:
                listed = [t["name"] for t in json.load(f)["tests"]]
        except (OSError, ValueError, KeyError) as e:
            print(f"ctest_report: {name}: no listing of its tests ({e})", file=sys.stderr)
            unreadable = True
            continue
        try:
            cases = ET.parse(result).getroot().iter("testcase")
        except (OSError, ET.ParseError) as e:
            print(f"ctest_report: {name}: no report of its run ({e}): CTest stopped early", file=sys.stderr)
            cases = []
        # Two programs may give a test the same name (a contract's cases run
        # on two backends): each result is taken once.
        seen = {}
        for case in cases:
            seen.setdefault(case.get("name", ""), []).append(outcome(case))
        counted = []
        for test in listed:
            results = seen.get(test)
            counted.append((test, results.pop(0) if results else ("failed", "no result: CTest stopped before it")))
            if results == []:
                del seen[test]
        counted += [(t, r) for t, rs in seen.items() for r in rs]  # run, not listed: counted too
        for test, (kind, why) in counted:
            if kind == "passed":
                passed += 1
            elif kind == "skipped":
                skipped += 1
                skipped_names.append((name, test, why))
            else:
                failed += 1
                failed_names.append((name, test, why))
    for title, names in (("failed", failed_names), ("skipped", skipped_names)):
        last = None
        for run, test, why in names:
            if run != last:
                print(f"{title} in {run}:")
                last = run
            print(f"  {test}" + (f"  ({why})" if why else ""))
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed or unreadable else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
