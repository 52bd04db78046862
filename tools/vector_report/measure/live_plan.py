"""The plan as a run follows it (record/plan.py holds its arithmetic): fixed
after the warm-up from what each binary's warm-up attempt took, and fixed
again after each counted round from what the rounds so far took and how
often each line ran clean in them, each question counting the clean
figures it has by then; and the bookkeeping they need: each line's
attempts as judged live, each question's figures so far, and the binaries
a planned round runs.

Why after each counted round rather than once: how calm the hour is, is
the host's, and it differs from one hour to the next (2027-01-03, family
25: the plan from the policy's chances planned 48 minutes for rounds that
took 20; family 26 the same day, 36 for 27). One round of every binary
teaches the hour's share of clean attempts, each later round narrows it
and brings in a change of the host's state, each round's figures change
what every question still lacks, and a re-fix takes milliseconds."""
import time

from ..base.configurations import EVERY_LAYOUT, WARM_UP_ROUNDS
from ..base.progress import progress
from ..record import judging
from ..record import plan as planning


def per_round(offsets, rules):
    """A binary's layouts a round: every layout's loopbench in the builds
    that run every layout, vecdemo in the measuring's vecdemo_layouts of
    them, one layout elsewhere."""
    def layouts(name, program):
        if name not in EVERY_LAYOUT:
            return 1
        return len(offsets[name]) if program == "loopbench" else min(len(offsets[name]),
                                                                     rules.vecdemo_layouts)
    return layouts


def fix(state, offsets, steps, settings, since, goal_share):
    """The plan from the warm-up's attempts, within the time the deadline
    leaves (an hour without one)."""
    rules = settings.measuring
    left = (settings.deadline_s - (time.monotonic() - since)
            if settings.deadline_s is not None else 3600.0)
    binaries = planning.binaries_from([a for a in state.runs if a["round"] < WARM_UP_ROUNDS],
                                      state.labels, per_round(offsets, rules), rules=rules)
    state.plan = planning.plan(binaries, steps, left, rules, goal_share, floors_s(state))
    state.fixes.append(state.plan)
    state.fixed_at = time.monotonic()
    progress(f"[plan] {summary(state.plan)}")


def refix(state, offsets, steps, settings, since, goal_share, done):
    """The plan fixed again after `done` counted rounds, within the
    time left: each binary's attempt the median of its counted attempts (of
    its warm-up where it ran none), each line's chance learned from its
    attempts judged live (plan.learned), and each question's clean figures
    so far counted, so that rounds are planned only for what it lacks."""
    rules = settings.measuring
    now = time.monotonic()
    left = (settings.deadline_s - (now - since) if settings.deadline_s is not None
            else state.fixes[0].seconds - (now - state.fixed_at))
    counted = {(a["configuration"], a["program"]) for a in state.runs
               if a["round"] >= WARM_UP_ROUNDS}
    attempts = [a for a in state.runs if (a["round"] >= WARM_UP_ROUNDS)
                == ((a["configuration"], a["program"]) in counted)]
    binaries = planning.learned(
        planning.binaries_from(attempts, state.labels, per_round(offsets, rules), rules=rules),
        state.judged, rules.line_weight)
    had = {question.key: figures(state, question)
           for question in planning.questions_of(binaries, steps, rules, goal_share)}
    state.plan = planning.plan(
        binaries, steps, max(0.0, left), rules, goal_share, floors_s(state),
        chances=planning.LEARNED if state.judged else planning.EXPECTED, had=had, done=done)
    state.fixes.append(state.plan)
    state.rest_from = None  # the re-fixed plan says anew where the rest begins
    progress(f"[plan] {summary(state.plan)}")


def floors_s(state):
    """A round's floors as their last run took (0 before they ran)."""
    return state.spent.get(("floors", "vector_bench"), 0.0)


def summary(plan):
    """The plan in a progress line."""
    kept = f"{plan.kept} of {len(plan.questions)} questions kept"
    if not plan.after_round:
        return (f"{plan.planned_rounds} planned rounds and {plan.rest_rounds} more of every "
                f"build in {plan.seconds / 60:.0f} min; {kept}")
    ahead = (f"planned to round {plan.planned_rounds} ({plan.planned_s / 60:.0f} min), then "
             if plan.planned_rounds > plan.after_round else "nothing short, ")
    return (f"re-fixed after round {plan.after_round}: {ahead}{plan.rest_rounds} more of every "
            f"build, in the {plan.seconds / 60:.0f} min left; {kept}")


def chosen(state, keys, number):
    """The binaries (of keys, in their order) that the plan gives round
    number: in its planned rounds, those whose kept questions still lack
    figures and those it keeps no question for; in the rest, every one.
    Where none is left, the rest begins now."""
    found = [key for key in keys
             if state.in_rest(number) or (state.plan.runs_in(key, number) and (
                 not kept_questions(state.plan, key) or asked_places(state, key, number)))]
    if not found:  # every question has its figures
        state.rest_from = number
        found = list(keys)
    return found


def kept_questions(plan, key):
    """The plan's kept questions that ask for a binary's lines."""
    return [question for question in plan.questions if question.kept
            and question.program == key[1] and key[0] in question.configurations]


def asked_places(state, key, number):
    """The lines of a binary that its kept questions still ask for in this
    round (by the plan): those of the questions short of their figures."""
    plan = state.plan
    if plan is None or state.in_rest(number) or not plan.runs_in(key, number):
        return set()
    return {question.place for question in kept_questions(plan, key)
            if figures(state, question) < question.wanted}


def figures(state, question):
    """A question's clean figures so far, as judged live: a step's rounds in
    which both builds' line was clean; a build's fewest rounds with a clean
    figure in one of its layouts (every layout it runs, those without any
    clean figure yet too)."""
    def rounds_of(name, offset=None):
        found = set()
        for (configuration, program, at, place), numbers in state.clean.items():
            if (configuration, program, place) == (name, question.program, question.place) \
                    and (offset is None or at == offset):
                found |= numbers
        return found
    if question.kind == planning.STEP:
        first, second = question.configurations
        return len(rounds_of(first) & rounds_of(second))
    name = question.configurations[0]
    return min((len(rounds_of(name, offset)) for offset in state.layouts.get(name, ())),
               default=0)


def note_clean(state, timed, reference, settings):
    """An attempt's lines as judged live: the rounds in which each had a
    clean attempt, and each line's clean and judged attempts, by binary."""
    if timed["round"] < WARM_UP_ROUNDS or timed["brackets"] is None:
        return
    lines = len(state.labels.get(timed["program"], timed["ms"]))
    note_verdict(state, timed, judging.judge(timed, lines, reference, settings.judged_live))


def note_verdict(state, timed, verdict):
    """An attempt's verdict counted: each line's clean and judged attempts,
    by binary, and the rounds in which it ran clean, by layout."""
    counts = state.judged.setdefault((timed["configuration"], timed["program"]),
                                     [[0, 0] for _ in verdict.clean])
    for place, clean in enumerate(verdict.clean):
        counts[place][0] += bool(clean)
        counts[place][1] += 1
        if clean:
            state.clean.setdefault((timed["configuration"], timed["program"],
                                    timed["layout"]["code_offset"], place),
                                   set()).add(timed["round"])
