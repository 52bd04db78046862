"""The results record: what one run of the report measured and read from
the binaries, and nothing derived. Measuring fills it; analysis derives
every summary from it; report.md, measurements.json and the charts are
written from it. measurements.json holds the record and what was derived,
and from_json reads the record back out of it, so that a report can be
rendered again without building or running anything."""
import json
from dataclasses import dataclass, field

from .output import PROGRAMS

# The interval every figure carries.
INTERVAL = "order statistics, 95%"


@dataclass
class Record:
    date: str
    machine: str
    machine_state: dict   # {before, after, rounds: [{round, load_average}]}
    rounds: int           # counted rounds; round 0 is the warm-up
    seed: int
    duration_s: float     # the measuring run's wall time
    configurations: list  # [{name, what, flags}], in the ladder's order
    layouts: dict         # configuration: {code_offsets, main_instructions}
    # configuration: {program: {offset: {main_address, loops}}}, offsets as
    # strings (JSON's keys); a loop per timed region, None without one
    code_placement: dict
    labels: dict          # program: its timed lines' labels, in order
    # every run as it ran, the warm-up's too: {round, position,
    # configuration, program, layout: {code_offset, environment_bytes,
    # main_address, stack_start}, aslr, seconds, ms: [one per timed line]}
    runs: list
    counters: dict        # configuration: {program: [the probe's region]}
    code: dict            # configuration: {program: [loop view of a region]}
    # the cross-check after the rounds: case: Google Benchmark's median
    benchmarks: dict = None
    benchmark_code: dict = None   # case: the view of its loop
    # the floors inside the rounds: [{round, position, cases: {case: median}}]
    floor_runs: list = field(default_factory=list)
    # configuration: [{at_ms, from_elements, to_elements, move_ms, faults}]
    growth: dict = field(default_factory=dict)


def to_json(record, analysis):
    """measurements.json: the record, and beside it what was derived."""
    return json.dumps({
        "date": record.date, "machine": record.machine, "machine_state": record.machine_state,
        "rounds": record.rounds, "seed": record.seed, "duration_s": record.duration_s,
        "runs": record.runs, "layouts": record.layouts, "code_placement": record.code_placement,
        "placement": analysis.placement, "placement_residues": analysis.residues,
        "warm_up_rounds": 1, "interval": INTERVAL,
        "configurations": record.configurations, "lines": analysis.lines,
        "steps": analysis.steps, "comparisons": analysis.comparisons,
        "benchmarks": with_rounds(record.benchmarks, analysis.floors),
        "benchmark_code": record.benchmark_code, "floor_runs": record.floor_runs,
        "floors": analysis.floors, "placement_stack": analysis.stack, "growth": record.growth,
    }, indent=2) + "\n"


def with_rounds(benchmarks, floors):
    """The cross-check's medians, each floor with the rounds it also ran in."""
    if benchmarks is None:
        return None
    return {case: dict(median, rounds=floors[case]["rounds"]) if case in floors else median
            for case, median in benchmarks.items()}


def from_json(text):
    """The record within a measurements.json."""
    data = json.loads(text)
    lines = data["lines"]
    names = [c["name"] for c in data["configurations"]]

    def per_region(key):
        return {name: {program: [line[key][name] for line in lines if line["program"] == program]
                       for program in PROGRAMS}
                for name in names if name in lines[0][key]}

    labels = {}
    for line in lines:
        labels.setdefault(line["program"], []).append(line["label"])
    return Record(
        date=data["date"], machine=data["machine"], machine_state=data["machine_state"],
        rounds=data["rounds"], seed=data["seed"], duration_s=data["duration_s"],
        configurations=data["configurations"], layouts=data["layouts"],
        code_placement=data["code_placement"], labels=labels, runs=data["runs"],
        counters=per_region("counters"), code=per_region("code"),
        benchmarks=data["benchmarks"] and {  # the floors' rounds are derived
            case: {key: value for key, value in median.items() if key != "rounds"}
            for case, median in data["benchmarks"].items()},
        benchmark_code=data["benchmark_code"],
        floor_runs=data["floor_runs"], growth=data["growth"])
