#!/usr/bin/env python3
"""Measures both programs in the debug and the optimised (release) build and
writes a report: the median of every elapsed-time line over several runs as
a Markdown table and a bar chart (gnuplot), and a cross-check with Google
Benchmark beside the machine's memory-bandwidth floor.

    python3 tools/report.py [--runs N] [--out DIR]

Needs what the build needs, plus gnuplot and libbenchmark-dev
(Debian: sudo apt-get install gnuplot-nox libbenchmark-dev).
"""
import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROGRAMS = ("vecdemo", "loopbench")
CONFIGS = ("debug", "release")

TIMED_LINE = re.compile(r"^(?P<label>.*?)\s*:\s+elapsed = (?P<ms>-?\d+(?:\.\d+)?(?:e[+-]\d+)?) ms \r?$")

# What a timed line is, by its place among the program's timed lines, where
# the label alone does not say it.
NOTES = {
    ("loopbench", 1): "cached count",
    ("loopbench", 2): "raw pointer",
    ("loopbench", 5): "10000 x 10000",
    ("loopbench", 6): "10000 x 10000",
}

# Google Benchmark case: (program, place of its timed line, elements per run
# of the program, elements per benchmark iteration)
CROSS_CHECK = {
    "push_back_growing": ("vecdemo", 0, 10**8, 10**8),
    "push_back_reserved": ("vecdemo", 1, 10**8, 10**8),
    "push_back_after_clear": ("vecdemo", 2, 10**8, 10**8),
    "index_asking_size/large": ("loopbench", 0, 10**8, 10**8),
    "index_cached_count/large": ("loopbench", 1, 10**8, 10**8),
    "raw_pointer/large": ("loopbench", 2, 10**8, 10**8),
    "copy_into_fresh_memory": ("loopbench", 3, 10**8, 10**8),
    "range_loop/large": ("loopbench", 4, 10**8, 10**8),
    "small_index": ("loopbench", 5, 10**8, 10**4),
    "small_range": ("loopbench", 6, 10**8, 10**4),
}
FLOOR = "stream_scale"
LOOP_FORM_GROUPS = (
    ("large array", ["index_asking_size/large", "index_cached_count/large", "raw_pointer/large",
                     "range_loop/large"]),
    ("small array", ["small_index", "small_range"]),
)


def parse_elapsed(output):
    """The elapsed times of a program's output, in order of the lines, as
    (label, milliseconds)."""
    timed = []
    for line in output.split("\n"):
        found = TIMED_LINE.match(line)
        if found:
            timed.append((found["label"], float(found["ms"])))
    return timed


def row_name(program, place, label):
    note = NOTES.get((program, place))
    return f"{label} ({note})" if note else label


def progress(text):
    print(text, file=sys.stderr, flush=True)


def cmake(*arguments):
    subprocess.run(["cmake", *arguments], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def build(preset):
    progress(f"[{preset}] configure and build")
    cmake("--preset", preset)
    cmake("--build", "--preset", preset)
    return ROOT / "build" / preset / "bin"


def measure(binaries, config, program, runs):
    """Every timed line's values over the runs, after one warm-up run."""
    values = None
    for run in range(runs + 1):
        progress(f"[{config}] {program}: " + ("warm-up" if run == 0 else f"run {run} of {runs}"))
        output = subprocess.run([str(binaries / program)], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, check=True).stdout
        timed = parse_elapsed(output)
        if values is None:
            values = [(label, []) for label, _ in timed]
        if [label for label, _ in timed] != [label for label, _ in values]:
            raise RuntimeError(f"{program} printed other timed lines than before:\n{output}")
        if run > 0:
            for (_, series), (_, ms) in zip(values, timed):
                series.append(ms)
    return values


def summary(series):
    return {"median": statistics.median(series), "min": min(series), "max": max(series)}


def number(ms):
    return f"{ms:.0f}" if ms == int(ms) else f"{ms:.1f}"


def timing_table(rows):
    lines = ["| program | timed line | debug median (ms) | debug min–max | release median (ms) "
             "| release min–max | debug / release |",
             "|---|---|---:|---:|---:|---:|---:|"]
    for row in rows:
        debug, release = row["debug"], row["release"]
        ratio = (f"{debug['median'] / release['median']:.1f}" if release["median"] > 0
                 else "— (release 0 ms)")
        lines.append(
            f"| {row['program']} | `{row['name']}` | {number(debug['median'])} "
            f"| {number(debug['min'])}–{number(debug['max'])} | {number(release['median'])} "
            f"| {number(release['min'])}–{number(release['max'])} | {ratio} |")
    return "\n".join(lines)


def draw_chart(rows, path):
    data = path.with_suffix(".dat")
    with open(data, "w") as out:
        for row in rows:
            label = f"{row['program']}: {row['name']}".replace('"', "'")
            out.write(f"\"{label}\" {row['debug']['median']} {row['release']['median']}\n")
    script = f"""
set terminal pngcairo noenhanced size 1200,800 font ",10"
set output "{path}"
set title "Median elapsed time of each timed line"
set ylabel "ms"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set xtics rotate by 30 right nomirror
set grid ytics
set key inside top right
set lmargin 30
set rmargin 3
set bmargin 14
plot "{data}" using 2:xtic(1) title "debug", "" using 3 title "release"
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def run_benchmarks(binaries, repetitions):
    progress(f"[bench] Google Benchmark, {repetitions} repetitions of every case")
    output = subprocess.run(
        [str(binaries / "vector_bench"), f"--benchmark_repetitions={repetitions}",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        capture_output=True, text=True, check=True).stdout
    medians = {}
    for case in json.loads(output)["benchmarks"]:
        if case.get("aggregate_name") == "median":
            medians[case["run_name"].removesuffix("/real_time")] = case
    return medians


def cross_check(rows, medians):
    by_place = {(row["program"], row["place"]): row for row in rows}
    floor = medians[FLOOR]["bytes_per_second"]
    lines = ["| benchmark | program's timed line (release) | program ns/element "
             "| benchmark ns/element | benchmark GB/s | time / floor |",
             "|---|---|---:|---:|---:|---:|"]
    for name, (program, place, program_elements, _) in CROSS_CHECK.items():
        case, row = medians[name], by_place[(program, place)]
        program_ns = row["release"]["median"] * 1e6 / program_elements
        bench_ns = 1e9 / case["items_per_second"]
        bandwidth = case.get("bytes_per_second")  # the appends count no bytes
        bandwidth_cells = (f"{bandwidth / 1e9:.1f} | {floor / bandwidth:.2f}" if bandwidth
                           else "— | —")
        lines.append(f"| `{name}` | `{row['name']}` | {program_ns:.2f} | {bench_ns:.2f} "
                     f"| {bandwidth_cells} |")
    floor_case = medians[FLOOR]
    lines.append(f"| `{FLOOR}` (the floor) | — | — | {1e9 / floor_case['items_per_second']:.2f} "
                 f"| {floor / 1e9:.1f} | 1.00 |")

    sentences = []
    for group, names in LOOP_FORM_GROUPS:
        def program_ms(name):
            program, place = CROSS_CHECK[name][:2]
            return by_place[(program, place)]["release"]["median"]
        by_program = sorted(names, key=program_ms)
        by_benchmark = sorted(names, key=lambda name: 1 / medians[name]["items_per_second"])
        ties = len({program_ms(name) for name in names}) < len(names)
        verdict = "agrees with" if by_program == by_benchmark else "differs from"
        sentences.append(
            f"- {group}: the benchmark's ranking, fastest first ({', '.join(by_benchmark)}), "
            f"{verdict} the programs' own ({', '.join(by_program)})"
            + (" — some of the programs' figures are equal at the tick counter's resolution."
               if ties else "."))
    return "\n".join(lines), "\n".join(sentences)


def machine():
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                  if line.startswith("model name")), "unknown processor")
    memory = next(int(line.split()[1]) for line in open("/proc/meminfo")
                  if line.startswith("MemTotal")) / 2**20
    cache = (ROOT / "build" / "release" / "CMakeCache.txt").read_text()
    compiler = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.MULTILINE)[1]
    version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout
    return (f"{model}, {os.cpu_count()} cores, {memory:.0f} GiB, {os.uname().sysname} "
            f"{os.uname().release}, {version.splitlines()[0]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="counted runs of each program")
    parser.add_argument("--out", type=Path, default=ROOT / "build" / "report",
                        help="the report folder")
    arguments = parser.parse_args()
    arguments.out.mkdir(parents=True, exist_ok=True)

    binaries = {config: build(config) for config in CONFIGS}
    bench_binaries = build("bench")

    rows = []
    for program in PROGRAMS:
        measured = {config: measure(binaries[config], config, program, arguments.runs)
                    for config in CONFIGS}
        for place, (label, _) in enumerate(measured["debug"]):
            rows.append({"program": program, "place": place,
                         "name": row_name(program, place, label),
                         **{config: summary(measured[config][place][1]) for config in CONFIGS}})

    medians = run_benchmarks(bench_binaries, arguments.runs)
    table = timing_table(rows)
    draw_chart(rows, arguments.out / "elapsed.png")
    check, ranking = cross_check(rows, medians)

    report = f"""# Debug against optimised

Measured on {datetime.date.today().isoformat()}: {machine()}.
Median of {arguments.runs} runs of each program after one warm-up run; min–max
is the spread of those runs.

{table}

![Median elapsed time of each timed line](elapsed.png)

## Cross-check with Google Benchmark

Release build, median of {arguments.runs} repetitions. The floor is a
STREAM-style in-place scale over 100000000 doubles (16 bytes per element,
like every loop form); "time / floor" is how many times longer a case takes
per byte.

{check}

{ranking}
"""
    (arguments.out / "report.md").write_text(report)
    (arguments.out / "measurements.json").write_text(
        json.dumps({"rows": rows, "benchmarks": medians}, indent=2))
    print(table)
    print()
    print(ranking)
    progress(f"report written to {arguments.out}")


if __name__ == "__main__":
    main()
