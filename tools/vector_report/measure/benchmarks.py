"""The Google Benchmark cross-check's measuring part: the cases run after
the rounds, and each case's loop and each floor's read from the benchmark's
binary (crosscheck.py sets them beside the programs' lines)."""
import json
import subprocess

from . import code
from ..base.progress import progress
from ..base.timed_lines import FLOORS, TIMED_LINES


def run(binary, repetitions):
    """The median of every case over the repetitions."""
    progress(f"[bench] Google Benchmark, {repetitions} repetitions of every case")
    output = subprocess.run(
        [str(binary), f"--benchmark_repetitions={repetitions}",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        capture_output=True, text=True, check=True).stdout
    medians = {}
    for case in json.loads(output)["benchmarks"]:
        if case.get("aggregate_name") == "median":
            medians[case["run_name"].removesuffix("/real_time")] = case
    return medians


def views(binary, program_views):
    """The view of each case's loop and each floor's, read from the
    benchmark's binary. A case's loops are taken as its program line's are:
    those on doubles where the line works on doubles (the fills of the
    arrays are not the case's work). program_views: release's regions."""
    functions = code.disassembly(binary)
    found = {}
    for timed in TIMED_LINES:
        line = program_views[timed.program][timed.place]
        found[timed.benchmark] = code.function(functions, timed.benchmark.split("/")[0],
                                               bool(line and line["floating_point"]))
    for floor in FLOORS:
        found[floor] = code.function(functions, floor.split("/")[0], on_doubles=True)
    return found
