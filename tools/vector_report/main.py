"""Builds every configuration of the ladder, runs both programs in
interleaved rounds, and writes report.md, a chart per program and
measurements.json into the report folder."""
import argparse
import datetime
import secrets
from pathlib import Path

from . import analysis, benchmarks, charts, code, document, machine
from .configurations import COMPARISONS, LADDER, NAMES, QUICK, steps_within
from .measuring import ROOT, build, count, measure, progress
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
                        help=f"one round of {' and '.join(QUICK)}, for CI")
    parser.add_argument("--seed", type=int, default=secrets.randbelow(2**32),
                        help="the seed of the runs' order (default: drawn afresh; the report "
                             "prints it)")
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


def main():
    options = arguments()
    options.out.mkdir(parents=True, exist_ok=True)
    configurations, binaries = [], {}
    for configuration in (c for c in LADDER if c.name in options.configs):
        binaries[configuration.name], flags = build(configuration.name)
        configurations.append({"name": configuration.name, "what": configuration.what,
                               "flags": flags})
    bench_binaries = build("bench")[0] if "release" in binaries else None

    before = machine.state()
    progress(f"[order] seed {options.seed}")
    labels, values, runs, loads = measure(binaries, options.runs, options.seed)
    after = machine.state()
    counters = count(binaries)  # separate runs: counting disturbs no timing
    medians = (benchmarks.run(bench_binaries, max(options.runs, 3)) if bench_binaries
               else None)

    lines = analysis.lines_of(labels, values)
    views = {name: {program: code.regions(folder / program) for program in PROGRAMS}
             for name, folder in binaries.items()}
    analysis.attach_inside(lines, counters, views)
    costs = analysis.step_costs(lines, values, steps_within(options.configs))
    compared = analysis.comparisons(values, COMPARISONS)
    drawn = charts.draw(lines, options.configs, options.out)
    when = datetime.date.today().isoformat()
    description = machine.description()
    text = document.report(
        when, description, options.runs, configurations, lines, costs, compared,
        machine.warnings(before, loads), machine.wide_intervals(lines), drawn,
        before["transparent_huge_pages"],
        benchmarks.cross_check(lines, medians, bench_binaries / "vector_bench")
        if medians else None, seed=options.seed)
    (options.out / "report.md").write_text(text)
    (options.out / "measurements.json").write_text(document.measurements(
        when, description, {"before": before, "after": after, "rounds": loads}, options.runs,
        configurations, lines, costs, compared, medians, seed=options.seed, runs=runs))
    progress(f"report written to {options.out}")
