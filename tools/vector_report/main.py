"""Builds every configuration of the ladder, runs both programs in
interleaved rounds, and writes report.md, the charts and measurements.json
into the report folder; or writes them again from a measurements.json
(--from), building and running nothing."""
import argparse
import datetime
import secrets
import time
from pathlib import Path

from . import analysis, benchmarks, charts, code, document, lesson, machine
from .configurations import GROWTH, LADDER, LAYOUTS, NAMES, QUICK, QUICK_LAYOUTS
from .measuring import ROOT, build, build_brackets, code_offsets, count, measure, progress
from .timed_lines import PROGRAMS
from .record import Record, from_json, to_json

DEFAULT_ROUNDS = 9
# The rounds of a full run end by this many minutes after its start (the
# counters and the cross-check take a few more); later rounds give way.
DEFAULT_MINUTES = 65


def arguments():
    parser = argparse.ArgumentParser(
        prog="tools/report.py",
        description="Measures both programs in every configuration of the ladder and "
                    "writes the report. Needs gnuplot, libbenchmark-dev, Capstone and "
                    "pyelftools for the system's python3 (Debian: gnuplot-nox "
                    "libbenchmark-dev python3-capstone python3-pyelftools).")
    parser.add_argument("--runs", type=int, help=f"counted rounds (default {DEFAULT_ROUNDS}; "
                        "at least 6 give an interval)")
    parser.add_argument("--configs", help="a comma-separated subset of: " + ",".join(NAMES))
    parser.add_argument("--quick", action="store_true",
                        help=f"one round of {' and '.join(QUICK)} in {QUICK_LAYOUTS} layouts, "
                             "for CI")
    parser.add_argument("--seed", type=int, default=secrets.randbelow(2**32),
                        help="the seed of the code layouts, the runs' order and their "
                             "environments (default: drawn afresh; the report prints it)")
    parser.add_argument("--minutes", type=float,
                        help=f"end the rounds by this many minutes after the start; the rounds "
                             f"that would not fit give way (default {DEFAULT_MINUTES}; none with "
                             "--quick)")
    parser.add_argument("--out", type=Path, default=ROOT / "build" / "report",
                        help="the report folder (default build/report)")
    parser.add_argument("--from", dest="source", type=Path, metavar="FILE",
                        help="render the report again from this measurements.json, building "
                             "and running nothing")
    parser.add_argument("--readme", type=Path, metavar="README",
                        help="with --from: rewrite the README's generated block from the "
                             "record, and write nothing else")
    parsed = parser.parse_args()
    if parsed.readme and not parsed.source:
        parser.error("--readme renders a record: give it with --from")
    if parsed.configs:
        chosen = parsed.configs.split(",")
        unknown = set(chosen) - set(NAMES)
        if unknown:
            parser.error(f"no such configuration: {', '.join(sorted(unknown))}")
        parsed.configs = [name for name in NAMES if name in chosen]  # in the ladder's order
    else:
        parsed.configs = QUICK if parsed.quick else NAMES
    parsed.runs = parsed.runs or (1 if parsed.quick else DEFAULT_ROUNDS)
    if parsed.minutes is None and not parsed.quick:
        parsed.minutes = DEFAULT_MINUTES
    return parsed


def layouts_of(binaries):
    """Reads where each layout's code sits and checks that the layouts are
    the same code. Returns per configuration its offsets and main's length
    in instructions, and code_placement[configuration][program][offset]:
    {main_address, loops}."""
    summary, placements = {}, {}
    for name, layouts in binaries.items():
        summary[name] = {"code_offsets": list(layouts), "main_instructions": {}}
        placements[name] = {}
        for program in PROGRAMS:
            progress(f"[layouts] {name} {program}")
            mains, placements[name][program] = set(), {}
            for offset, folder in layouts.items():
                found = code.placement(folder / program)
                mains.add(tuple(found.pop("main")))
                placements[name][program][str(offset)] = found
            if len(mains) != 1:
                raise RuntimeError(f"{name} {program}: main differs between the layouts "
                                   "beyond its addresses")
            summary[name]["main_instructions"][program] = len(mains.pop())
    return summary, placements


def measured(options):
    """Builds, reads the binaries, runs the rounds, counts and cross-checks:
    the record of one run."""
    started = time.monotonic()
    offsets = code_offsets(QUICK_LAYOUTS if options.quick else LAYOUTS, options.seed)
    configurations, build_dirs, binaries = [], {}, {}
    for configuration in (c for c in LADDER if c.name in options.configs):
        name = configuration.name
        build_dirs[name], flags, binaries[name] = build(name, offsets)
        configurations.append({"name": name, "what": configuration.what, "flags": flags})
    bench = build("bench", [])[0] / "bin" / "vector_bench" if "release" in binaries else None
    layouts, code_placement = layouts_of(binaries)
    # The code views come from the first layout's binaries, which ran; every
    # layout holds the same instructions (checked above).
    views = {name: {program: code.regions(next(iter(folders.values())) / program)
                    for program in PROGRAMS} for name, folders in binaries.items()}

    brackets = build_brackets()
    if not brackets.exists():
        raise SystemExit(f"tools/report.py: the host brackets {brackets} are missing; "
                         "no figure is measured without them")
    before = machine.state()
    progress(f"[order] seed {options.seed}")
    main_addresses = {(name, int(offset), program): found["main_address"]
                      for name, programs in code_placement.items()
                      for program, offsets_of in programs.items()
                      for offset, found in offsets_of.items()}
    runs, labels, floor_runs, loads, settings = measure(
        binaries, main_addresses, options.runs, options.seed, bench, brackets, since=started,
        deadline=options.minutes and 60 * options.minutes)
    rounds = options.runs - (settings["rounds_cut"] or 0)
    after = machine.state()
    # Separate runs: counting disturbs no timing.
    counters, growth = count(build_dirs, binaries, GROWTH)
    medians = benchmarks.run(bench, max(rounds, 3)) if bench else None
    return Record(
        date=datetime.date.today().isoformat(),
        machine={"description": machine.description(), "cpu": machine.cpu()},
        machine_state={"before": before, "after": after, "rounds": loads},
        rounds=rounds, seed=options.seed, duration_s=round(time.monotonic() - started),
        configurations=configurations, layouts=layouts, code_placement=code_placement,
        labels=labels, runs=runs, counters=counters, code=views, benchmarks=medians,
        benchmark_code=benchmarks.views(bench, views.get("release")) if bench else None,
        floor_runs=floor_runs, growth=growth, settings=settings)


def write(record, folder):
    """report.md, measurements.json and the charts, from the record alone."""
    folder.mkdir(parents=True, exist_ok=True)
    # The record first, alone: what a run measured is never lost to a fault
    # of the analysis or of a writer (--from renders it again).
    (folder / "measurements.json").write_text(to_json(record, None))
    derived = analysis.derive(record)
    (folder / "measurements.json").write_text(to_json(record, derived))
    drawn = charts.draw_all(record, derived, folder)
    (folder / "report.md").write_text(document.report(record, derived, drawn))
    progress(f"report written to {folder}")


def main():
    options = arguments()
    if options.readme:
        record = from_json(options.source.read_text())
        options.readme.write_text(lesson.rewrite(options.readme.read_text(), record,
                                                 analysis.derive(record)))
    elif options.source:
        write(from_json(options.source.read_text()), options.out)
    else:
        write(measured(options), options.out)
