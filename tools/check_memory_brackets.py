#!/usr/bin/env python3
"""Whether the brackets see a neighbour that streams memory: the release
build's loopbench runs pinned to one core, alternately alone and with a
process copying 64 MiB buffers on each of the other cores, the brackets'
kernels calibrated first on the quiet core. Each line over the large array
that a copier slowed by more than 10% (against the quiet runs' median)
must be classed disturbed, judged with the other-cores reading set aside:
a neighbour outside the guest, which that reading cannot see, does to the
memory what these copiers do.

    python3 tools/check_memory_brackets.py [--preset release] [--times 6] [--copiers 12]
"""
import argparse
import os
import subprocess
import sys
import time
from pathlib import Path
from statistics import median

sys.path.insert(0, str(Path(__file__).resolve().parent))

from vector_report.record import judging
from vector_report.base.policy import POLICY
from vector_report.measure.building import build, build_brackets
from vector_report.base.progress import progress
from vector_report.measure.running import calibrate, run_program
from vector_report.base.timed_lines import in_memory, of

SLOWED = 1.10  # a line slowed beyond this must be set aside
COPIER = ("import os, sys\n"
          "os.sched_setaffinity(0, {int(sys.argv[1])})\n"
          "a, b = bytearray(64 << 20), bytearray(64 << 20)\n"
          "while True:\n"
          "    b[:] = a\n")


def copiers(cores):
    """A process copying memory on each of cores, started and warm."""
    started = [subprocess.Popen([sys.executable, "-c", COPIER, str(core)]) for core in cores]
    time.sleep(1)
    return started


def main():
    parser = argparse.ArgumentParser(prog="tools/check_memory_brackets.py",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--preset", default="release")
    parser.add_argument("--times", type=int, default=6, help="alternations (default 6)")
    parser.add_argument("--copiers", type=int, default=12,
                        help="copying processes, one a core (default 12)")
    options = parser.parse_args()
    build_dir = build(options.preset, [])[0]
    brackets = build_brackets()
    cores = sorted(os.sched_getaffinity(0))
    core, others = cores[-1], cores[:-1][:options.copiers]
    calibration = calibrate(brackets.with_name("host_calibrate"), core,
                            POLICY.measuring.calibration_samples)
    found = {False: [], True: []}
    start = time.monotonic()
    for turn in range(options.times):
        for loaded in (False, True):
            progress(f"[{turn + 1} of {options.times}] loopbench"
                     + (f" beside {len(others)} copiers" if loaded else " alone"))
            running = copiers(others) if loaded else []
            try:
                ran = run_program(build_dir / "bin" / "loopbench", 0, core, brackets)
            finally:
                for process in running:
                    process.kill()
                    process.wait()
            if ran["failed"]:
                raise SystemExit(f"loopbench failed: {ran['failed']}")
            # the other-cores reading set aside: the check is of the brackets
            # alone, judged as the report judges (against its part of the run)
            found[loaded].append(dict(ran, program="loopbench", others_busy=None,
                                      started_s=time.monotonic() - start))
    lines = len(found[False][0]["ms"])
    every = found[False] + found[True]
    verdicts, _, reference = judging.judged(every, calibration, POLICY.analysis.host,
                                            lambda ran: lines)
    clean = dict(zip(map(id, every), (verdict.clean for verdict in verdicts)))
    print(f"{options.preset} loopbench, {options.times} alternations on core {core}, "
          f"{len(others)} copiers; chain ×{reference.chain_tolerance:.2f}, stream "
          f"×{reference.stream_tolerance:.2f} of their part of the run (from the calibration)\n")
    print("| line | over the large array | alone ms | beside copiers ms | beside / alone "
          "| slowed >10% | of them classed disturbed | the others classed disturbed |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    missed = 0
    for place in range(lines):
        quiet = median(ran["ms"][place] for ran in found[False])
        loaded = [ran["ms"][place] for ran in found[True]]
        judged = [clean[id(ran)][place] for ran in found[True]]
        slowed = [clean for ms, clean in zip(loaded, judged) if ms > SLOWED * quiet]
        rest = [clean for ms, clean in zip(loaded, judged) if ms <= SLOWED * quiet]
        large = in_memory("loopbench", place)
        if large:
            missed += sum(slowed)
        print(f"| `{of('loopbench', place).name}` | {'yes' if large else 'no'} | {quiet:g} "
              f"| {median(loaded):g} | ×{median(loaded) / quiet:.2f} | {len(slowed)} "
              f"| {len(slowed) - sum(slowed)} | {len(rest) - sum(rest)} of {len(rest)} |")
    clean_quiet = sum(sum(clean[id(ran)]) for ran in found[False])
    print(f"\nAlone, {clean_quiet} of {lines * len(found[False])} lines were clean. "
          + ("Every line over the large array that the copiers slowed by more than 10% was "
             "classed disturbed." if not missed else
             f"{missed} lines over the large array slowed by more than 10% passed as clean."))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
