"""The plan of the rounds: its arithmetic, what it gives each build and
question, and what a run that follows it should decide."""
from ..cells import table


def span(low, high, form="{:.0f}"):
    return form.format(low) if form.format(low) == form.format(high) else \
        f"{form.format(low)}–{form.format(high)}"


def asked_rows(view):
    """The questions of a plan (a PlanView's or a Refix's, by its `asked`),
    with the figures they had where it was re-fixed."""
    rows, refixed = [], any(asked.had is not None for asked in view.asked)
    for asked in view.asked:
        what = (f"`{asked.configurations[0]}` over `{asked.configurations[1]}`"
                if asked.step else f"`{asked.configurations[0]}`, layout effects")
        wants = (f"{asked.wanted} pairs" if asked.step
                 else f"{asked.wanted} a layout")
        had = [span(*asked.had)] if refixed else []
        rows.append([what, asked.program, wants, *had, span(*asked.chance, "{:.2f}"),
                     span(*asked.rounds), str(asked.kept), str(asked.given_way)])
    return table(["question", "program", "clean figures wanted", *(["had"] if refixed else []),
                  "a round's chance of one", "rounds that give them", "lines kept",
                  "lines given way"], rows, "--:::::" + (":" if refixed else ""))


def binary_rows(plan):
    return table(["build", "program", "an attempt, s", "layouts a round", "rounds planned",
                  "a round, s (repeats included)"],
                 [[f"`{b.configuration}`", b.program, f"{b.attempt_s:.1f}", str(b.layouts),
                   str(b.rounds), f"{b.round_s:.0f}"] for b in plan.binaries], "--::::")


def expected_words(expected):
    """What a run that follows the plan should decide, with its spread."""
    if expected is None:
        return ""

    def count(found, of):
        middle, low, high = found
        return f"{middle:.0f} of {of} ({low:.0f}–{high:.0f})"
    return (f"\nDrawn {expected.draws} times from this record's own figures (each step line's "
            "paired logs and each loop line's residual spread, the pairs and figures "
            "binomial at the plan's chances), a run that follows this plan decides, as the "
            "median of the draws with their 10th–90th percentiles in brackets:\n\n"
            f"- step lines decided (faster, slower or the same): "
            f"{count(expected.steps_decided, expected.steps)};\n"
            f"- of the step lines beyond ×1.2 or below ×0.83, decided faster or slower: "
            f"{count(expected.large_decided, expected.large)};\n"
            f"- loop lines whose every layout effect has its 95% interval within the goal: "
            f"{count(expected.layouts_within, expected.layout_lines)};\n"
            f"- aligned loop lines whose plain build's layouts differ, the control decided: "
            f"{count(expected.control_decided, expected.control_lines)}.\n")


def kept_words(plan):
    """How many of the plan's lines it keeps."""
    return f"{plan.kept} of its {len(plan.questions)} lines"


def drawn(found, of=None):
    """An expected count with its spread over the draws."""
    middle, low, high = found
    return f"{middle:.0f}{'' if of is None else f' of {of}'} ({low:.0f}–{high:.0f})"


# The counts a plan expects and a run decides (planning.Expected, planned.Outcome), each
# with what it is counted of, as the table of re-fixes gives them.
COUNTS = (("steps_decided", "steps"), ("large_decided", "large"),
          ("layouts_within", "layout_lines"), ("control_decided", "control_lines"))


def refix_rows(view):
    """The plan as fixed and as each re-fix made it, what each expected,
    and what the run decided."""
    def row(name, plan, expected):
        counts = [("—" if expected is None else
                   drawn(getattr(expected, count), getattr(expected, of))) for count, of in COUNTS]
        ahead = plan.planned_rounds - plan.after_round
        return [name, f"{plan.seconds / 60:.0f}", str(plan.planned_rounds),
                f"{ahead} ({plan.planned_s / 60:.0f} min)", str(plan.rest_rounds),
                f"{plan.kept} of {len(plan.questions)}", *counts]
    rows = [row("as fixed after the warm-up", view.plan, view.expected)]
    rows += [row(f"after round {refix.plan.after_round}", refix.plan, refix.expected)
             for refix in view.refixes]
    done = view.outcome
    if done is not None:
        rows.append(["what the run decided", "", "", "", "", ""]
                    + [f"{getattr(done, count)} of {getattr(done, of)}" for count, of in COUNTS])
    return table(["plan", "minutes left", "planned to round", "rounds ahead", "further rounds",
                  "lines kept", "step lines decided", "step lines beyond ×1.2 or below ×0.83, "
                  "faster or slower", "loop lines within the goal", "control decided"],
                 rows, "-:::::::::")


def refix_words(view):
    """plan.md's part on the re-fixes, where the run made them."""
    if not view.refixes:
        return ""
    last = view.refixes[-1]
    return f"""
## Re-fixed after each round

After each counted round that another followed, the plan was re-fixed from the run so
far: each binary's attempt took the median of its attempts so far; each line's chance of
a clean attempt was its share of clean attempts so far, drawn toward the curve above
shifted to the hour's share of clean attempts, which counted as {view.line_weight:g} attempts; each
question counted the clean figures it had, and rounds were planned only for what it still
lacked, in the time left, so that a line given way before could come back. The time left
after the questions still short went to further rounds of every build, as before. A
re-fix's rounds count from the run's first.
Each expected count is the median of {view.expected.draws if view.expected else 0} draws
from this record's figures, with their 10th–90th percentiles; the last row counts the run's
own verdicts the same way.

{refix_rows(view)}

As last re-fixed, after round {last.plan.after_round}:

{binary_rows(last.plan)}

{asked_rows(last)}"""


def plan_section(derived, charts):
    """The plan in short, on report.md: what it gives and what it should decide."""
    view = derived.plan
    if view is None:
        return ""
    plan, expected = view.plan, view.expected
    if view.refixes:
        return refixed_section(view)
    source = ("This run followed a plan fixed after its warm-up." if view.followed else
              "This run was measured before runs were planned; the plan here is what its "
              f"own costs and clean shares give in the {view.minutes:.0f} minutes its rounds "
              "took.")
    decides = "" if expected is None else (
        f" A run that follows it should decide {expected.steps_decided[0]:.0f} of "
        f"{expected.steps} step lines ({expected.steps_decided[1]:.0f}–"
        f"{expected.steps_decided[2]:.0f} over {expected.draws} draws from this record's "
        "figures).")
    return f"""
## The plan

{source}
It takes {plan.planned_s / 60:.0f} of {plan.seconds / 60:.0f} minutes in {plan.planned_rounds}
rounds and keeps {kept_words(plan)}.{decides}
[Its arithmetic, and all it should decide](plan.md).
"""


def refixed_section(view):
    """report.md's plan, where the run fixed it again after its rounds."""
    plan, last, done = view.plan, view.refixes[-1], view.outcome
    expected = [(name, found.expected) for name, found in
                (("as fixed", view), ("as last re-fixed", last)) if found.expected]
    decides = "" if not expected or done is None else (
        "Step lines decided: expected " + ", ".join(
            f"{found.steps_decided[0]:.0f} ({found.steps_decided[1]:.0f}–"
            f"{found.steps_decided[2]:.0f}) {name}" for name, found in expected)
        + f"; the run decided {done.steps_decided} of {done.steps}.")
    return f"""
## The plan

This run followed a plan fixed after its warm-up and re-fixed after each counted round
from what the rounds so far took and how often their lines ran clean.
As fixed it planned {plan.planned_s / 60:.0f} of {plan.seconds / 60:.0f} minutes in
{plan.planned_rounds} rounds and kept {kept_words(plan)}; re-fixed after round
{last.plan.after_round}, the last, it planned {last.plan.planned_s / 60:.0f} of the
{last.plan.seconds / 60:.0f} minutes left and kept {last.plan.kept}.
{decides}
[Its arithmetic, each re-fix, and all it should decide](plan.md).
"""


def plan_page(derived, charts):
    """plan.md: the plan's arithmetic, what it gives each build and question."""
    view = derived.plan
    if view is None:
        return ""  # a record whose attempts were not judged has no plan, and no page
    plan = view.plan
    if view.followed:
        source = ("This run followed the plan below, fixed after its warm-up from what each "
                  "binary's warm-up attempt took" + (
                      ", and re-fixed after each counted round (below)."
                      if view.refixes else "."))
    else:
        source = ("This run was measured before runs were planned. The plan below is what "
                  "its own costs (each binary's attempts, their median) and clean shares give "
                  f"within the {view.minutes:.0f} minutes its rounds took.")
    chances = ("each line's share of clean attempts in this run"
               if view.measured else
               "a·exp(−λ·d) for a line of d seconds, with a and λ set in the policy "
               "from earlier runs")
    return f"""# The plan of the rounds

{source}
Its chance that a line runs clean in one attempt is {chances}.
A binary whose lines are asked for runs again in its round, up to {plan.repeats}
times, until they are clean.
A step's line wants that many rounds in which both builds' line ran clean (pairs).
A loop line of a build that runs every layout wants that many clean figures in each
layout, enough for its layout effects' 95% intervals to reach the goal at the planned
spread.
Each build runs in rounds 1 to the most its questions ask, so that a step's two builds
share their rounds.
Where that does not fit the time, the line whose giving way saves most time gives way,
until it fits; the time left runs every build in further rounds without repeats.

The plan takes {plan.planned_s / 60:.0f} of its {plan.seconds / 60:.0f} minutes in
{plan.planned_rounds} rounds, and leaves {plan.rest_rounds} further rounds of every build.

{binary_rows(plan)}

{asked_rows(view)}
{expected_words(view.expected)}{refix_words(view)}"""
