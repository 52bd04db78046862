#!/usr/bin/env python3
"""Whether the host brackets change the lines they bracket: the same
binaries run with and without the library preloaded, alternated in a
shuffled order on one pinned core, and each timed line's medians set side
by side. They agree where they differ by at most one tick or 2%.

    python3 tools/check_brackets.py [--preset release] [--times 10] [--seed S]
"""
import argparse
import os
import random
import secrets
import sys
from pathlib import Path
from statistics import median

sys.path.insert(0, str(Path(__file__).resolve().parent))

from vector_report import host  # noqa: E402
from vector_report.measuring import build, build_brackets, progress, run_program  # noqa: E402
from vector_report.output import PROGRAMS  # noqa: E402

TICK_MS = 1
SHARE = 0.02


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
    found = {(program, bracketed): [] for program in PROGRAMS for bracketed in (False, True)}
    for time in range(options.times):
        order = [(program, bracketed) for program in PROGRAMS for bracketed in (False, True)]
        draw.shuffle(order)
        for program, bracketed in order:
            progress(f"[{time + 1} of {options.times}] {program}"
                     + (" with the brackets" if bracketed else " without"))
            ran = run_program(build_dir / "bin" / program, 0, core,
                              brackets if bracketed else None)
            if ran["failed"]:
                raise SystemExit(f"{program} failed: {ran['failed']}")
            found[(program, bracketed)].append(ran)
    reference = host.speed([ran for key, runs in found.items() if key[1] for ran in runs])
    print(f"{options.preset}, {options.times} alternations on core {core}, seed {options.seed}\n")
    print("| program | line | without ms | with ms | difference | agree? | clean with |")
    print("|---|---|---:|---:|---:|---|---:|")
    agree = True
    for program in PROGRAMS:
        without, with_ = found[(program, False)], found[(program, True)]
        labels = [label for label, _ in without[0]["labels"]]
        for place, label in enumerate(labels):
            a = median(ran["ms"][place] for ran in without)
            b = median(ran["ms"][place] for ran in with_)
            same = abs(b - a) <= max(TICK_MS, SHARE * a)
            agree &= same
            judged = [host.judge(ran, len(labels), reference)["clean"][place]
                      for ran in with_]
            print(f"| {program} | `{label}` | {a:g} | {b:g} | {b - a:+g} ms "
                  f"({(b - a) / a if a else 0:+.1%}) | {'yes' if same else '**no**'} "
                  f"| {sum(judged)} of {len(judged)} |")
    print(f"\nEvery line agrees within {TICK_MS} tick or {SHARE:.0%}: {'yes' if agree else 'no'}")
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main())
