"""Building the configurations and running the programs in interleaved
rounds: every configuration runs each program once per round, so that a slow
phase of the shared machine falls on all of them alike, in an order drawn
afresh each round from a seed, so that no configuration always runs in the
same place; round 0 is the uncounted warm-up."""
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from .output import PROGRAMS, parse_elapsed

ROOT = Path(__file__).resolve().parent.parent.parent
# The flags of a compile line that make the configuration.
FLAG_PREFIXES = ("-O", "-g", "-D", "-f", "-stdlib", "-m")


def progress(text):
    print(text, file=sys.stderr, flush=True)


def build(preset):
    """Configures and builds a preset; returns its programs' folder and the
    flags vecdemo's source was compiled with."""
    progress(f"[{preset}] configure and build")
    for command in (["cmake", "--preset", preset], ["cmake", "--build", "--preset", preset]):
        subprocess.run(command, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    build_dir = ROOT / "build" / preset
    commands = subprocess.run(["ninja", "-C", str(build_dir), "-t", "commands", "vecdemo"],
                              check=True, capture_output=True, text=True).stdout
    compile_line = next(line for line in commands.splitlines() if "vecdemo/main.cpp" in line)
    flags = [word for word in compile_line.split()[1:] if word.startswith(FLAG_PREFIXES)]
    return build_dir / "bin", " ".join(flags)


def schedule(configurations, rounds, seed):
    """(round, configuration, program) in the order they run: round 0, the
    warm-up, then the counted rounds, each a fresh shuffle of every
    configuration with each program."""
    draw = random.Random(seed)
    order = []
    for round_number in range(rounds + 1):
        runs = [(configuration, program) for configuration in configurations
                for program in PROGRAMS]
        draw.shuffle(runs)
        order += [(round_number, configuration, program) for configuration, program in runs]
    return order


def run_program(binaries, program):
    output = subprocess.run([str(binaries / program)], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, check=True, timeout=900).stdout
    return parse_elapsed(output)


def measure(binaries, rounds, seed):
    """Runs the schedule. Returns the labels of each program's timed lines,
    values[configuration][program]: one list of milliseconds per counted
    round, one value per timed line, every run as it ran ({round, position,
    configuration, program, ms}, the warm-up's too), and the load average at
    the end of each round."""
    order = schedule(list(binaries), rounds, seed)
    labels, values = {}, {name: {program: [] for program in PROGRAMS} for name in binaries}
    runs, loads = [], []
    per_round = len(binaries) * len(PROGRAMS)
    spent = {}  # (configuration, program): seconds of its last run
    for done, (round_number, configuration, program) in enumerate(order):
        if round_number == 0:
            progress(f"[warm-up] {configuration} {program}")
        else:  # each run as long as its warm-up or its last round
            remaining = sum(spent[(c, p)] for _, c, p in order[done:])
            progress(f"[round {round_number} of {rounds}] {configuration} {program}; "
                     f"about {remaining / 60:.0f} min left")
        started = time.monotonic()
        timed = run_program(binaries[configuration], program)
        spent[(configuration, program)] = time.monotonic() - started
        found = [label for label, _ in timed]
        if labels.setdefault(program, found) != found:
            raise RuntimeError(f"{configuration} {program} printed other timed lines: {found}")
        ms = [value for _, value in timed]
        position = done % per_round + 1  # every round holds the same runs
        runs.append({"round": round_number, "position": position,
                     "configuration": configuration, "program": program, "ms": ms})
        if round_number > 0:
            values[configuration][program].append(ms)
        if position == per_round:
            loads.append({"round": round_number, "load_average": os.getloadavg()[0]})
    return labels, values, runs, loads


def count(binaries):
    """One more run of each program in each configuration, with the counter
    probe loaded (never in a timing run). Returns counters[configuration]
    [program]: one dictionary per timed region, in order."""
    counters = {}
    for configuration, folder in binaries.items():
        probe = folder.parent / "tools" / "probe" / "libcounter_probe.so"
        counters[configuration] = {}
        for program in PROGRAMS:
            progress(f"[counters] {configuration} {program}")
            with tempfile.NamedTemporaryFile("r", suffix=".counters") as out:
                subprocess.run([str(folder / program)], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, check=True, timeout=900,
                               env=dict(os.environ, LD_PRELOAD=str(probe), PROBE_OUT=out.name))
                counters[configuration][program] = [probe_line(line) for line in out]
    return counters


def probe_line(line):
    """A line of the probe, with its times in milliseconds."""
    fields = {name: int(value) for name, value in (f.split("=") for f in line.split())}
    for name in ("cpu", "wall"):
        fields[f"{name}_ms"] = fields.pop(f"{name}_us") / 1000
    return fields
