"""From a record to what the report shows: every study of the record made
under one policy (policy.Analysis, today's by default), gathered into
`Derived`; and earlier records derived under the same policy and set
beside it. Each table of verdicts is a family for Holm's correction: one
step's lines, one configuration's comparisons, one configuration's loop
lines."""
from dataclasses import replace

from . import (axes, comparisons, control, coverage, crosscheck, goals, guards, host, layouts,
               lines, noise, planned, readings, steps)
from .against import against
from ..base.configurations import COMPARISONS, EVERY_LAYOUT, FEATURED, WARM_UP_ROUNDS, steps_within
from .derived import Derived
from ..base.policy import POLICY
from ..base.statistics import interval_words


def derive(record, earlier=(), names=(), rules=POLICY.analysis):
    """Everything the writers show, from the record alone; with earlier
    records of the same questions (names: the files they were read from,
    where given), their verdicts and ratios beside these, and the goals held
    to the first of them that has the goal lines. Every record is derived
    under the same rules."""
    before = [derive_one(one, rules) for one in earlier]
    held_to = next(((one, old) for one, old in zip(earlier, before) if old.goals), None)
    derived = derive_one(record, rules, held_to[1].goals if held_to else ())
    names = list(names) + [None] * (len(earlier) - len(names))
    return replace(derived, against=tuple(against(derived, record, one, old, rules, name)
                                          for one, old, name in zip(earlier, before, names)),
                   goals_held_to=held_to[0].date if held_to else None)


def derive_one(record, rules, earlier_goals=()):
    """One record's analysis; earlier_goals: an earlier run's goals, which
    the layout intervals' goal may be held to."""
    classification, what_host_did = host.classify(record.runs, record.labels, record.settings,
                                                  rules.host)
    values = lines.counted(record.runs, classification)
    names = [c["name"] for c in record.configurations]
    every_layout = [name for name in names if name in EVERY_LAYOUT]
    found = lines.lines_of(record.labels, values, record.counters, record.code, rules)
    compared = comparisons.comparisons(values, COMPARISONS, every_layout, rules)
    placed = control.decide(layouts.placement(found, values, record.code_placement,
                                              every_layout, rules), values, rules)
    costs = steps.step_costs(found, values, steps_within(names), rules)
    floors = crosscheck.floors(record.floor_runs, rules.confidence)
    facts = lines.facts(record, every_layout, what_host_did)
    cost = lines.fault_cost(values, record.counters, found, rules.confidence)
    shares = {name: share for name in every_layout
              if (share := layouts.crossing_shares(placed, name))}
    settings = record.settings
    held = goals.goals(placed, values, rules, earlier_goals)
    return Derived(
        policy=rules, interval=interval_words(rules.confidence), warm_up_rounds=WARM_UP_ROUNDS,
        classification=tuple(classification), host=what_host_did,
        lines=found, steps=costs, comparisons=compared, placement=placed,
        placement_residues={name: layouts.residue_test(placed, values, name, rules)
                            for name in every_layout},
        placement_stack={name: layouts.stack_test(record.runs, values, placed, name, rules)
                         for name in every_layout},
        crossing_shares=shares,
        floors=floors,
        benchmark_rounds={case: floor.rounds for case, floor in floors.items()},
        facts=replace(facts, run_seconds=lines.run_seconds(found)),
        values=values,
        cross_check=crosscheck.derive(found, record.benchmarks, record.benchmark_code,
                                      record.floor_runs, values, FEATURED, rules),
        noise=noise.noise(record.machine_state, found, rules),
        chance=noise.chance(costs, compared, rules),
        design=noise.design(placed, rules),
        growth=lines.growth(record.growth, record.counters, found, cost),
        fault_cost=cost,
        chart_axes=axes.chart_axes(costs, placed, shares),
        pair=layouts.layout_pair(values, settings.lesson_pair if settings else None,
                                 record.code_placement, rules),
        goals=held,
        controls=control.controls(placed),
        dependence=comparisons.dependence(compared, every_layout),
        aligned_proof=control.aligned_proof(record.code_placement, record.layouts),
        readings=readings.summary(record.runs, classification),
        first_touch_ms=lines.first_touch_ms(found),
        copy_measurable=lines.changes_the_copy(costs),
        plan=planned.with_outcome(planned.plan_of(record, classification, values,
                                                  steps_within(names), POLICY.measuring, rules),
                                  costs, held, placed),
        guards=guards.guards(placed, coverage.step_coverage(values, steps_within(names), rules),
                             rules))
