"""The Google Benchmark cross-check, derived: each case beside the program's
timed line that does the same work and beside its floor (a scalar in-place
scale over the same number of doubles, in memory for the large array and
in the cache for the small one; for the copy the packed STREAM-style scale,
the machine's bandwidth), the program over its floor paired by round, and
whether the benchmark ranks the loop forms as the programs do."""
from dataclasses import dataclass
from typing import Mapping, Optional

from .blocks import by_round, paired_by_round
from ..base.configurations import WARM_UP_ROUNDS
from ..base.schema import optional
from ..base.statistics import Cluster, Ratio, correct, summary
from ..base.timed_lines import FLOORS, GROUPS, TIMED_LINES
from ..base.verdicts import Verdict


@dataclass(frozen=True)
class FloorSummary:
    """A floor's ns per element over the counted rounds (crosscheck.floors)."""
    rounds: tuple
    ms: tuple
    geometric_mean: float
    ci95: Optional[tuple]
    clusters: Optional[tuple[Cluster, ...]] = optional()


@dataclass(frozen=True)
class SameCode:
    instructions: int
    difference: Optional[str]


@dataclass(frozen=True)
class CrossRow:
    benchmark: str
    program: str
    place: int
    name: str
    floor: Optional[str]
    program_ns: Optional[float]
    benchmark_ns: float
    gb_per_s: Optional[float]
    over_floor: Optional[float]
    by_round: Optional[Ratio]
    same_code: Optional[SameCode]
    loop: Optional[Mapping]


@dataclass(frozen=True)
class FloorRow:
    floor: str
    benchmark_ns: float
    gb_per_s: float
    loop: Optional[Mapping]


@dataclass(frozen=True)
class Ranking:
    group: str
    by_program: Optional[tuple]
    by_benchmark: Optional[tuple] = optional()
    agree: Optional[bool] = optional()


@dataclass(frozen=True)
class CrossCheck:
    """The Google Benchmark cases beside the lines (crosscheck.derive)."""
    configuration: str
    rows: tuple[CrossRow, ...]
    floors: tuple[FloorRow, ...]
    floor_rounds: int
    faster_than_floor: tuple[CrossRow, ...]
    no_floor: tuple
    rankings: tuple[Ranking, ...]


def ns_per_element(case):
    return 1e9 / case["items_per_second"]


def floors_by_round(floor_runs):
    """Per floor, its ns per element in each round it ran in."""
    found = {}
    for run in floor_runs:
        for case, median in run["cases"].items():
            found.setdefault(case, {})[run["round"]] = ns_per_element(median)
    return found


def floors(floor_runs, confidence):
    """Per floor: the rounds it ran in and its ns per element over them."""
    found = {}
    for case, rounds in floors_by_round(counted(floor_runs)).items():
        each = summary(list(rounds.values()), confidence)
        found[case] = FloorSummary(rounds=tuple(sorted(rounds)), ms=each.ms, geometric_mean=each.geometric_mean,
                                   ci95=each.ci95, clusters=each.clusters)
    return found


def counted(floor_runs):
    return [run for run in floor_runs if run["round"] >= WARM_UP_ROUNDS]


def first_difference(these, those):
    """None for the same normalised sequence, else where the first one
    differs from the second, in words."""
    if these == those:
        return None
    for n, (this, that) in enumerate(zip(these, those)):
        if this != that:
            return f"instruction {n + 1}: `{this}` against `{that}`"
    shorter, longer = sorted((these, those), key=len)
    return (f"{len(these)} instructions against {len(those)}; the longer goes on with "
            f"`{longer[len(shorter)]}`")


def same_code(program_view, bench_view):
    """Whether a case's per-element loop is the program's line's: None where
    the line has no loop of its own, else the first place where the
    normalised instructions differ (None there: the same)."""
    if program_view is None or bench_view is None:
        return None
    return SameCode(instructions=len(bench_view["instructions"]),
                    difference=first_difference(bench_view["instructions"],
                                                program_view["instructions"]))


def against_floor(timed, configuration, floor_rounds, values, rules):
    """The program line's ns per element over its floor's, paired by round:
    both measured in the same minutes."""
    program = {number: ms * 1e6 / timed.elements
               for number, ms in by_round(values[configuration][timed.program],
                                          timed.place).items()}
    return paired_by_round(program, floor_rounds, rules)


def derive(lines, medians, bench_code, floor_runs, values, configuration, rules):
    """derived.cross_check: a row per case, a row per floor, and the
    sentences' facts (floors a line beat, rankings); None without cases.
    configuration: the build whose lines the cases are set beside."""
    if not medians:
        return None
    by_place = {(line.program, line.place): line for line in lines}
    in_rounds = floors_by_round(counted(floor_runs))
    compared = {timed.benchmark: against_floor(timed, configuration,
                                               in_rounds.get(timed.floor, {}), values, rules)
                for timed in TIMED_LINES
                if timed.floor and in_rounds and configuration in values}
    compared = dict(zip(compared, correct(list(compared.values()), rules)))

    def program_ms(timed):
        """The line's median, or None where it had no clean attempt."""
        result = by_place[(timed.program, timed.place)].results.get(configuration)
        return result.geometric_mean if result else None

    rows = []
    for timed in TIMED_LINES:
        case, line = medians[timed.benchmark], by_place[(timed.program, timed.place)]
        ms = program_ms(timed)
        bandwidth = case.get("bytes_per_second")  # the appends count no bytes
        rows.append(CrossRow(
            benchmark=timed.benchmark, program=timed.program, place=timed.place,
            name=line.name, floor=timed.floor,
            program_ns=None if ms is None else ms * 1e6 / timed.elements,
            benchmark_ns=ns_per_element(case),
            gb_per_s=bandwidth / 1e9 if bandwidth else None,
            over_floor=(medians[timed.floor]["bytes_per_second"] / bandwidth
                        if timed.floor and bandwidth else None),
            by_round=compared.get(timed.benchmark),
            same_code=same_code(line.code.get(configuration), bench_code.get(timed.benchmark)),
            loop=bench_code.get(timed.benchmark)))
    floor_rows = [FloorRow(floor=floor, benchmark_ns=ns_per_element(medians[floor]),
                           gb_per_s=medians[floor]["bytes_per_second"] / 1e9,
                           loop=bench_code.get(floor)) for floor in FLOORS]
    rankings = []
    for group in GROUPS:
        members = [timed for timed in TIMED_LINES if timed.group == group]
        if any(program_ms(timed) is None for timed in members):
            rankings.append(Ranking(group=group, by_program=None))
            continue
        by_program = [t.benchmark for t in sorted(members, key=program_ms)]
        by_benchmark = [t.benchmark for t in sorted(
            members, key=lambda timed: ns_per_element(medians[timed.benchmark]))]
        rankings.append(Ranking(group=group, by_program=tuple(by_program),
                                by_benchmark=tuple(by_benchmark),
                                agree=by_program == by_benchmark))
    return CrossCheck(
        configuration=configuration, rows=tuple(rows), floors=tuple(floor_rows),
        floor_rounds=len({run["round"] for run in counted(floor_runs)}),
        faster_than_floor=tuple(row for row in rows if row.by_round
                                and row.by_round.holm_verdict is Verdict.FASTER),
        no_floor=tuple(timed.benchmark for timed in TIMED_LINES if timed.floor and
                       medians[timed.floor]["bytes_per_second"]
                       < medians[timed.benchmark]["bytes_per_second"]),
        rankings=tuple(rankings))
