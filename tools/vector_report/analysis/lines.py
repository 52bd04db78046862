"""The lines and their facts: each counted round and layout's figures from
its clean attempts, each timed line's summary per configuration with its
counters and code view, what the page quotes of the record as it is, and
vecdemo's first append run from its reallocations.

The independent unit is the round: a line's summary is over its round
medians (a build that ran several layouts in a round counts with their
median; the figure over every run is kept as pooled_runs and never gives a
verdict). Only the lines the host left alone count (host.py): a line's
value in a round and layout is the median of its clean attempts there, and
a line with none is left out of that round and counted in derived.host.
An attempt's line is timed by its clock readings where the brackets kept
them and its printed milliseconds agree with them, else by the printed
milliseconds (readings.py).

values[configuration][program] holds one entry per counted round and
layout, each {round, code_offset, ms: one value per timed line, None where
the line had no clean attempt}."""
from dataclasses import dataclass, field
from math import exp, sqrt
from statistics import fmean, median, stdev
from typing import Mapping, Optional

from . import readings
from .blocks import by_round
from .over_layouts import over_layouts, side_of
from ..base.configurations import FEATURED, LESSON_PAIR, WARM_UP_ROUNDS
from ..base.policy import Measuring
from ..record.settings import Settings
from ..base.schema import optional
from ..base.statistics import LEAST_VALUES, TICK_MS, Summary, clusters, summary, t_quantile
from ..base.verdicts import MEASURABLE
from ..base.timed_lines import (AFTER_CLEAR, COPY, GROWING, PAGE_BYTES, PROGRAMS, RESERVED,
                                 SMALL_RANGE, of)


@dataclass(frozen=True)
class Value:
    """A counted round and layout of one build and program: one figure per
    timed line, None where the line had no clean attempt (analysis.counted),
    and each figure's resolution in ms: the tick's (1 ms) where the figure
    is the milliseconds the program printed, finer where it comes from the
    clock readings themselves (none given: every figure at the tick's)."""
    round: int
    code_offset: int
    ms: tuple
    tick_ms: Optional[tuple] = optional()  # left out of measurements.json where empty

    def tick(self, place):
        """The resolution of the line's figure, in ms."""
        return self.tick_ms[place] if self.tick_ms else TICK_MS


@dataclass(frozen=True)
class Line:
    """A timed line: its summary per configuration (analysis.lines_of), and
    the probe's counters and the code view per configuration, as recorded."""
    program: str
    place: int
    label: str
    name: str
    results: Mapping[str, Summary]
    counters: Mapping = optional()
    code: Mapping = optional()
    # per configuration the probe's CPU time over the region's interval
    # (None: an interval of 0 ms)
    cpu_shares: Mapping[str, Optional[float]] = optional()

    @property
    def short(self):
        """Its short name: "cached-count index loop"."""
        return of(self.program, self.place).short


@dataclass(frozen=True)
class ConfigurationFacts:
    name: str
    what: str
    flags: str


@dataclass(frozen=True)
class Facts:
    """What the page quotes of the record as it is (analysis.facts)."""
    date: str
    description: str
    cpu: Optional[Mapping]
    rounds: int
    seed: int
    duration_s: float
    attempts: int
    configurations: tuple[ConfigurationFacts, ...]
    every_layout: tuple   # the builds that ran every layout every round
    layouts: Mapping      # configuration: {code_offsets, main_instructions}
    randomised: int       # attempts that ran with address randomisation on
    timed_only: tuple     # the builds that timed loopbench alone
    huge_pages: str
    settings: Optional[Settings]  # how the attempts ran; None before they were bracketed
    release_layouts: int  # the featured build's code layouts
    # the counted rounds each build ran each program in, the second stage's included
    rounds_by_build: Mapping[str, Mapping[str, int]] = field(default_factory=dict)
    # per build and program, its timed lines' medians summed, in seconds: about
    # how long one run of it takes
    run_seconds: Mapping[str, Mapping[str, float]] = field(default_factory=dict)
    extra_seconds: float = 0.0  # the second stage's attempts, in all
    # the reserved block of the second append run, and the pages it spans
    reserved_bytes: int = 0
    reserved_pages: int = 0
    # the measuring's rule the page quotes: the floors' repetitions a round
    floor_repetitions: int = 0
    # where a run with a deadline took longer than a full run is given, start
    # to pages: by how much, when its last attempt ended, and how long what
    # followed the rounds took; None where it kept within it
    given_s: float = 0.0
    past_given_s: Optional[float] = None
    rounds_end_s: Optional[float] = None
    after_rounds_s: Optional[float] = None
    commit: Optional[str] = None  # the commit measured, where the record keeps it
    # per build and program, the median seconds of its counted attempts
    attempt_seconds: Mapping[str, Mapping[str, float]] = field(default_factory=dict)
    # two of the featured build's layouts, the small range loop straddling a
    # 64-byte line in the first and not in the second (None: no such pair)
    crossing_pair: Optional[tuple] = None

    @property
    def names(self):
        return [c.name for c in self.configurations]

    @property
    def machine(self):
        """The description's machine: processor, cores, memory, system."""
        return self.description.split("; ")[0]

    @property
    def compilers(self):
        """The description's compilers, after its machine."""
        return self.description.split("; ")[1:]


@dataclass(frozen=True)
class GrowthEvent:
    at_ms: float
    from_elements: int
    to_elements: int
    move_ms: Optional[float]
    faults: int


@dataclass(frozen=True)
class FaultCost:
    """The cost of one page fault, from the timed rounds of one build: per
    round its append run after reserve less its run after clear (the same
    appends into pages already touched), over the former's page faults as
    the probe counted them; the mean of the rounds with its t interval."""
    configuration: str
    us: float
    ci95: Optional[tuple]
    rounds: int
    faults: int
    touch_ms: float   # the rounds' mean difference, the first touch of the reserved block


@dataclass(frozen=True)
class Growth:
    """vecdemo's first append run, from its reallocations (analysis.growth)."""
    allocations: int
    moved: int
    moved_per_append: float
    moving_ms: float
    last_move_ms: Optional[float]
    faults_while_moving: int
    capacity: int
    region_ms: float
    moving_share: float = 0.0   # of the region's time, the moving
    events: tuple[GrowthEvent, ...] = ()
    # The moving split into the first touch of the new blocks' pages and the
    # copying (with the old block's free), at the one cost per page fault the
    # timed rounds give (FaultCost; None: they give none).
    touch_ms: Optional[float] = None
    copy_ms: Optional[float] = None
    # The same line over the timed rounds (their geometric mean), beside the
    # one counted run's region_ms; None where the build has no figure of it.
    line_ms: Optional[float] = None


def counted(runs, classification):
    """values[configuration][program]: each counted round and layout with
    its lines' figures from their clean attempts (the warm-up left out), each
    attempt's from its clock readings where it has them and they agree with
    its printed milliseconds, else the printed milliseconds (readings.figure).
    Where nothing was classified (clean is None), every attempt counts."""
    cells, order = {}, {}
    for run, judged in zip(runs, classification):
        order.setdefault(run["configuration"], {p: [] for p in PROGRAMS})
        if run["round"] >= WARM_UP_ROUNDS:
            key = (run["configuration"], run["program"], run["layout"]["code_offset"],
                   run["round"])
            if key not in cells:
                cells[key] = []
                order[run["configuration"]][run["program"]].append(key)
            cells[key].append((run, judged))
    values = {}
    for name, programs in order.items():
        values[name] = {}
        for program, keys in programs.items():
            found = []
            for key in keys:  # each entry's ms, from its attempts
                tries = cells[key]
                lines = len(tries[0][1].clean)
                figures = [[readings.figure(run, place) for run, judged in tries
                            if judged.clean[place] is not False and place < len(run["ms"])]
                           for place in range(lines)]
                # a line's resolution is its coarsest attempt's; where every
                # figure is at the tick, none is given, as in older records
                ticks = tuple(max((tick for _, tick in each), default=TICK_MS)
                              for each in figures)
                found.append(Value(round=key[3], code_offset=key[2],
                                   ms=tuple(median(ms for ms, _ in each) if each else None
                                            for each in figures),
                                   tick_ms=ticks if min(ticks, default=TICK_MS) < TICK_MS
                                   else None))
            values[name][program] = tuple(found)
    return values


def offsets_of(values, name):
    """A configuration's code offsets, in the order of their first run."""
    return list(dict.fromkeys(run.code_offset for runs in values[name].values()
                              for run in runs))


def line_summary(runs, place, rules):
    """The line's figure over its layouts (over_layouts: the geometric mean
    of its units, its t interval, its span by layout), with its rounds'
    clusters where they are not its layouts (a build that ran every layout
    a round); where a round held several runs, the summary over every run
    beside it as pooled_runs. None where the line has no value at all."""
    side = side_of(runs, place)
    if side is None:
        return None
    found = over_layouts(side, None, rules)
    rounds = [exp(level) for level in side.levels.values()]
    every = [run.ms[place] for run in runs if run.ms[place] is not None]
    return Summary(ms=tuple(rounds), geometric_mean=found.geometric_mean, ci95=found.ci95,
                   clusters=clusters(rounds) if side.layout is None else None,
                   pooled_runs=(summary(every, rules.confidence)
                                if len(every) > len(rounds) else None),
                   units=found.pairs, by_layout=found.span)


def lines_of(labels, values, counters, views, rules):
    """Each timed line's summary per configuration, beside its counters and
    code view per configuration (the copy has no loop of its own to view)."""
    lines = []
    for program in PROGRAMS:
        for place, label in enumerate(labels.get(program, ())):  # a program none timed: none
            known = of(program, place)
            if label != known.label:
                raise ValueError(f"{program}'s timed line {place} reads {label!r}, where the "
                                 f"table of timed lines has {known.label!r}")
            lines.append(Line(
                program=program, place=place, label=label, name=known.name,
                results={name: found for name in values if values[name][program]
                         for found in [line_summary(values[name][program], place, rules)]
                         if found},
                cpu_shares={name: cpu_share(regions[program][place])
                            for name, regions in counters.items()},
                counters={name: regions[program][place] for name, regions in counters.items()},
                code={name: regions[program][place] for name, regions in views.items()}))
    return tuple(lines)


def run_seconds(lines):
    """Per build and program, its timed lines' medians summed, in seconds."""
    found = {}
    for line in lines:
        for name, result in line.results.items():
            each = found.setdefault(name, {})
            each[line.program] = each.get(line.program, 0.0) + result.geometric_mean / 1000
    return found


def past_given(record, given_s):
    """The Facts fields of a run past the time a full run is given."""
    ends = [run["started_s"] + (run["seconds"] or 0) for run in record.runs
            if run.get("started_s") is not None]
    deadline = record.settings and record.settings.deadline_s
    if deadline is None or not ends or record.duration_s <= given_s:
        return {"given_s": given_s}
    return {"given_s": given_s, "past_given_s": record.duration_s - given_s,
            "rounds_end_s": max(ends), "after_rounds_s": record.duration_s - max(ends)}


def facts(record, every_layout, what_host_did):
    """What the page quotes of the record as it is; a record without
    settings ran under the first policy's measuring rules."""
    measured_by = record.settings.measuring if record.settings else Measuring()
    timed = {}
    for run in record.runs:
        timed.setdefault(run["configuration"], set()).add(run["program"])
    return Facts(
        date=record.date, description=record.machine["description"],
        cpu=record.machine.get("cpu"), rounds=record.rounds, seed=record.seed,
        duration_s=record.duration_s, attempts=len(record.runs),
        configurations=tuple(ConfigurationFacts(name=c["name"], what=c["what"], flags=c["flags"])
                             for c in record.configurations),
        every_layout=tuple(every_layout), layouts=record.layouts,
        randomised=sum(1 for run in record.runs if run.get("aslr", True)),
        timed_only=tuple(name for name, programs in timed.items() if programs == {"loopbench"}),
        huge_pages=record.machine_state["before"]["transparent_huge_pages"],
        settings=record.settings, commit=record.commit,
        release_layouts=len(record.layouts.get(FEATURED, {}).get("code_offsets", ())),
        extra_seconds=sum(run["seconds"] or 0 for run in record.runs if run.get("stage") == 2),
        reserved_bytes=RESERVED.elements * RESERVED.element_bytes,
        reserved_pages=RESERVED.elements * RESERVED.element_bytes // PAGE_BYTES,
        floor_repetitions=measured_by.floor_repetitions,
        **past_given(record, 60 * Measuring().default_minutes),
        attempt_seconds=attempt_seconds(record),
        crossing_pair=crossing_pair(record.code_placement),
        rounds_by_build={name: {program: len({run["round"] for run in record.runs
                                              if (run["configuration"], run["program"])
                                              == (name, program)
                                              and run["round"] >= WARM_UP_ROUNDS})
                                for program in PROGRAMS}
                         for name in (c["name"] for c in record.configurations)})


def attempt_seconds(record):
    """Per build and program, the median seconds of its counted attempts."""
    found = {}
    for run in record.runs:
        if run["round"] >= WARM_UP_ROUNDS and run.get("seconds") and not run.get("failed"):
            found.setdefault(run["configuration"], {}).setdefault(run["program"], []).append(
                run["seconds"])
    return {name: {program: median(seconds) for program, seconds in programs.items()}
            for name, programs in found.items()}


def crossing_pair(code_placement):
    """Two paddings of the featured build, the small range loop straddling a
    64-byte line behind the first and not behind the second, the smallest
    of each; None where the binaries do not give both."""
    layouts = code_placement.get(FEATURED, {}).get(SMALL_RANGE.program, {})
    kinds = {}
    for offset in sorted(layouts, key=int):
        loops = layouts[offset]["loops"]
        loop = loops[SMALL_RANGE.place] if SMALL_RANGE.place < len(loops) else None
        if loop:
            kinds.setdefault(loop["crosses_64"], int(offset))
    return (kinds[True], kinds[False]) if len(kinds) == 2 else None


def fault_cost(values, counters, lines, confidence, builds=LESSON_PAIR[::-1]):
    """The cost of one page fault from the timed rounds of the first of
    builds that has them (the featured build first: its appends are the
    cheapest, so its difference is the most nearly the first touch alone):
    per round, the append run after reserve less the run after clear (within
    one run of the program, so the pair shares the machine's hour), over the
    faults the probe counted in the former. None where no build has both."""
    for name in builds:
        runs = values.get(name, {}).get(RESERVED.program, ())
        faults = counters.get(name, {}).get(RESERVED.program)
        faults = faults and faults[RESERVED.place]["minor_faults"]
        reserved, cleared = by_round(runs, RESERVED.place), by_round(runs, AFTER_CLEAR.place)
        differences = [reserved[n] - cleared[n] for n in reserved if n in cleared]
        if not faults or not differences:
            continue
        mean, ci = mean_t(differences, confidence)
        return FaultCost(configuration=name, us=1000 * mean / faults,
                         ci95=ci and (1000 * ci[0] / faults, 1000 * ci[1] / faults),
                         rounds=len(differences), faults=faults, touch_ms=mean)
    return None


def mean_t(values, confidence):
    """The mean of values and its Student's t interval (None under
    LEAST_VALUES of them, or with no spread)."""
    mean = fmean(values)
    if len(values) < LEAST_VALUES or stdev(values) == 0:
        return mean, None
    error = stdev(values) / sqrt(len(values))
    quantile = t_quantile(1 - (1 - confidence) / 2, len(values) - 1)
    return mean, (mean - quantile * error, mean + quantile * error)


def growth(events_of, counters, lines=(), cost=None):
    """Per configuration, vecdemo's first append run from its reallocations:
    how many, the elements moved (in all and per append), the time and the
    page faults while moving, the last move, the capacity reached, the
    region's time in that run and the moving's share of it, the moving split
    into first touch and copying at cost (FaultCost), the line over the
    timed rounds, and the events to draw."""
    timed = {name: result.geometric_mean for line in lines
             if (line.program, line.place) == (GROWING.program, GROWING.place)
             for name, result in line.results.items()}
    found = {}
    for name, events in events_of.items():
        moves = [event for event in events if event["move_ms"] is not None]
        moved = sum(event["from_elements"] for event in events)
        moving = sum(event["move_ms"] for event in moves)
        region_ms = counters[name]["vecdemo"][GROWING.place]["wall_ms"]
        faults = sum(event["faults"] for event in moves)
        touch_ms = faults * cost.us / 1000 if cost is not None else None
        found[name] = Growth(
            allocations=len(events), moved=moved,
            moved_per_append=moved / GROWING.elements,
            moving_ms=moving,
            last_move_ms=moves[-1]["move_ms"] if moves else None,
            faults_while_moving=faults,
            capacity=events[-1]["to_elements"] if events else 0,
            region_ms=region_ms, moving_share=moving / region_ms if region_ms else 0.0,
            events=tuple(GrowthEvent(**event) for event in events),
            touch_ms=touch_ms, copy_ms=moving - touch_ms if touch_ms is not None else None,
            line_ms=timed.get(name))
    return found


def cpu_share(counters):
    """A region's CPU time over its interval, or None for an interval of 0 ms."""
    return counters["cpu_ms"] / counters["wall_ms"] if counters["wall_ms"] > 0 else None


def first_touch_ms(lines):
    """The featured build's reserved append run less its run after clear:
    the first touch of the reserved block (None: either has no figure)."""
    featured = {(line.program, line.place): line.results.get(FEATURED) for line in lines}
    second = featured.get((RESERVED.program, RESERVED.place))
    third = featured.get((AFTER_CLEAR.program, AFTER_CLEAR.place))
    return second.geometric_mean - third.geometric_mean if second and third else None


def changes_the_copy(costs):
    """The steps that change the copy measurably after Holm's correction."""
    return tuple(step.configuration for step in costs for row in step.lines
                 if (row.program, row.place) == (COPY.program, COPY.place) and row.ratio
                 and row.ratio.said in MEASURABLE)
