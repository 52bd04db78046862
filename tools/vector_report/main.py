"""Builds every configuration of the ladder, runs both programs in
interleaved rounds, and writes report.md, a chart per program and
measurements.json into the report folder."""
import argparse
import datetime
import secrets
from pathlib import Path

from . import analysis, benchmarks, charts, code, document, machine
from .configurations import (COMPARISONS, EVERY_LAYOUT, LADDER, LAYOUTS, NAMES, PLACED, QUICK,
                             QUICK_LAYOUTS, steps_within)
from .measuring import ROOT, build, code_offsets, count, measure, progress
from .output import PROGRAMS

DEFAULT_ROUNDS = 9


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
    parser.add_argument("--out", type=Path, default=ROOT / "build" / "report",
                        help="the report folder (default build/report)")
    parsed = parser.parse_args()
    if parsed.configs:
        chosen = parsed.configs.split(",")
        unknown = set(chosen) - set(NAMES)
        if unknown:
            parser.error(f"no such configuration: {', '.join(sorted(unknown))}")
        parsed.configs = [name for name in NAMES if name in chosen]  # in the ladder's order
    else:
        parsed.configs = QUICK if parsed.quick else NAMES
    parsed.runs = parsed.runs or (1 if parsed.quick else DEFAULT_ROUNDS)
    return parsed


def layouts_of(binaries):
    """Reads where each layout's code sits and checks that the layouts are
    the same code. Returns {(configuration, offset, program): placement} and
    per configuration its offsets and main's length in instructions."""
    placements, summary = {}, {}
    for name, layouts in binaries.items():
        summary[name] = {"code_offsets": list(layouts), "main_instructions": {}}
        for program in PROGRAMS:
            progress(f"[layouts] {name} {program}")
            mains = set()
            for offset, folder in layouts.items():
                placements[(name, offset, program)] = code.placement(folder / program)
                mains.add(tuple(placements[(name, offset, program)]["main"]))
            if len(mains) != 1:
                raise RuntimeError(f"{name} {program}: main differs between the layouts "
                                   "beyond its addresses")
            summary[name]["main_instructions"][program] = len(mains.pop())
    return placements, summary


def main():
    options = arguments()
    options.out.mkdir(parents=True, exist_ok=True)
    offsets = code_offsets(QUICK_LAYOUTS if options.quick else LAYOUTS, options.seed)
    configurations, build_dirs, binaries = [], {}, {}
    for configuration in (c for c in LADDER if c.name in options.configs):
        name = configuration.name
        build_dirs[name], flags, binaries[name] = build(name, offsets)
        configurations.append({"name": name, "what": configuration.what, "flags": flags})
    bench_binaries = build("bench", [])[0] / "bin" if "release" in binaries else None
    placements, layouts = layouts_of(binaries)

    before = machine.state()
    progress(f"[order] seed {options.seed}")
    main_addresses = {key: found["main_address"] for key, found in placements.items()}
    labels, values, runs, loads = measure(binaries, main_addresses, options.runs, options.seed)
    after = machine.state()
    counters = count(build_dirs)  # separate runs: counting disturbs no timing
    medians = (benchmarks.run(bench_binaries, max(options.runs, 3)) if bench_binaries
               else None)

    lines = analysis.lines_of(labels, values)
    views = {name: {program: code.regions(folder / "bin" / program) for program in PROGRAMS}
             for name, folder in build_dirs.items()}
    analysis.attach_inside(lines, counters, views)
    costs = analysis.step_costs(lines, values, steps_within(options.configs))
    compared = analysis.comparisons(values, COMPARISONS)
    every_layout = [name for name in options.configs if name in EVERY_LAYOUT]
    analysis.across_layouts(values, compared, every_layout)
    placed = analysis.placement(lines, values, placements,
                                [name for name in options.configs if name in PLACED])
    drawn = charts.draw(lines, options.configs, options.out)
    drawn_by_layout = charts.by_layout(placed, options.out)
    when = datetime.date.today().isoformat()
    description = machine.description()
    text = document.report(
        when, description, options.runs, configurations, lines, costs, compared,
        machine.warnings(before, loads), machine.wide_intervals(lines), drawn,
        before["transparent_huge_pages"],
        benchmarks.cross_check(lines, medians, bench_binaries / "vector_bench")
        if medians else None, seed=options.seed, layouts=layouts, placed=placed,
        every_layout=every_layout, layout_charts=drawn_by_layout)
    (options.out / "report.md").write_text(text)
    (options.out / "measurements.json").write_text(document.measurements(
        when, description, {"before": before, "after": after, "rounds": loads}, options.runs,
        configurations, lines, costs, compared, medians, seed=options.seed, runs=runs,
        layouts=layouts, placed=placed))
    progress(f"report written to {options.out}")
