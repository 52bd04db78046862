#!/usr/bin/env python3
"""Whether the host brackets change the lines they bracket: the same
binaries run with and without the library preloaded, alternated in a
shuffled order on one pinned core, and each timed line's medians set side
by side. Each alternation pairs a bracketed run with an unbracketed one
next to it, and the median of those ratios gets its interval: the brackets
leave a line alone where the interval lies within 2% of 1, change it where
the interval lies wholly beyond, and the test is inconclusive otherwise.

    python3 tools/check_brackets.py [--preset release] [--times 10] [--seed S]
"""
import argparse
import os
import random
import secrets
import sys
from pathlib import Path
from statistics import median
from time import monotonic

sys.path.insert(0, str(Path(__file__).resolve().parent))

from vector_report.record import judging
from vector_report.base.policy import POLICY
from vector_report.base.statistics import paired_ratio
from vector_report.measure.building import build, build_brackets
from vector_report.base.progress import progress
from vector_report.measure.running import run_program
from vector_report.base.timed_lines import PROGRAMS

SHARE = 0.02  # the smallest change that would matter


def main():
    parser = argparse.ArgumentParser(prog="tools/check_brackets.py", description=__doc__.split(
        "\n\n")[0])
    parser.add_argument("--preset", default="release")
    parser.add_argument("--times", type=int, default=10, help="alternations (default 10)")
    parser.add_argument("--seed", type=int, default=secrets.randbelow(2**32))
    options = parser.parse_args()
    build_dir = build(options.preset, [])[0]
    brackets = build_brackets()
    core = max(os.sched_getaffinity(0))
    draw = random.Random(options.seed)
    started = monotonic()
    found = {(program, bracketed): [] for program in PROGRAMS for bracketed in (False, True)}
    for time in range(options.times):
        order = [(program, bracketed) for program in PROGRAMS for bracketed in (False, True)]
        draw.shuffle(order)
        for program, bracketed in order:
            progress(f"[{time + 1} of {options.times}] {program}"
                     + (" with the brackets" if bracketed else " without"))
            # judged as the report judges: against its part of the run
            ran = dict(run_program(build_dir / "bin" / program, 0, core,
                                   brackets if bracketed else None), program=program,
                       started_s=monotonic() - started)
            if ran["failed"]:
                raise SystemExit(f"{program} failed: {ran['failed']}")
            found[(program, bracketed)].append(ran)
    bracketed = [ran for key, runs in found.items() if key[1] for ran in runs]
    judgements = dict(zip(map(id, bracketed), judging.judged(
        bracketed, None, POLICY.analysis.host, lambda ran: len(ran["labels"]))[0]))
    print(f"{options.preset}, {options.times} alternations on core {core}, seed {options.seed}\n")
    print("| program | line | without ms | with ms | with / without [95%] | brackets | clean with |")
    print("|---|---|---:|---:|---:|---|---:|")
    verdicts = []
    for program in PROGRAMS:
        without, with_ = found[(program, False)], found[(program, True)]
        labels = [label for label, _ in without[0]["labels"]]
        for place, label in enumerate(labels):
            ratio = paired_ratio([ran["ms"][place] for ran in with_],
                                 [ran["ms"][place] for ran in without], POLICY.analysis)
            low, high = ratio.ci95 or (0, float("inf"))
            if 1 - SHARE <= low and high <= 1 + SHARE:
                said = "leave it alone"
            elif high < 1 - SHARE or low > 1 + SHARE:
                said = "**change it**"
            else:
                said = "inconclusive"
            verdicts.append(said)
            judged = [judgements[id(ran)].clean[place] for ran in with_]
            print(f"| {program} | `{label}` "
                  f"| {median(ran['ms'][place] for ran in without):g} "
                  f"| {median(ran['ms'][place] for ran in with_):g} "
                  f"| {ratio.geometric_mean:.3f} [{low:.3f}–{high:.3f}] | {said} "
                  f"| {sum(judged)} of {len(judged)} |")
    print(f"\nOf {len(verdicts)} lines, the brackets leave {verdicts.count('leave it alone')} "
          f"alone (within {SHARE:.0%}), change {verdicts.count('**change it**')} and "
          f"{verdicts.count('inconclusive')} are inconclusive (an interval wider than "
          f"{SHARE:.0%} around 1: more alternations, or a calmer host)")
    return 1 if "**change it**" in verdicts else 0

if __name__ == "__main__":
    sys.exit(main())
