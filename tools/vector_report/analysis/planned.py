"""The plan beside a record: the one its rounds followed, as fixed after
the warm-up and as fixed again after each counted round, or, for a record
measured before runs were planned, the plan that its own costs and clean
shares give within the time its rounds took; what a run that follows each
should decide, drawn from the record's own figures; and, beside it, what
the run decided, counted the same way from the derived verdicts."""
from dataclasses import dataclass, replace
from math import log, sqrt
from typing import Optional

from ..base import additive
from . import blocks, coverage
from ..record import plan as planning
from ..base.configurations import ALIGNED, EVERY_LAYOUT, WARM_UP_ROUNDS
from ..base.schema import optional
from ..base.verdicts import CHANGED, Verdict
from .steps import DECIDED
from .lines import offsets_of
from ..base.timed_lines import of


@dataclass(frozen=True)
class Asked:
    """One step's or one build's questions of a program in the plan: how many
    lines it keeps and gives way, and the range of the rounds they want and
    of a round's chance of giving a figure (a pair, or a layout's figure)."""
    kind: str
    configurations: tuple
    program: str
    kept: int
    given_way: int
    wanted: int
    rounds: tuple
    chance: tuple
    had: Optional[tuple] = optional()  # in a re-fix: the range of the figures they had

    @property
    def step(self):
        return self.kind == planning.STEP


@dataclass(frozen=True)
class Refix:
    """The plan as fixed again after a counted round, its questions grouped,
    and what a run that follows it should decide."""
    plan: planning.Plan
    asked: tuple[Asked, ...]
    expected: Optional[planning.Expected]


@dataclass(frozen=True)
class Outcome:
    """What the run decided, counted as planning.Expected counts what a plan
    should decide: of the step lines its plan asked about, those faster,
    slower or the same after the correction, of those beyond ×1.2 or below ×0.83 the ones faster or
    slower, loop lines whose layout intervals met their goal, and aligned
    loop lines whose plain build's layouts differ with the control decided
    (it removes the effect, or keeps it)."""
    steps_decided: int
    steps: int
    large_decided: int
    large: int
    layouts_within: int
    layout_lines: int
    control_decided: int
    control_lines: int


@dataclass(frozen=True)
class PlanView:
    """The plan beside a record, whether its rounds followed it, the share
    of its scheduled attempts' lines that ran clean, its questions grouped,
    and what a run that follows it should decide (None: too little in the
    record to draw from); where the run fixed it again after its counted
    rounds, each re-fix and, beside their expectations, what it decided."""
    plan: planning.Plan
    followed: bool
    clean_share: float
    asked: tuple[Asked, ...]
    expected: Optional[planning.Expected]
    minutes: float   # the time it plans for
    refixes: Optional[tuple[Refix, ...]] = optional()
    outcome: Optional[Outcome] = optional()
    # the weight, in attempts, a re-fix gave the hour's curve against a
    # line's own share (policy.Measuring.line_weight, as the run had it)
    line_weight: Optional[float] = optional()

    @property
    def last(self):
        """The plan the run ended following: its last re-fix, or as fixed."""
        return self.refixes[-1].plan if self.refixes else self.plan

    @property
    def measured(self):
        """Whether its chances are the record's own clean shares."""
        return self.plan.chances == planning.MEASURED


def grouped(questions, refixed=False):
    """The questions by step (or build) and program, in the plan's order;
    refixed: with the figures they had when it was fixed again."""
    groups = {}
    for question in questions:
        groups.setdefault((question.kind, question.configurations, question.program),
                          []).append(question)
    return tuple(Asked(kind=kind, configurations=names, program=program,
                       kept=sum(q.kept for q in found), given_way=sum(not q.kept for q in found),
                       wanted=found[0].wanted,
                       rounds=(min(q.rounds for q in found), max(q.rounds for q in found)),
                       chance=(min(q.chance for q in found), max(q.chance for q in found)),
                       had=(min(q.had for q in found), max(q.had for q in found))
                       if refixed else None)
                 for (kind, names, program), found in groups.items())


def plan_of(record, classification, values, steps, measuring, rules):
    """The record's plan (its own, or re-made from its costs and clean
    shares) and its expected counts."""
    if not steps or not record.runs or classification[0].clean[0] is None:
        return None
    scheduled = [(run, judged) for run, judged in zip(record.runs, classification)
                 if run["round"] >= WARM_UP_ROUNDS and not run.get("repeat")
                 and not run["failed"]]
    shares = {}
    for run, judged in scheduled:
        counts = shares.setdefault((run["configuration"], run["program"]),
                                   [[0, 0] for _ in judged.clean])
        for place, clean in enumerate(judged.clean):
            counts[place][0] += bool(clean)
            counts[place][1] += 1
    clean = {key: [done / tried if tried else 0.0 for done, tried in counts]
             for key, counts in shares.items()}
    found = record.settings.plan if record.settings else None
    if found is None:
        layouts = {name: len(offsets_of(values, name)) for name in values}

        def per_round(name, program):
            if name not in EVERY_LAYOUT:
                return 1
            return layouts[name] if program == "loopbench" else min(layouts[name],
                                                                    measuring.vecdemo_layouts)
        binaries = planning.binaries_from([run for run, _ in scheduled], record.labels,
                                          per_round, clean=clean)
        found = planning.plan(binaries, steps, rounds_seconds(record), measuring,
                              rules.goal_share, floors_s=0.0 if not record.floor_runs else
                              floor_seconds(record), chances=planning.MEASURED)
    told = sum(done for counts in shares.values() for done, _ in counts)
    tried = sum(tried for counts in shares.values() for _, tried in counts)
    logs, spreads = step_designs(values, steps, record.layouts), layout_spreads(values)
    refixes = tuple(Refix(plan=made, asked=grouped(made.questions, refixed=True),
                          expected=planning.expected(made, logs, spreads, rules,
                                                     rules.goal_share))
                    for made in (record.settings.refixes if record.settings else ()))
    return PlanView(plan=found, followed=record.settings is not None
                    and record.settings.plan is not None,
                    clean_share=told / tried if tried else 0.0,
                    asked=grouped(found.questions), minutes=found.seconds / 60,
                    expected=planning.expected(found, logs, spreads, rules, rules.goal_share),
                    refixes=refixes or None,
                    line_weight=record.settings.measuring.line_weight if refixes else None)


def with_outcome(view, steps, goals, placed):
    """The view with what the run decided beside its expectations, where it
    has re-fixes (a record made before them renders as it did)."""
    if view is None or not view.refixes:
        return view
    rows = [row for step in steps for row in step.lines]
    large = [row for row in rows if row.ratio and abs(log(row.ratio.geometric_mean)) > log(1.2)]
    differ = {(entry.configuration, entry.place) for entry in placed
              if entry.program == "loopbench" and entry.layout_effects
              and not entry.removes_effect}
    controlled = [goal for goal in goals if goal.configuration in ALIGNED
                  and (ALIGNED[goal.configuration], goal.place) in differ]
    return replace(view, outcome=Outcome(
        steps_decided=sum(1 for row in rows if row.ratio and row.ratio.said in DECIDED),
        steps=sum(question.kind == planning.STEP for question in view.last.questions),
        large_decided=sum(1 for row in large if row.ratio.said in CHANGED), large=len(large),
        layouts_within=sum(goal.effect_met for goal in goals), layout_lines=len(goals),
        control_decided=sum(1 for goal in controlled
                            if goal.control in (Verdict.REMOVES, Verdict.KEEPS)),
        control_lines=len(controlled)))


def rounds_seconds(record):
    """The seconds the record's counted rounds took: from the first counted
    attempt's start to the last one's end where attempts carry their start,
    else the attempts' seconds."""
    counted = [run for run in record.runs if run["round"] >= WARM_UP_ROUNDS]
    started = [run for run in counted if run.get("started_s") is not None]
    if started and len(started) == len(counted):
        return (max(run["started_s"] + run["seconds"] for run in started)
                - min(run["started_s"] for run in started))
    return sum(run["seconds"] for run in counted)


def floor_seconds(record):
    """A round's floors' seconds: the counted rounds' time less their
    attempts', over the rounds (0 where attempts carry no start)."""
    counted = [run for run in record.runs if run["round"] >= WARM_UP_ROUNDS]
    if not all(run.get("started_s") is not None for run in counted) or not record.rounds:
        return 0.0
    return max(0.0, (rounds_seconds(record) - sum(run["seconds"] for run in counted))
               / record.rounds)


def step_designs(values, steps, layouts=None):
    """{(configuration, below, program, place): its units' mean logs, the
    every-layout effects it carries and the layouts a one-layout side runs
    in turn} (coverage.step_designs); the last from the builds' layouts
    where given ({configuration: {code_offsets}}), since a run so far has
    seen only some of them."""
    def cycle(names, design):
        if not design.cycle or not layouts:
            return design.cycle
        return max(len(layouts[name]["code_offsets"]) for name in names
                   if name in layouts and name not in EVERY_LAYOUT)
    return {(configuration, below, *line.split()[:1], int(line.split()[1])):
            (design.unit_means, design.effects, cycle((configuration, below), design))
            for (configuration, below, line), design in
            coverage.step_designs(values, steps).items()}


def layout_spreads(values):
    """{(configuration, place): (the additive fit's residual spread, the
    layouts, their fitted effects (logs), the F test's p that they do not
    differ)} of every-layout builds' loop lines."""
    found = {}
    for name in (name for name in EVERY_LAYOUT if name in values):
        offsets = offsets_of(values, name)
        runs = values[name].get("loopbench", ())
        for place in range(len(runs[0].ms) if runs else 0):
            if of("loopbench", place).kind != "loop":
                continue
            _, rows = blocks.grid(runs, place, offsets, True)
            if not rows:
                continue
            fit = additive.fitted(rows)
            tested = additive.f_test(rows)
            if fit.freedom > 0 and tested:
                found[(name, place)] = (sqrt(fit.left_over / fit.freedom), len(offsets),
                                        tuple(fit.effects), tested[1])
    return found


