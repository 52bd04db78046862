"""The plan of the rounds: its arithmetic, what it gives each build and
question, and what a run that follows it should decide."""
from ..cells import table


def span(low, high, form="{:.0f}"):
    return form.format(low) if form.format(low) == form.format(high) else \
        f"{form.format(low)}–{form.format(high)}"


def asked_rows(view):
    rows = []
    for asked in view.asked:
        what = (f"`{asked.configurations[0]}` over `{asked.configurations[1]}`"
                if asked.step else f"`{asked.configurations[0]}`, layout effects")
        wants = (f"{asked.wanted} pairs" if asked.step
                 else f"{asked.wanted} a layout")
        rows.append([what, asked.program, wants, span(*asked.chance, "{:.2f}"),
                     span(*asked.rounds), str(asked.kept), str(asked.given_way)])
    return table(["question", "program", "clean figures wanted", "a round's chance of one",
                  "rounds that give them", "lines kept", "lines given way"], rows, "--:::::")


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


def plan_section(derived, charts):
    """The plan in short, on report.md: what it gives and what it should decide."""
    view = derived.plan
    if view is None:
        return ""
    plan, expected = view.plan, view.expected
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


def plan_page(derived, charts):
    """plan.md: the plan's arithmetic, what it gives each build and question."""
    view = derived.plan
    if view is None:
        return ""  # a record whose attempts were not judged has no plan, and no page
    plan = view.plan
    if view.followed:
        source = ("This run followed the plan below, fixed after its warm-up from what each "
                  "binary's warm-up attempt took.")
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
{expected_words(view.expected)}"""
