"""Building the configurations and their code layouts, and running the
programs in interleaved rounds: every configuration runs each program in
every round, so that a slow phase of the shared machine falls on all of them
alike, in an order drawn afresh each round from a seed, so that no
configuration always runs in the same place; round 0 is the uncounted
warm-up. A layout is the same objects relinked behind a padding of some
bytes (cmake/CodeOffset.cmake): the same instructions at other addresses.
The timed runs have address randomisation off, so that where the stack
sits is decided by the run's environment, which is padded by a drawn
number of bytes, and the heap's addresses repeat; each round also runs the
Google Benchmark floors, so that the loops can be set against a floor
measured in the same minutes."""
import ctypes
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from .configurations import EVERY_LAYOUT, TIMED_PROGRAMS
from .output import PROGRAMS, parse_elapsed
from .proc import stat_fields

ROOT = Path(__file__).resolve().parent.parent.parent
# The flags of a compile line that make the configuration.
FLAG_PREFIXES = ("-O", "-g", "-D", "-f", "-stdlib", "-m")
# personality(2): a process started with this flag gets no randomised addresses.
ADDR_NO_RANDOMIZE = 0x0040000
# The floors run in every round: short repetitions of the benchmark's cases
# that the loops are set against.
FLOORS_FILTER = "^(scale_scalar|stream_scale)"
FLOOR_REPETITIONS = 3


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


def schedule(layouts, rounds, seed, floors=False):
    """The runs in the order they run: round 0, the warm-up, then the
    counted rounds, each a fresh shuffle. In each round the configurations
    of EVERY_LAYOUT run each program in every one of their layouts, the
    others in one layout, another each round; with floors, the benchmark's
    floors run once in each counted round too (configuration "floors"). Each run gets an
    environment padded by 0 to 4 KiB, which moves the stack. layouts:
    {configuration: [code offset]}; each run: {round, position,
    configuration, program, code_offset, environment_bytes}."""
    draw = random.Random(seed)
    turns = {name: draw.sample(offsets, len(offsets)) for name, offsets in layouts.items()}
    order = []
    for round_number in range(rounds + 1):
        runs = []
        for name, offsets in layouts.items():
            these = (offsets if name in EVERY_LAYOUT
                     else [turns[name][round_number % len(offsets)]])
            runs += [(name, program, offset) for offset in these
                     for program in TIMED_PROGRAMS.get(name, PROGRAMS)]
        if floors and round_number > 0:  # a floor needs no warm-up of its own
            runs.append(("floors", "vector_bench", None))
        draw.shuffle(runs)
        order += [{"round": round_number, "position": position, "configuration": name,
                   "program": program, "code_offset": offset,
                   "environment_bytes": draw.randrange(4097)}
                  for position, (name, program, offset) in enumerate(runs, 1)]
    return order


def without_randomisation():
    """In the child, before the exec: no address randomisation."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.personality(ADDR_NO_RANDOMIZE) == -1:
        raise OSError(ctypes.get_errno(), "personality(ADDR_NO_RANDOMIZE)")


def run_program(binary, environment_bytes):
    """One timed run: its timed lines as (label, ms), where its stack
    started, and whether its addresses were randomised."""
    environment = dict(os.environ, LAYOUT_PADDING="x" * environment_bytes)
    with subprocess.Popen([str(binary)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          env=environment, text=True,
                          preexec_fn=without_randomisation) as process:
        # Popen returns once the exec has succeeded: the file is the program's.
        # A process that has already ended shows 0 there: no start known.
        stack_start = int(stat_fields(process.pid)[28]) or None
        with open(f"/proc/{process.pid}/personality") as persona:
            aslr = not int(persona.read(), 16) & ADDR_NO_RANDOMIZE
        output, _ = process.communicate(timeout=900)
    if process.returncode:
        raise subprocess.CalledProcessError(process.returncode, str(binary))
    return parse_elapsed(output), stack_start, aslr


def run_floors(bench):
    """The floors' medians over a few short repetitions: {case: median}."""
    output = subprocess.run(
        [str(bench), f"--benchmark_filter={FLOORS_FILTER}", "--benchmark_min_time=0.1",
         f"--benchmark_repetitions={FLOOR_REPETITIONS}", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
    return {case["run_name"].removesuffix("/real_time"): {
        key: case[key] for key in ("real_time", "time_unit", "items_per_second",
                                   "bytes_per_second")}
        for case in json.loads(output)["benchmarks"] if case.get("aggregate_name") == "median"}


def measure(layouts, main_addresses, rounds, seed, bench=None):
    """Runs the schedule. layouts: {configuration: {code offset: folder}};
    main_addresses: {(configuration, offset, program): address}; bench: the
    benchmark binary whose floors run each round, or None. Returns every
    program run as it ran ({round, position, configuration, program, layout,
    aslr, seconds, ms}, the warm-up's too), the labels of each program's
    timed lines, the floors' runs ({round, position, cases}) and the load
    average at the end of each round."""
    order = schedule({name: list(offsets) for name, offsets in layouts.items()}, rounds, seed,
                     floors=bench is not None)
    labels, runs, floor_runs, loads = {}, [], [], []
    spent = {}  # (configuration, program): seconds of its last run
    for done, run in enumerate(order):
        name, program, offset = run["configuration"], run["program"], run["code_offset"]
        where = f"{name} {program}" + ("" if offset is None else f" +{offset}")
        if run["round"] == 0:
            progress(f"[warm-up] {where}")
        else:  # each run as long as its warm-up or its last round (the floors: 0 until run)
            remaining = sum(spent.get((r["configuration"], r["program"]), 0)
                            for r in order[done:])
            progress(f"[round {run['round']} of {rounds}] {where}; "
                     f"about {remaining / 60:.0f} min left")
        started = time.monotonic()
        if name == "floors":
            floor_runs.append({"round": run["round"], "position": run["position"],
                               "cases": run_floors(bench)})
        else:
            timed, stack_start, aslr = run_program(layouts[name][offset] / program,
                                                   run["environment_bytes"])
            found = [label for label, _ in timed]
            if labels.setdefault(program, found) != found:
                raise RuntimeError(f"{name} {program} printed other timed lines: {found}")
            layout = {"code_offset": offset, "environment_bytes": run["environment_bytes"],
                      "main_address": main_addresses[(name, offset, program)],
                      "stack_start": stack_start}
            runs.append({"round": run["round"], "position": run["position"],
                         "configuration": name, "program": program, "layout": layout,
                         "aslr": aslr, "seconds": round(time.monotonic() - started, 3),
                         "ms": [value for _, value in timed]})
        spent[(name, program)] = time.monotonic() - started
        if done + 1 == len(order) or order[done + 1]["round"] != run["round"]:
            loads.append({"round": run["round"], "load_average": os.getloadavg()[0]})
    return runs, labels, floor_runs, loads


def count(build_dirs, layouts, growth_of=()):
    """One more run of each program in each configuration, in its first
    layout, with the counter probe loaded (never in a timing run). Returns
    counters[configuration][program], one dictionary per timed region in
    order, and for the configurations of growth_of the allocations and frees
    of vecdemo's first region (growth_events)."""
    counters, growth = {}, {}
    for configuration, build_dir in build_dirs.items():
        folder = next(iter(layouts[configuration].values()))
        probe = build_dir / "tools" / "probe" / "libcounter_probe.so"
        counters[configuration] = {}
        for program in PROGRAMS:
            progress(f"[counters] {configuration} {program}")
            with tempfile.NamedTemporaryFile("r", suffix=".counters") as out, \
                    tempfile.NamedTemporaryFile("r", suffix=".events") as events:
                environment = dict(os.environ, LD_PRELOAD=str(probe), PROBE_OUT=out.name)
                keeps = program == "vecdemo" and configuration in growth_of
                if keeps:
                    environment["PROBE_EVENTS"] = events.name
                subprocess.run([str(folder / program)], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, check=True, timeout=900,
                               env=environment)
                counters[configuration][program] = [probe_line(line) for line in out]
                if keeps:
                    growth[configuration] = growth_events(events.read(), region=1)
    return counters, growth


def growth_events(text, region):
    """A vector's reallocations within one region, from the probe's events:
    each allocation and the free that follows it (the old block, once its
    elements have moved). [{at_ms, from_elements, to_elements, move_ms,
    faults}], sizes in elements of the first block's size."""
    events = [probe_line(line) for line in text.splitlines()]
    events = [e for e in events if e["region"] == region]
    element = next(e["bytes"] for e in events if e["event"] == "allocate")
    found, capacity = [], 0
    for n, event in enumerate(events):
        if event["event"] != "allocate":
            continue
        freed = next((e for e in events[n + 1:] if e["event"] == "free"), None) if capacity else None
        found.append({"at_ms": event["at_us"] / 1000, "from_elements": capacity,
                      "to_elements": event["bytes"] // element,
                      "move_ms": (freed["at_us"] - event["at_us"]) / 1000 if freed else None,
                      "faults": freed["minor_faults"] - event["minor_faults"] if freed else None})
        capacity = event["bytes"] // element
    return found


def probe_line(line):
    """A line of the probe, with its region's times in milliseconds."""
    fields = {name: value if name == "event" else int(value)
              for name, value in (f.split("=") for f in line.split())}
    for name in ("cpu", "wall"):
        if f"{name}_us" in fields:
            fields[f"{name}_ms"] = fields.pop(f"{name}_us") / 1000
    return fields
