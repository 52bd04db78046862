"""From the record's raw runs to what the report shows: each line's summary
per configuration, what each step of the ladder costs, the loop forms and
append runs against each other, and where the code sat.

The independent unit is the round: a line's summary is over its round
medians (a build that ran several layouts in a round counts with their
median; the figure over every run is kept as pooled_runs and never gives a
verdict). A step's ratio is paired by round. A comparison's is paired by
run (both lines ran in the same process) and, where a build ran every
layout every round, summarised with the layout as the unit. Each table of
verdicts is a family for Holm's correction: one step's lines, one
configuration's comparisons, one configuration's loop lines.

Only the lines the host left alone count (host.py): a line's value in a
round and layout is the median of its clean attempts there, and a line with
none is left out of that round and counted in derived.host.

values[configuration][program] holds one entry per counted round and
layout, each {round, code_offset, ms: one value per timed line, None where
the line had no clean attempt}."""
from dataclasses import replace
from math import ceil, log
from statistics import fmean, median

from scipy import stats

from . import blocks, crosscheck, host
from .blocks import by_round, paired_by_round
from .configurations import (ALIGNED, COMPARISONS, EVERY_LAYOUT, FEATURED, GOAL_BUILDS,
                             GOAL_SHARE, NARROWING, NO_LAYOUT_EFFECT, ROUNDS_TIMES,
                             WARM_UP_ROUNDS, steps_within)
from .derived import (AcrossLayouts, Against, AgainstRow, AlignedProof, Chance, Comparison,
                      ConfigurationFacts, Control, Dependence, Derived, Design, EveryLayout,
                      Facts, Goal, Growth, GrowthEvent, LayoutPlace, LayoutRatio, Line, Load,
                      MedianRow, Medians, Noise, Pair, PairBuild, Placed, RoundsGoal, Span,
                      Stack, StackModulus, Step, StepRow, Tally, Value, Wide, FAR,
                      NEAR, within)
from .timed_lines import PROGRAMS, by_kind, of
from .statistics import (ALPHA, CONFIDENCE, INTERVAL, REACH_CHANCE, REACH_DRAWS, correct, correct_tests, interval_rank,
                         least_rounds_for_interval, median_ci95, paired_ratio, rounds_needed,
                         sign_test, summary, verdict)
from .verdicts import MEASURABLE, Verdict


def counted(runs, classification):
    """values[configuration][program]: each counted round and layout with
    its lines' figures from their clean attempts (the warm-up left out).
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
                figures = [[run["ms"][place] for run, judged in tries
                            if judged.clean[place] is not False and place < len(run["ms"])]
                           for place in range(lines)]
                found.append(Value(round=key[3], code_offset=key[2],
                                   ms=tuple(median(ms) if ms else None for ms in figures)))
            values[name][program] = tuple(found)
    return values


def derive(record, earlier=(), names=()):
    """Everything the writers show, from the record alone; with earlier
    records of the same questions (names: the files they were read from,
    where given), their verdicts and ratios beside these, and the goals held
    to the first of them that has the goal lines."""
    before = [derive_one(one) for one in earlier]
    held_to = next(((one, old) for one, old in zip(earlier, before) if old.goals), None)
    derived = derive_one(record, held_to[1].goals if held_to else ())
    names = list(names) + [None] * (len(earlier) - len(names))
    return replace(derived, against=tuple(against(derived, record, one, old, name)
                                          for one, old, name in zip(earlier, before, names)),
                   goals_held_to=held_to[0].date if held_to else None)


# What tells two processors apart for the comparison of records: where
# these differ, milliseconds do not compare, ratios may.
PROCESSOR_KEYS = ("vendor", "family", "model", "caches")


def same_processor(cpu, other):
    """Whether two records' processors are the same kind; None where one
    record names none."""
    if not cpu or not other:
        return None
    return all(cpu.get(key) == other.get(key) for key in PROCESSOR_KEYS)


def inside(value, interval):
    return interval[0] <= value <= interval[1]


def medians_against(before, after):
    """Every timed line's median in every build both records hold, then and
    now; meaningful only where the processors are the same kind."""
    then = {(line.program, line.place): line for line in before.lines}
    rows = tuple(
        MedianRow(program=line.program, name=line.name, configuration=name,
                  before=then[key].results[name].median, after=summary.median,
                  ci_before=then[key].results[name].ci95, ci_after=summary.ci95)
        for line in after.lines
        if (key := (line.program, line.place)) in then
        for name, summary in line.results.items()
        if summary and summary.median > 0 and then[key].results.get(name)
        and then[key].results[name].median > 0)
    both = [row for row in rows if row.ci_before and row.ci_after]
    return Medians(rows=rows, within_5=sum(1 for row in rows if within(row.change, NEAR)),
                   within_10=sum(1 for row in rows if within(row.change, FAR)),
                   with_intervals=len(both),
                   inside_each_other=sum(1 for row in both if inside(row.after, row.ci_before)
                                         and inside(row.before, row.ci_after)))


def against(derived, record, earlier, before, name=None):
    """An earlier record set beside this one: verdict by verdict, the
    ratios side by side, and where the processors are the same kind, the
    medians."""
    rows = compare(before, derived)
    ratios = sorted(row.width_after / row.width_before for row in rows
                    if row.width_after and row.width_before)
    changes = [row.change for row in rows if row.change]
    same = same_processor(earlier.machine.get("cpu"), record.machine.get("cpu"))
    return Against(
        date=earlier.date, source=name, duration_s=earlier.duration_s,
        attempts=len(earlier.runs),
        bracketed=before.host.clean_share is not None, rows=rows,
        held=sum(1 for row in rows if not row.changed),
        median_width_ratio=ratios[len(ratios) // 2] if ratios else None,
        cpu_then=earlier.machine.get("cpu"), cpu_now=record.machine.get("cpu"),
        same_processor=same, ratios=len(changes),
        within_5=sum(1 for change in changes if within(change, NEAR)),
        within_10=sum(1 for change in changes if within(change, FAR)),
        medians=medians_against(before, derived) if same else None)


def derive_one(record, earlier_goals=()):
    """One record's analysis; earlier_goals: an earlier run's goals, which
    the layout intervals' goal may be held to."""
    classification, what_host_did = host.classify(record.runs, record.labels, record.settings)
    values = counted(record.runs, classification)
    names = [c["name"] for c in record.configurations]
    every_layout = [name for name in names if name in EVERY_LAYOUT]
    lines = lines_of(record.labels, values, record.counters, record.code)
    seconds = run_seconds(lines)
    compared = comparisons(values, COMPARISONS, every_layout)
    placed = placement(lines, values, record.code_placement, every_layout)
    costs = step_costs(lines, values, steps_within(names))
    floors = crosscheck.floors(record.floor_runs)
    featured = {(line.program, line.place): line.results.get(FEATURED) for line in lines}
    second, third = featured.get(("vecdemo", 1)), featured.get(("vecdemo", 2))
    facts_of = facts(record, every_layout, what_host_did)
    return Derived(
        interval=INTERVAL, warm_up_rounds=WARM_UP_ROUNDS,
        classification=tuple(classification), host=what_host_did,
        lines=lines, steps=costs, comparisons=compared, placement=placed,
        placement_residues={name: residue_test(placed, values, name) for name in every_layout},
        placement_stack={name: stack_test(record.runs, values, placed, name)
                         for name in every_layout},
        floors=floors,
        benchmark_rounds={case: floor.rounds for case, floor in floors.items()},
        facts=replace(facts_of, run_seconds=seconds),
        values=values,
        cross_check=crosscheck.derive(lines, record.benchmarks, record.benchmark_code,
                                      record.floor_runs, values, FEATURED),
        noise=noise(record.machine_state, lines), chance=chance(costs, compared),
        design=design(placed, record.rounds, facts_of.rounds_by_build),
        growth=growth(record.growth, record.counters),
        pair=layout_pair(values, (record.settings or {}).get("lesson_pair"),
                         record.code_placement),
        goals=goals(placed, values, earlier_goals), controls=controls(placed),
        rounds_goal=rounds_goal(facts_of.rounds_by_build, every_layout),
        dependence=dependence(compared, every_layout),
        aligned_proof=aligned_proof(record.code_placement),
        first_touch_ms=second.median - third.median if second and third else None,
        copy_measurable=tuple(step.configuration for step in costs for row in step.lines
                              if (row.program, row.place) == ("loopbench", 3) and row.ratio
                              and row.ratio.said in MEASURABLE))


def facts(record, every_layout, what_host_did):
    """What the page quotes of the record as it is."""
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
        settings=record.settings,
        release_layouts=len(record.layouts.get(FEATURED, {}).get("code_offsets", ())),
        extra_seconds=sum(run["seconds"] or 0 for run in record.runs if run.get("stage") == 2),
        rounds_by_build={name: {program: len({run["round"] for run in record.runs
                                              if (run["configuration"], run["program"])
                                              == (name, program)
                                              and run["round"] >= WARM_UP_ROUNDS})
                                for program in PROGRAMS}
                         for name in (c["name"] for c in record.configurations)})


def goals(placed, values, earlier=()):
    """Per loop line of GOAL_BUILDS that ran every layout: the median over
    its layouts of the per-round spread of its figures (the log SD over the
    rounds, as a share), the widest half-width of a layout's effect
    interval (and the earlier run's, from its goals, where given), the
    control's verdict, and whether the interval's goal was met."""
    before = {(goal.configuration, goal.place): goal.widest_effect for goal in earlier}
    found = []
    for entry in placed:
        if entry.configuration not in GOAL_BUILDS or entry.program != "loopbench":
            continue
        by_layout = {}
        for run in values[entry.configuration]["loopbench"]:
            if run.ms[entry.place]:
                by_layout.setdefault(run.code_offset, []).append(run.ms[entry.place])
        spreads = [host.log_spread(ms) for ms in by_layout.values() if len(ms) >= 3]
        widths = [max(e.effect.ci95[1] - e.effect.median, e.effect.median - e.effect.ci95[0])
                  for e in entry.layout_effects if e.effect.ci95]
        spread = median(spreads) if spreads else None
        widest = max(widths) if widths else None
        found.append(Goal(
            configuration=entry.configuration, place=entry.place, name=entry.name,
            spread=spread, widest_effect=widest,
            control=entry.control if entry.configuration in ALIGNED else None,
            control_because=entry.control_because if entry.configuration in ALIGNED else None,
            control_layout=entry.control_layout if entry.configuration in ALIGNED else None,
            control_interval=entry.control_interval if entry.configuration in ALIGNED else None,
            widest_before=before.get((entry.configuration, entry.place)),
            coverage=entry.null.coverage if entry.null else None,
            coverage_met=(entry.null.coverage >= LEAST_COVERAGE
                          if entry.null and entry.null.coverage is not None else None),
            effect_met=effect_met(widest, len(widths) == len(entry.layout_effects),
                                  before.get((entry.configuration, entry.place)))))
    return tuple(found)


def effect_met(widest, every_layout, widest_before=None):
    """The layout interval's goal: every layout has one, and the widest is
    within GOAL_SHARE, or at most NARROWING of the earlier run's."""
    return (widest is not None and every_layout
            and (widest <= GOAL_SHARE
                 or (widest_before is not None and widest <= NARROWING * widest_before)))


def rounds_goal(rounds_by_build, every_layout):
    """The every-layout builds' loopbench rounds against the others'."""
    mine = [rounds_by_build[name]["loopbench"] for name in every_layout
            if name in rounds_by_build]
    others = [programs["loopbench"] for name, programs in rounds_by_build.items()
              if name not in every_layout]
    if not mine or not others:
        return None
    return RoundsGoal(every_layout=min(mine), others=max(others), times=ROUNDS_TIMES,
                      met=min(mine) >= ROUNDS_TIMES * max(others))


# The second stage follows at least this many full rounds, the fewest whose
# unanimous sign test passes Holm's first threshold in the largest family.
LEAST_FULL_ROUNDS = 9


def extra_rounds_needed(runs, labels, settings, rounds):
    """The second stage's extra rounds, fixed once from the full rounds'
    spread: for the loop lines of GOAL_BUILDS, the widest layout-effect
    interval (its farther end's distance from the median); widths shrink
    about as one over the square root of the rounds, so reaching GOAL_SHARE
    takes rounds x (widest / GOAL_SHARE)^2 in all. Returns (extra rounds,
    why)."""
    if rounds < LEAST_FULL_ROUNDS:
        return 0, f"{rounds} full rounds, fewer than the {LEAST_FULL_ROUNDS} a second stage follows"
    classification, _ = host.classify(runs, labels, settings)
    values = counted(runs, classification)
    widest, lacking = None, []
    for name in (name for name in GOAL_BUILDS if name in values):
        offsets = offsets_of(values, name)
        for place, _ in enumerate(labels.get("loopbench", ())):
            if of("loopbench", place).kind != "loop":
                continue
            _, rows = blocks.grid(values[name]["loopbench"], place, offsets)
            effects = blocks.layout_effects(rows, offsets, [False] * len(offsets)) if rows else ()
            if not effects or not all(effect.effect.ci95 for effect in effects):
                lacking.append((len(rows), name, of("loopbench", place).name))
                continue
            for effect in effects:
                found = effect.effect
                width = max(found.ci95[1] - found.median, found.median - found.ci95[0])
                if widest is None or width > widest[0]:
                    widest = (width, name, of("loopbench", place).name)
    if lacking:  # no width to plan from: as many rounds as the stage allows
        complete, name, line = min(lacking)
        return 10**6, (f"after {rounds} full rounds {len(lacking)} goal lines had no layout "
                       f"interval (`{name}`, `{line}`: {complete} round"
                       f"{'s' if complete != 1 else ''} with every layout clean, "
                       f"{least_rounds_for_interval()} needed)")
    if widest is None:
        return 0, "no goal line ran"
    width, name, line = widest
    total = ceil(rounds * (width / GOAL_SHARE) ** 2)
    return max(0, total - rounds), (
        f"after {rounds} full rounds the widest layout interval was ±{width:.1%} (`{name}`, "
        f"`{line}`), which would take about {total} rounds to narrow to ±{GOAL_SHARE:.0%}")


def compare(old, new):
    """Two analyses of the same questions, an older record's and a newer
    one's: per verdict (a step's line, a comparison in a build), both
    verdicts after correction, whether it changed, and the intervals'
    widths relative to their medians."""
    def verdicts(derived):
        found = {}
        for step in derived.steps:
            for row in step.lines:
                found[(f"`{step.configuration}` over `{step.below}`", row.name)] = row.ratio
        for comparison in derived.comparisons:
            for name, result in comparison.results.items():
                found[(f"{comparison.question}, `{name}`", comparison.program)] = \
                    result and result.cited
        return found

    def width(ratio):
        if not ratio or not ratio.ci95:
            return None
        return (ratio.ci95[1] - ratio.ci95[0]) / ratio.median

    before, after = verdicts(old), verdicts(new)
    rows = []
    for key in before:
        if key not in after or not before[key] or not after[key]:
            continue
        # the verdicts after correction; the family's size, which differs
        # between records of other configurations, stays out
        was, now = before[key].said, after[key].said
        rows.append(AgainstRow(question=key[0], line=key[1], before=was, after=now,
                               changed=was != now, width_before=width(before[key]),
                               width_after=width(after[key]),
                               ratio_before=before[key].median, ratio_after=after[key].median))
    return tuple(rows)


def layout_pair(values, pair, code_placement):
    """For the lesson's pair of layouts (None: no pair), per build that ran
    both: the line's figure in each layout over the rounds, and the crossing
    layout's time over the other's, paired by round; with whether the line's
    loop crosses a 64-byte boundary there, read from that build's binary."""
    if not pair or not pair.get("line"):
        return None
    program, place = pair["program"], pair["place"]
    builds = {}
    for name in (name for name in EVERY_LAYOUT if name in values):  # both layouts a round
        runs = values[name][program]
        each = {offset: {run.round: run.ms[place] for run in runs
                         if run.code_offset == offset and run.ms[place] is not None}
                for offset in (pair["crossing"], pair["within"])}
        if not all(each.values()):
            continue
        builds[name] = PairBuild(
            crossing_ms=summary(list(each[pair["crossing"]].values())),
            within_ms=summary(list(each[pair["within"]].values())),
            ratio=paired_by_round(each[pair["crossing"]], each[pair["within"]]),
            crosses={str(offset): code_placement[name][program][str(offset)]["loops"][place]
                     ["crosses_64"] for offset in (pair["crossing"], pair["within"])})
    return Pair(line=pair["line"], crossing=pair["crossing"], within=pair["within"],
                builds=builds)


def growth(events_of, counters):
    """Per configuration, vecdemo's first append run from its reallocations:
    how many, the elements moved (in all and per append), the time and the
    page faults while moving, the last move, the capacity reached, the
    region's time and the moving's share of it, and the events to draw."""
    found = {}
    for name, events in events_of.items():
        moves = [event for event in events if event["move_ms"] is not None]
        moved = sum(event["from_elements"] for event in events)
        moving = sum(event["move_ms"] for event in moves)
        region_ms = counters[name]["vecdemo"][0]["wall_ms"]
        found[name] = Growth(
            allocations=len(events), moved=moved,
            moved_per_append=moved / of("vecdemo", 0).elements,
            moving_ms=moving,
            last_move_ms=moves[-1]["move_ms"] if moves else None,
            faults_while_moving=sum(event["faults"] for event in moves),
            capacity=events[-1]["to_elements"] if events else 0,
            region_ms=region_ms, moving_share=moving / region_ms if region_ms else 0.0,
            events=tuple(GrowthEvent(**event) for event in events))
    return found


# An interval wider than this share of its median cannot tell apart
# differences of about half that size.
WIDE_INTERVAL = 0.2


def noise(state, lines):
    """What made the measurements less sure, as pyperf and nanobench warn: a
    loaded machine (before, between and after the rounds; busy above half
    the cores), a clock policy that varies the clock speed, and the
    intervals too wide for differences under about half their width."""
    before = state["before"]
    readings = ([Load(moment="before the runs", load=before["load_average"])]
                + [Load(moment=f"after round {load['round']}", load=load["load_average"])
                   for load in state["rounds"]])
    wide = []
    for line in lines:
        for name, result in line.results.items():
            if result.ci95 and result.median > 0:
                width = (result.ci95[1] - result.ci95[0]) / result.median
                if width > WIDE_INTERVAL:
                    wide.append((width, line.program, line.name, name))
    return Noise(loads=tuple(readings), cores=before["cores"],
                 busy=sum(1 for reading in readings if reading.load > before["cores"] / 2),
                 governor=before["governor"], wide_share=WIDE_INTERVAL,
                 wide=tuple(Wide(*found) for found in sorted(wide, reverse=True)),
                 intervals=sum(1 for line in lines for r in line.results.values() if r.ci95))


def chance(costs, compared):
    """The verdicts' count, how many chance alone would make measurable, how
    many Holm's correction kept, the thresholds and the sign test's floor,
    and the rounds a family needs."""
    ratios = ([row.ratio for step in costs for row in step.lines]
              + [r.cited for comparison in compared for r in comparison.results.values() if r])
    ratios = [ratio for ratio in ratios if ratio is not None]
    if not ratios:
        return None
    largest = max(r.family for r in ratios)
    fewest = min(r.pairs for r in ratios)
    return Chance(
        verdicts=len(ratios), by_chance=ALPHA * len(ratios),
        measurable=sum(1 for r in ratios if r.verdict in MEASURABLE),
        kept=sum(1 for r in ratios if r.holm_verdict in MEASURABLE),
        largest_family=largest, fewest_pairs=fewest, alpha=ALPHA,
        rounds_for_largest=rounds_needed(largest), rounds_for_all=rounds_needed(len(ratios)),
        sign_floor=2 / 2**fewest, first_threshold=ALPHA / largest,
        threshold_for_all=ALPHA / len(ratios), reach_draws=REACH_DRAWS,
        reach_chance=REACH_CHANCE)


def design(placed, rounds, rounds_by_build):
    """What the design can detect at best: the interval's ranks for the
    rounds (and the featured build's loopbench rounds, where it had more),
    and the crossing test's smallest p against its family."""
    featured = rounds_by_build.get(FEATURED, {}).get("loopbench", 0)
    more = featured if featured > rounds else None
    found = Design(interval_rank=interval_rank(rounds), alpha=ALPHA,
                   least_rounds_for_interval=least_rounds_for_interval(),
                   featured_rounds=more, featured_rank=more and interval_rank(more))
    if not placed:
        return found
    layouts = len(placed[0].layouts)
    loop_lines = sum(1 for e in placed
                     if (e.configuration, e.program) == (placed[0].configuration, "loopbench"))
    splits = sorted({sum(l.crosses_64 for l in entry.layouts) for entry in placed
                     if entry.program == "loopbench"} - {0, layouts})
    coverage = sorted(e.null.coverage for e in placed
                      if e.configuration in GOAL_BUILDS and e.program == "loopbench"
                      and e.null and e.null.coverage is not None)
    # by how many of the layouts cross: the smallest p the exact test can reach
    return replace(found, layouts=layouts, loop_lines=loop_lines,
                   smallest_crossing_p={k: blocks.smallest_p(k, layouts) for k in splits},
                   crossing_threshold=ALPHA / max(loop_lines, 1),
                   coverage_median=median(coverage) if coverage else None,
                   coverage_least=coverage[0] if coverage else None,
                   coverage_lines=len(coverage), coverage_floor=LEAST_COVERAGE,
                   coverage_below=sum(1 for share in coverage if share < LEAST_COVERAGE))


def removes_effect(effects):
    """Whether every layout's effect interval lies within NO_LAYOUT_EFFECT."""
    low, high = NO_LAYOUT_EFFECT
    intervals = [found.effect.ci95 for found in effects]
    return bool(intervals) and all(ci and low <= ci[0] and ci[1] <= high for ci in intervals)


def paired_columns(values, configuration, program, place, other, offset=None):
    """Two lines' values, run by run, where both have one: (these, those)."""
    pairs = [(run.ms[place], run.ms[other]) for run in values[configuration][program]
             if (offset is None or run.code_offset == offset)
             and None not in (run.ms[place], run.ms[other])]
    return [these for these, _ in pairs], [those for _, those in pairs]


def line_summary(runs, place):
    """The line's summary over its round medians; where a round held several
    runs, the summary over every run beside it as pooled_runs. None where
    the line has no value at all."""
    rounds = list(by_round(runs, place).values())
    if not rounds:
        return None
    every = [run.ms[place] for run in runs if run.ms[place] is not None]
    return summary(rounds, summary(every) if len(every) > len(rounds) else None)


def lines_of(labels, values, counters, views):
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
                         for found in [line_summary(values[name][program], place)] if found},
                counters={name: regions[program][place] for name, regions in counters.items()},
                code={name: regions[program][place] for name, regions in views.items()}))
    return tuple(lines)


def tally(rows):
    """A step's effect on some lines: the range of ratios, and how many of
    them are faster, slower or neither after Holm's correction."""
    ratios = [row.ratio for row in rows if row.ratio]
    if not ratios:
        return None
    said = [r.said for r in ratios]
    faster, slower = said.count(Verdict.FASTER), said.count(Verdict.SLOWER)
    return Tally(low=min(r.median for r in ratios), high=max(r.median for r in ratios),
                 faster=faster, slower=slower, not_measurable=len(said) - faster - slower)


def step_costs(lines, values, steps):
    """Per step: what it adds to each line, in ms (the median of the
    differences, paired by round as the ratio is) and as the paired ratio of
    the rounds, corrected by Holm over the step's lines."""
    costs = []
    for configuration, below, adds in steps:
        rows = []
        for line in lines:
            program, place = line.program, line.place
            if not {configuration, below} <= set(line.results):
                continue  # a build that did not time this program
            ratio = paired_by_round(by_round(values[configuration][program], place),
                                    by_round(values[below][program], place))
            rows.append(StepRow(program=program, place=place, name=line.name,
                                below_ms=line.results[below].median,
                                ms=line.results[configuration].median,
                                added_ms=ratio.difference if ratio else None, ratio=ratio))
        rows = [replace(row, ratio=ratio)
                for row, ratio in zip(rows, correct([row.ratio for row in rows]))]
        costs.append(Step(configuration=configuration, below=below, adds=adds, lines=tuple(rows),
                          tally={kind: tally(found) for kind, found in by_kind(rows).items()}))
    return tuple(costs)


def offsets_of(values, name):
    """A configuration's code offsets, in the order of their first run."""
    return list(dict.fromkeys(run.code_offset for runs in values[name].values()
                              for run in runs))


def comparisons(values, compared, every_layout=()):
    """Per comparison and configuration: the paired ratio of the two lines,
    and for the builds of every_layout the ratio with the layout as the unit
    beside the one over all runs (pooled_runs); corrected by Holm over a
    configuration's comparisons, and their layout tests likewise."""
    results = {}  # (comparison, configuration): its result before the correction
    for n, (program, place, other, _) in enumerate(compared):
        for name in values:
            pooled = paired_ratio(*paired_columns(values, name, program, place, other))
            results[(n, name)] = (
                EveryLayout(pooled_runs=pooled,
                            across_layouts=across_layouts(values, name, program, place, other))
                if name in every_layout and pooled else pooled)
    for name in values:  # a configuration's comparisons are a family
        keys = [(n, name) for n in range(len(compared))]
        cited = correct([results[key] and results[key].cited for key in keys])
        across = [(key, found) for key, found in zip(keys, cited)
                  if isinstance(results[key], EveryLayout)]
        tests = correct_tests([found.layout_test for _, found in across],
                              lambda test: Verdict.LAYOUTS_DIFFER)
        for key, found in zip(keys, cited):
            if not isinstance(results[key], EveryLayout):
                results[key] = found
        for (key, found), test in zip(across, tests):
            # "depends on the layout" is said only where the layouts differ by the test
            depends = test.holm_verdict is Verdict.LAYOUTS_DIFFER
            results[key] = replace(results[key], across_layouts=replace(
                found, layout_test=test,
                holm_verdict=Verdict.DEPENDS_ON_THE_LAYOUT if depends else found.holm_verdict))
    return tuple(Comparison(program=program, place=place, other=other, question=question,
                            results={name: results[(n, name)] for name in values})
                 for n, (program, place, other, question) in enumerate(compared))


def across_layouts(values, name, program, place, other):
    """The comparison in each layout (paired by run), and over the layouts:
    the median of the per-layout ratios with its interval and sign test, n
    the layouts; and Friedman's test of the per-run ratios, rounds as blocks,
    for whether the layouts differ."""
    layouts, ratio_runs = [], []
    for offset in offsets_of(values, name):
        ratio = paired_ratio(*paired_columns(values, name, program, place, other, offset))
        if ratio:
            layouts.append(LayoutRatio(**vars(ratio), code_offset=offset))
    for run in values[name][program]:
        if None not in (run.ms[place], run.ms[other]) and run.ms[other] > 0:
            ratio_runs.append(Value(round=run.round, code_offset=run.code_offset,
                                    ms=(run.ms[place] / run.ms[other],)))
    medians = [layout.median for layout in layouts]
    ci95 = median_ci95(medians)
    _, rows = blocks.grid(ratio_runs, 0, [layout.code_offset for layout in layouts])
    return AcrossLayouts(unit="layout", n=len(layouts), pairs=len(layouts),
                         median=median(medians), ci95=ci95, verdict=verdict(ci95),
                         p_value=sign_test(medians), layouts=tuple(layouts),
                         layout_test=blocks.layout_test(rows), ratios=tuple(medians))


def placement(lines, values, code_placement, names):
    """Per loop line and configuration of names (each ran every layout every
    round): where the line's per-element loop sits in each layout (read from
    that layout's binary), each layout's effect with the rounds taken out,
    Friedman's test of the layouts, the variance shares, and the crossing
    layouts' effect over the others'; the tests corrected by Holm over a
    configuration's lines of one program, and the control's verdict.
    code_placement[configuration][program][offset]: {main_address, loops}."""
    found = []
    for name in (name for name in names if name in code_placement):  # the binaries read
        offsets = offsets_of(values, name)
        for line in lines:
            program, place = line.program, line.place
            if not values[name][program]:
                continue  # a build that did not time this program
            loops = [code_placement[name][program][str(offset)]["loops"][place]
                     for offset in offsets]
            if loops[0] is None:
                continue  # the copy: no loop of its own
            crossing = [loop["crosses_64"] for loop in loops]
            _, rows = blocks.grid(values[name][program], place, offsets)
            effects = blocks.layout_effects(rows, offsets, crossing) if rows else ()
            medians = [e.effect.median for e in effects]
            found.append(Placed(
                program=program, place=place, name=line.name, configuration=name,
                layouts=tuple(LayoutPlace(code_offset=offset,
                                          loop_offset_mod_64=loop["offset_mod_64"],
                                          crosses_64=loop["crosses_64"], loop_bytes=loop["bytes"],
                                          lines_64=loop["lines_64"])
                              for offset, loop in zip(offsets, loops)),
                rounds=len(rows), layout_effects=effects,
                layout_test=blocks.layout_test(rows),
                variance=blocks.variance(rows, crossing) if rows else None,
                crossing_effect=blocks.crossing_effect(rows, crossing),
                removes_effect=removes_effect(effects),
                null=blocks.null_checks(rows, crossing, NO_LAYOUT_EFFECT, f"{name} {place}"),
                control=Verdict.INCONCLUSIVE,  # decided below
                effect_span=Span(low=min(medians), high=max(medians)) if medians else None))
    for name in names:  # one family per configuration and program
        for program in PROGRAMS:
            family = [n for n, entry in enumerate(found)
                      if (entry.configuration, entry.program) == (name, program)]
            tests = correct_tests([found[n].layout_test for n in family],
                                  lambda test: Verdict.LAYOUTS_DIFFER)
            crossings = correct_tests(
                [found[n].crossing_effect for n in family],
                lambda test: Verdict.CROSSING_SLOWER if test.median > 1
                else Verdict.CROSSING_FASTER)
            for n, test, crossing in zip(family, tests, crossings):
                found[n] = replace(found[n], layout_test=test, crossing_effect=crossing)
    # the control's question, asked of every build alike
    return tuple(control_verdict(entry) for entry in found)


# Where the layouts' nominal 95% intervals hold the true effect less often
# than this, the report publishes the level they reach.
LEAST_COVERAGE = 0.93

# Below this chance of meeting the control's threshold without any layout
# effect, the design cannot decide the control, whatever it measured.
LEAST_PASS_WITHOUT_EFFECT = 0.5


def control_verdict(entry):
    """The control's question for one line, decided by equivalence: REMOVES
    where every layout's effect interval lies within NO_LAYOUT_EFFECT; KEEPS
    where some layout's interval at the family's level (over the line's
    layouts) lies wholly outside it, the layout furthest out deciding;
    INCONCLUSIVE otherwise, or where a design without any effect would pass
    less than LEAST_PASS_WITHOUT_EFFECT of the time, or cannot be checked.
    Returns the entry with its verdict and what decided it."""
    low, high = NO_LAYOUT_EFFECT
    null = entry.null
    if null is None:
        return replace(entry, control=Verdict.INCONCLUSIVE,
                       control_because=Verdict.TOO_SMALL_A_DESIGN)
    if null.pass_without_effect < LEAST_PASS_WITHOUT_EFFECT:
        return replace(entry, control=Verdict.INCONCLUSIVE,
                       control_because=Verdict.TOO_NOISY_TO_PASS)
    if entry.removes_effect:
        return replace(entry, control=Verdict.REMOVES)

    def beyond(ci):  # how far an interval lies outside the bounds, in log ratio
        return max(log(low) - log(ci[1]), log(ci[0]) - log(high)) if ci else float("-inf")
    outside = [e for e in entry.layout_effects if beyond(e.family_ci) > 0]
    if outside:
        found = max(outside, key=lambda e: beyond(e.family_ci))
        return replace(entry, control=Verdict.KEEPS, control_layout=found.code_offset,
                       control_interval=found.family_ci, control_level=found.family_level)
    def leaves(ci):  # how far an interval reaches past the bounds, in log ratio
        return max(log(low) - log(ci[0]), log(ci[1]) - log(high)) if ci else float("inf")
    # some 95% interval leaves the bounds, and no family-level one lies beyond them
    found = max(entry.layout_effects, key=lambda e: leaves(e.effect.ci95), default=None)
    return replace(entry, control=Verdict.INCONCLUSIVE, control_because=Verdict.STRADDLES_A_BOUND,
                   control_layout=found and found.code_offset,
                   control_interval=found and found.effect.ci95,
                   control_level=found and found.effect.ci95 and CONFIDENCE)


def span(values):
    values = list(values)
    return Span(low=min(values), high=max(values)) if values else None


def controls(placed):
    """Per aligned build, its loop lines' control verdicts in buckets, the
    largest chance of passing without effect among the lines too noisy to
    pass, and
    the layouts' shares of the variance beside what noise alone gives."""
    found = []
    for aligned, plain in ALIGNED.items():
        entries = [e for e in placed if (e.configuration, e.program) == (aligned, "loopbench")]
        if not entries:
            continue
        plains = [e for e in placed if (e.configuration, e.program) == (plain, "loopbench")]
        inconclusive = [e for e in entries if e.control is Verdict.INCONCLUSIVE]
        chances = [e.null.pass_without_effect for e in inconclusive
                   if e.control_because is Verdict.TOO_NOISY_TO_PASS]
        nulls = [e.null for e in entries if e.null]
        found.append(Control(
            configuration=aligned, plain=plain, lines=len(entries),
            removes=tuple(e.name for e in entries if e.control is Verdict.REMOVES),
            keeps=tuple(e for e in entries if e.control is Verdict.KEEPS),
            inconclusive=tuple(inconclusive),
            differ=tuple(e.name for e in entries
                         if e.layout_test.holm_verdict is Verdict.LAYOUTS_DIFFER),
            largest_chance=max(chances) if chances else None,
            draws=nulls[0].draws if nulls else None,
            plain_share=span(e.variance.layout for e in plains if e.variance),
            aligned_share=span(e.variance.layout for e in entries if e.variance),
            noise_share=span(e.null.layout_share.p95 for e in plains + entries if e.null)))
    return tuple(found)


def dependence(compared, every_layout):
    """Per build that ran every layout: on how many loop-form comparisons
    the layouts differ by Friedman's test after Holm."""
    found = []
    for name in every_layout:
        tests = [(c.question, c.results[name].cited.layout_test) for c in compared
                 if c.program == "loopbench" and isinstance(c.results.get(name), EveryLayout)]
        if tests:
            differ = tuple(question for question, test in tests
                           if test.holm_verdict is Verdict.LAYOUTS_DIFFER)
            found.append(Dependence(configuration=name, comparisons=len(tests),
                                    depends=len(differ), questions=differ))
    return tuple(found)


def run_seconds(lines):
    """Per build and program, its timed lines' medians summed, in seconds."""
    found = {}
    for line in lines:
        for name, result in line.results.items():
            each = found.setdefault(name, {})
            each[line.program] = each.get(line.program, 0.0) + result.median / 1000
    return found


def aligned_proof(code_placement):
    """From the binaries: in which layouts each aligned build's loopbench
    loops cross a 64-byte boundary, where they start modulo 64, and how long
    vecdemo's append loops are."""
    found = []
    for name in ALIGNED:
        if name not in code_placement:
            continue
        layouts = code_placement[name]["loopbench"]
        found.append(AlignedProof(
            configuration=name, layouts=len(layouts),
            crossing=tuple(sorted({offset for offset, placed in layouts.items()
                                   for loop in placed["loops"] if loop and loop["crosses_64"]},
                                  key=int)),
            starts=tuple(sorted({loop["offset_mod_64"] for placed in layouts.values()
                                 for loop in placed["loops"] if loop})),
            append_bytes=tuple(sorted({loop["bytes"]
                                       for placed in code_placement[name]["vecdemo"].values()
                                       for loop in placed["loops"] if loop}))))
    return tuple(found)


def residue_test(placed, values, name):
    """Across a configuration's loop lines (loopbench's), whether crossing
    explains the layouts' effects (blocks.residue_test), answered at ALPHA."""
    offsets = offsets_of(values, name)
    lines = []
    for entry in placed:
        if (entry.configuration, entry.program) == (name, "loopbench"):
            _, rows = blocks.grid(values[name]["loopbench"], entry.place, offsets)
            lines.append((rows, [layout.crosses_64 for layout in entry.layouts]))
    found = blocks.residue_test(lines, offsets)
    if found.p_value is None:
        return found
    return replace(found, explains=Verdict.MORE_THAN_CHANCE if found.p_value <= ALPHA
                   else Verdict.NO_MORE_THAN_CHANCE)


def stack_test(runs, values, placed, name):
    """Whether what the rounds and layouts leave over follows where the
    stack started: per run, the mean over loopbench's loop lines of the
    two-way residual of log ms, against the stack's start modulo 64 and
    modulo 4096, by Spearman's rank correlation."""
    offsets = offsets_of(values, name)
    starts = {(run["round"], run["layout"]["code_offset"]): run["layout"].get("stack_start")
              for run in runs if (run["configuration"], run["program"]) == (name, "loopbench")}
    residuals = {}
    places = [entry.place for entry in placed
              if (entry.configuration, entry.program) == (name, "loopbench")]
    for place in places:
        rounds, rows = blocks.grid(values[name]["loopbench"], place, offsets)
        if not rows:
            continue  # no round with a clean figure in every layout
        for number, row in zip(rounds, blocks.residuals(rows)):
            for offset, residual in zip(offsets, row):
                residuals.setdefault((number, offset), []).append(residual)
    cells = [(fmean(found), starts[cell]) for cell, found in residuals.items()
             if starts.get(cell) is not None]
    if len(cells) < 3:
        return Stack(verdict=Verdict.TOO_FEW_STACK_STARTS, have=len(cells))
    moduli = {}
    for modulus in (64, 4096):
        positions = [start % modulus for _, start in cells]
        if len(set(positions)) == 1:
            moduli[modulus] = StackModulus(modulus=modulus, verdict=Verdict.ONE_STACK_START,
                                           at=positions[0])
            continue
        test = stats.spearmanr([r for r, _ in cells], positions)
        moduli[modulus] = StackModulus(modulus=modulus, rho=float(test.statistic),
                                       p_value=float(test.pvalue))
    return Stack(runs=len(cells), method="Spearman's rank correlation", mod_64=moduli[64],
                 mod_4096=moduli[4096])
