"""The results record: what one run of the report measured and read from
the binaries, and nothing derived. Measuring fills it; analysis derives
`Derived` (derived.py) from it, and the writers write from that.

measurements.json (measurements.py) is {"version", "record", "derived"}:
the record as it was measured, and beside it what analysis derived, for
readers of the file. Reading takes the record alone, so that a change in
the analysis never breaks reading an older file. A record is frozen once
made: its mappings refuse changes and its lists are tuples."""
import json
from dataclasses import dataclass, field, fields
from typing import Optional, TypedDict

from ..base.schema import frozen
from .settings import Settings, settings_from_json, settings_from_version_3
from ..base.timed_lines import PROGRAMS

# 5: the derived part names a line's figure and a ratio by what they are
# (geometric_mean, where 4 said median); the record itself is as in 4.
VERSION = 5


class Cpu(TypedDict):
    vendor: str
    family: Optional[int]
    model: Optional[int]
    stepping: Optional[int]
    microcode: Optional[str]
    caches: dict          # "L1d", "L1i", "L2", "L3": size as the kernel gives it


class Machine(TypedDict):
    description: str      # processor, cores, memory, system, compilers
    cpu: Optional[Cpu]    # None in records made before it was read


class Layout(TypedDict):
    code_offset: int
    environment_bytes: int
    main_address: Optional[int]  # None where the binaries were not read
    stack_start: Optional[int]


class Bracket(TypedDict):
    """One timed line's brackets (tools/host): the kernels' times before the
    line's first clock reading and after its second (the chain's, and the
    stream's where the library had that kernel: absent before version 3),
    what the guest saw between the two readings, and the two readings
    themselves (absent in records made before the library kept them)."""
    start_kernel_ns: tuple
    end_kernel_ns: tuple
    start_stream_ns: tuple
    end_stream_ns: tuple
    run_delay_ns: int     # -1: the kernel keeps no schedstat
    involuntary_switches: int
    start_cpu: int
    end_cpu: int
    # The tick counter's clock (CLOCK_BOOTTIME) as the program read it at the
    # line's start and end, in ns (-1: the reading failed), and the clock's
    # resolution in ns (clock_getres; -1: not known). The printed
    # milliseconds are the difference of their whole milliseconds.
    start_clock_ns: int
    end_clock_ns: int
    clock_resolution_ns: int


class Attempt(TypedDict):
    """One timed run of a program, as it ran."""
    round: int
    stage: int            # 1: a full round; 2: an extra round of the every-layout builds
    position: int         # its place in the round, repeats included
    repeat: int           # 0: as scheduled; n: the n-th repeat in its round
    configuration: str
    program: str
    layout: Layout
    aslr: bool
    started_s: Optional[float]   # since the report's start
    core: Optional[int]          # the core it was pinned to
    unpinned: Optional[str]      # why it was not, where core is None
    seconds: float
    ms: tuple             # one per timed line it printed
    brackets: Optional[tuple]    # one Bracket per timed line; None: not bracketed
    # cores' worth of work on the other cores while it ran; absent in records
    # made before it was read, None where the attempt was not pinned
    others_busy: Optional[float]
    failed: Optional[str]        # how the attempt ended, where it failed


@dataclass(frozen=True)
class Record:
    date: str
    machine: Machine
    machine_state: dict   # {before, after, rounds: [{round, load_average}]}
    rounds: int           # counted rounds, after the warm-up
    seed: int
    duration_s: float     # the measuring run's wall time
    configurations: tuple  # [{name, what, flags}], in the ladder's order
    layouts: dict         # configuration: {code_offsets, main_instructions}
    # configuration: {program: {offset: {main_address, loops}}}, offsets as
    # strings (JSON's keys); a loop per timed region, None without one
    code_placement: dict
    labels: dict          # program: its timed lines' labels, in order
    runs: tuple           # every Attempt, the warm-up's and the failed ones too
    counters: dict        # configuration: {program: [the probe's region]}
    code: dict            # configuration: {program: [loop view of a region]}
    # the cross-check after the rounds: case: Google Benchmark's median
    benchmarks: Optional[dict] = None
    benchmark_code: Optional[dict] = None   # case: the view of its loop
    # the floors inside the rounds: [{round, position, cases: {case: median}}]
    floor_runs: tuple = ()
    # configuration: [{at_ms, from_elements, to_elements, move_ms, faults}]
    growth: dict = field(default_factory=dict)
    # how the attempts ran (settings.Settings); None in records made before
    # they were bracketed
    settings: Optional[Settings] = None
    # the commit the run was measured at (a "+" after it: with changes not
    # committed); None in records made before it was kept
    commit: Optional[str] = None

    def __post_init__(self):
        for item in fields(self):
            object.__setattr__(self, item.name, frozen(getattr(self, item.name)))


def from_json(text):
    """The record within a measurements.json, of this version or an earlier
    one, converted."""
    data = json.loads(text)
    if not isinstance(data, dict):
        raise ValueError("not a measurements.json: it holds no record")
    if "version" not in data:
        return from_version_1(data)
    if "record" not in data:
        raise ValueError(f"a measurements.json of version {data['version']} without its record")
    if data["version"] == 2:
        return from_version_2(data["record"])
    if data["version"] == 3:
        return from_version_3(data["record"])
    if data["version"] not in (4, VERSION):
        raise ValueError(f"measurements.json of version {data['version']}; this report reads "
                         f"versions 1 to {VERSION}")
    record = data["record"]
    return Record(**{**record, "settings": settings_from_json(record["settings"])})


def from_version_3(record):
    """A record of the third version, whose settings were a mapping that
    held two sentences (settings.settings_from_version_3)."""
    return Record(**{**record, "settings": settings_from_version_3(record.get("settings"))})


def from_version_2(record):
    """A record of the second version, which ran full rounds alone: every
    attempt of the first stage."""
    return from_version_3({**record, "runs": [{**run, "stage": 1} for run in record["runs"]]})


def from_version_1(data):
    """A record of the first version, which held the record and the derived
    figures side by side at its top level: its counters, code views and
    labels are read back out of its lines, and each run becomes an attempt
    that nothing bracketed, pinned or dated."""
    lines = data["lines"]
    names = [c["name"] for c in data["configurations"]]

    def per_region(key):
        return {name: {program: [line[key][name] for line in lines if line["program"] == program]
                       for program in PROGRAMS}
                for name in names if name in lines[0][key]}

    labels = {}
    for line in lines:
        labels.setdefault(line["program"], []).append(line["label"])
    runs = [{"round": run["round"], "stage": 1, "position": run["position"], "repeat": 0,
             "configuration": run["configuration"], "program": run["program"],
             "layout": run["layout"], "aslr": run["aslr"], "started_s": None, "core": None,
             "unpinned": "not recorded in the first version", "seconds": run["seconds"],
             "ms": run["ms"], "brackets": None, "failed": None}
            for run in data["runs"]]
    return Record(
        date=data["date"], machine={"description": data["machine"], "cpu": None},
        machine_state=data["machine_state"], rounds=data["rounds"], seed=data["seed"],
        duration_s=data["duration_s"], configurations=data["configurations"],
        layouts=data["layouts"], code_placement=data["code_placement"], labels=labels,
        runs=runs, counters=per_region("counters"), code=per_region("code"),
        benchmarks=data["benchmarks"] and {  # the floors' rounds are derived
            case: {key: value for key, value in median.items() if key != "rounds"}
            for case, median in data["benchmarks"].items()},
        benchmark_code=data["benchmark_code"],
        floor_runs=data["floor_runs"], growth=data["growth"])
