"""Running one program: a timed attempt pinned to one core before its exec,
with address randomisation off (so that the run's padded environment
decides where its stack starts) and the host brackets preloaded, which
time a known kernel at each timed line's two clock readings; the
brackets' calibration; the Google Benchmark floors; and the probe's
counting runs, never in a timing run."""
import ctypes
import json
import os
import subprocess
import tempfile
import time
from pathlib import Path

from ..record import judging
from .output import parse_elapsed
from .proc import stat_fields
from ..base.progress import progress
from ..base.timed_lines import PROGRAMS


# personality(2): a process started with this flag gets no randomised addresses.
ADDR_NO_RANDOMIZE = 0x0040000


# The floors run in every round: short repetitions of the benchmark's cases
# that the loops are set against.
FLOORS_FILTER = "^(scale_scalar|stream_scale)"


# How long one attempt may run before it is killed and recorded as failed.
ATTEMPT_TIMEOUT_S = 900


def calibrate(calibrator, core, samples):
    """The brackets' kernels timed on their own on the core the attempts
    start on, before the first round: that many samples
    (judging.calibration_line), from which the tolerances come."""
    progress(f"[brackets] calibrating the kernels on core {core}")
    output = subprocess.run([str(calibrator), str(samples)], capture_output=True,
                            text=True, check=True, preexec_fn=started_on(core)).stdout
    return [judging.calibration_line(line) for line in output.splitlines()]


def without_randomisation():
    """In the child, before the exec: no address randomisation."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.personality(ADDR_NO_RANDOMIZE) == -1:
        raise OSError(ctypes.get_errno(), "personality(ADDR_NO_RANDOMIZE)")


def started_on(core):
    """What the child does before the exec: no address randomisation, and
    where a core is given, that core alone. A refused pinning is found by
    the parent, which reads the child's affinity back."""
    def prepare():
        without_randomisation()
        if core is not None:
            try:
                os.sched_setaffinity(0, {core})
            except OSError:
                pass
    return prepare


def ended(returncode):
    """How a program that did not succeed ended, or None."""
    if returncode < 0:
        return f"killed by signal {-returncode}"
    return f"exit status {returncode}" if returncode else None


def busy_ticks(besides):
    """The CPU time, in clock ticks, that every core but besides has spent
    on anything but idling, from /proc/stat (None where it cannot be read)."""
    try:
        lines = Path("/proc/stat").read_text().splitlines()
    except OSError:
        return None
    ticks = 0
    for line in lines:
        name, *fields = line.split()
        if name.startswith("cpu") and name[3:].isdigit() and int(name[3:]) != besides:
            user, nice, system, idle, iowait, irq, softirq, steal = map(int, fields[:8])
            ticks += user + nice + system + irq + softirq + steal
    return ticks


# How long to wait for a started program's stack to be set up, in seconds.
STACK_WAIT_S = 0.2


def read_stack_start(process):
    """Where a started program's stack begins (/proc/PID/stat), or None.
    Popen returns once the exec has passed the point where the old image's
    descriptors close, which comes before the kernel sets the new stack up:
    until then, and after the process has ended, the field reads 0. So it is
    read again until it is set, the process ends, or STACK_WAIT_S passes."""
    deadline = time.monotonic() + STACK_WAIT_S
    while True:
        fields = stat_fields(process.pid)
        start = int(fields[28]) if fields else 0
        ended = fields is None or fields[3] in ("Z", "X")  # not reaped: its /proc stays
        if start or ended or time.monotonic() > deadline:
            return start or None
        time.sleep(0.001)


def run_program(binary, environment_bytes, core=None, brackets=None):
    """One timed attempt: {ms, stack_start, aslr, core, unpinned, brackets,
    others_busy, failed}: its timed lines' ms as printed, where its stack
    started, whether its addresses were randomised, the core it ran on (None
    and why where it was not pinned), each timed line's brackets (None
    without the library), how many cores' worth of work the other cores did
    meanwhile (None unpinned) and how it failed (None where it did not)."""
    environment = dict(os.environ, LAYOUT_PADDING="x" * environment_bytes)
    before, started = busy_ticks(core), time.monotonic()
    with tempfile.NamedTemporaryFile("r", suffix=".brackets") as out:
        if brackets is not None:
            environment.update(LD_PRELOAD=str(brackets), BRACKETS_OUT=out.name)
        with subprocess.Popen([str(binary)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              env=environment, text=True,
                              preexec_fn=started_on(core)) as process:
            stack_start = read_stack_start(process)
            with open(f"/proc/{process.pid}/personality") as persona:
                aslr = not int(persona.read(), 16) & ADDR_NO_RANDOMIZE
            unpinned = "not asked" if core is None else None
            try:
                if core is not None and os.sched_getaffinity(process.pid) != {core}:
                    unpinned = f"sched_setaffinity to core {core} refused"
            except ProcessLookupError:  # ended already: judged by its brackets
                pass
            try:
                output, _ = process.communicate(timeout=ATTEMPT_TIMEOUT_S)
                failed = ended(process.returncode)
            except subprocess.TimeoutExpired:
                process.kill()
                output, _ = process.communicate()
                failed = f"timed out after {ATTEMPT_TIMEOUT_S} s"
        lines = [judging.bracket_line(line) for line in out] if brackets is not None else None
    after, seconds = busy_ticks(core), time.monotonic() - started
    others_busy = (None if unpinned or None in (before, after) else
                   round((after - before) / os.sysconf("SC_CLK_TCK") / seconds, 3))
    return {"ms": [ms for _, ms in parse_elapsed(output)], "labels": parse_elapsed(output),
            "stack_start": stack_start, "aslr": aslr,
            "core": None if unpinned else core, "unpinned": unpinned,
            "brackets": lines, "others_busy": others_busy, "failed": failed}


def run_floors(bench, repetitions):
    """The floors' medians over a few short repetitions: {case: median}."""
    output = subprocess.run(
        [str(bench), f"--benchmark_filter={FLOORS_FILTER}", "--benchmark_min_time=0.1",
         f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
    return {case["run_name"].removesuffix("/real_time"): {
        key: case[key] for key in ("real_time", "time_unit", "items_per_second",
                                   "bytes_per_second")}
        for case in json.loads(output)["benchmarks"] if case.get("aggregate_name") == "median"}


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
