"""Building the configurations and their code layouts, and running the
programs in interleaved rounds: every configuration runs each program in
every round, so that a slow phase of the shared machine falls on all of them
alike, in an order drawn afresh each round from a seed, so that no
configuration always runs in the same place; round 0 is the uncounted
warm-up. A layout is the same objects relinked behind a padding of some
bytes (cmake/CodeOffset.cmake): the same instructions at other addresses."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from .configurations import EVERY_LAYOUT
from .output import PROGRAMS, parse_elapsed

ROOT = Path(__file__).resolve().parent.parent.parent
# The flags of a compile line that make the configuration.
FLAG_PREFIXES = ("-O", "-g", "-D", "-f", "-stdlib", "-m")


def progress(text):
    print(text, file=sys.stderr, flush=True)


def code_offsets(count, seed):
    """The layouts' code offsets in bytes: distinct multiples of 16 below
    4 KiB, drawn from the seed, each residue modulo 64 in turn, so that the
    loops start at different places within a cache line and a page."""
    draw = random.Random(f"code offsets {seed}")
    offsets = []
    while len(offsets) < count:
        offset = 64 * draw.randrange(64) + 16 * (len(offsets) % 4)
        if offset not in offsets:
            offsets.append(offset)
    return offsets


def build(preset, offsets):
    """Configures and builds a preset, then relinks its programs behind each
    code offset (the objects are not compiled again) and copies each
    layout's programs aside. Returns the build folder, the flags vecdemo's
    source was compiled with, and {offset: the layout's programs' folder}."""
    progress(f"[{preset}] configure and build, {len(offsets)} layouts")
    build_dir = ROOT / "build" / preset
    layouts = {}
    for offset in [*offsets, 0]:  # the build folder's own programs end unpadded
        for command in (["cmake", "--preset", preset, f"-DVECTOR_CODE_OFFSET={offset}"],
                        ["cmake", "--build", "--preset", preset]):
            subprocess.run(command, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        if offset in offsets and offset not in layouts:
            layouts[offset] = build_dir / "layouts" / str(offset)
            layouts[offset].mkdir(parents=True, exist_ok=True)
            for program in PROGRAMS:
                shutil.copy2(build_dir / "bin" / program, layouts[offset] / program)
    commands = subprocess.run(["ninja", "-C", str(build_dir), "-t", "commands", "vecdemo"],
                              check=True, capture_output=True, text=True).stdout
    compile_line = next(line for line in commands.splitlines() if "vecdemo/main.cpp" in line)
    flags = [word for word in compile_line.split()[1:] if word.startswith(FLAG_PREFIXES)]
    return build_dir, " ".join(flags), layouts


def schedule(layouts, rounds, seed):
    """The runs in the order they run: round 0, the warm-up, then the
    counted rounds, each a fresh shuffle. In each round the configurations
    of EVERY_LAYOUT run each program in every one of their layouts, the
    others in one layout, another each round. Each run gets an environment
    padded by 0 to 4 KiB, which moves the stack. layouts: {configuration:
    [code offset]}; each run: {round, position, configuration, program,
    code_offset, environment_bytes}."""
    draw = random.Random(seed)
    turns = {name: draw.sample(offsets, len(offsets)) for name, offsets in layouts.items()}
    order = []
    for round_number in range(rounds + 1):
        runs = []
        for name, offsets in layouts.items():
            these = (offsets if name in EVERY_LAYOUT
                     else [turns[name][round_number % len(offsets)]])
            runs += [(name, program, offset) for offset in these for program in PROGRAMS]
        draw.shuffle(runs)
        order += [{"round": round_number, "position": position, "configuration": name,
                   "program": program, "code_offset": offset,
                   "environment_bytes": draw.randrange(4097)}
                  for position, (name, program, offset) in enumerate(runs, 1)]
    return order


def run_program(binary, environment_bytes):
    environment = dict(os.environ, LAYOUT_PADDING="x" * environment_bytes)
    output = subprocess.run([str(binary)], stdin=subprocess.DEVNULL, env=environment,
                            capture_output=True, text=True, check=True, timeout=900).stdout
    return parse_elapsed(output)


def measure(layouts, main_addresses, rounds, seed):
    """Runs the schedule. layouts: {configuration: {code offset: folder}};
    main_addresses: {(configuration, offset, program): address}. Returns the
    labels of each program's timed lines, values[configuration][program]:
    the counted runs as {round, code_offset, ms: one value per timed line},
    every run as it ran ({round, position, configuration, program, layout,
    ms}, the warm-up's too), and the load average at the end of each round."""
    order = schedule({name: list(offsets) for name, offsets in layouts.items()}, rounds, seed)
    labels, values = {}, {name: {program: [] for program in PROGRAMS} for name in layouts}
    runs, loads = [], []
    spent = {}  # (configuration, program): seconds of its last run
    for done, run in enumerate(order):
        name, program, offset = run["configuration"], run["program"], run["code_offset"]
        if run["round"] == 0:
            progress(f"[warm-up] {name} {program} +{offset}")
        else:  # each run as long as its warm-up or its last round
            remaining = sum(spent[(r["configuration"], r["program"])] for r in order[done:])
            progress(f"[round {run['round']} of {rounds}] {name} {program} +{offset}; "
                     f"about {remaining / 60:.0f} min left")
        started = time.monotonic()
        timed = run_program(layouts[name][offset] / program, run["environment_bytes"])
        spent[(name, program)] = time.monotonic() - started
        found = [label for label, _ in timed]
        if labels.setdefault(program, found) != found:
            raise RuntimeError(f"{name} {program} printed other timed lines: {found}")
        ms = [value for _, value in timed]
        layout = {"code_offset": offset, "environment_bytes": run["environment_bytes"],
                  "main_address": main_addresses[(name, offset, program)]}
        runs.append({"round": run["round"], "position": run["position"], "configuration": name,
                     "program": program, "layout": layout, "ms": ms})
        if run["round"] > 0:
            values[name][program].append({"round": run["round"], "code_offset": offset,
                                          "ms": ms})
        if done + 1 == len(order) or order[done + 1]["round"] != run["round"]:
            loads.append({"round": run["round"], "load_average": os.getloadavg()[0]})
    return labels, values, runs, loads


def count(build_dirs):
    """One more run of each program in each configuration, unpadded, with
    the counter probe loaded (never in a timing run). Returns
    counters[configuration][program]: one dictionary per timed region, in
    order."""
    counters = {}
    for configuration, build_dir in build_dirs.items():
        folder = build_dir / "bin"
        probe = build_dir / "tools" / "probe" / "libcounter_probe.so"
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
