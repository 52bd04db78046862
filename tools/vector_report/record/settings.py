"""How a run's attempts ran, as values: the cores, the brackets, the rules
it was measured by and judged by live, the deadline and the rounds it cut,
the plan as fixed and each re-fix of it (an earlier version's second
stage's plan), the calibration and the lesson's pair. The
writers word these values; a record of an earlier version that held a
sentence in their place keeps it as given, in `given`, and the writers
print it as it stands."""
from dataclasses import dataclass, field, fields
from typing import Mapping, Optional

from .plan import Binary, Plan, Question
from ..base.policy import HostRules, Measuring
from ..base.schema import frozen

# The reasons a second stage's plan asks for the rounds it does.
FEW_FULL_ROUNDS = "fewer full rounds than a second stage follows"
NO_GOAL_LINE = "no goal line ran"
NO_INTERVAL = "a goal line had no layout interval"
WIDEST = "the widest layout interval"     # how plans were made before the robust spread
DRAWN = "designs drawn from the goal lines' layout effects"
# An earlier version's plan, whose why is kept as a sentence (Settings.given).
AS_GIVEN = "as given"
# What capped the rounds a plan asked for.
DEADLINE, FACTOR = "the deadline", "the most times the full rounds"


@dataclass(frozen=True)
class ExtraPlan:
    """The second stage's rounds, fixed once from the full rounds (goals.
    extra_rounds_needed, then within the measuring's caps): why it asked for
    them, the line that decided and what the cap left."""
    reason: str                    # one of the reasons above
    full_rounds: int
    asked: int                     # the rounds the plan asked for
    rounds: int = 0                # the rounds granted
    least_full_rounds: Optional[int] = None
    # WIDEST (before DRAWN): the widest layout interval, its build and line,
    # the rounds that would narrow it to the goal's share. DRAWN: the line
    # that needs most rounds in designs drawn from its layouts' effects, the
    # rounds in all (None: not within most_rounds), at the chance of draws
    widest: Optional[float] = None
    configuration: Optional[str] = None
    place: Optional[int] = None
    total_rounds: Optional[int] = None
    goal_share: Optional[float] = None
    # NO_INTERVAL: how many goal lines had none, and of the one with the
    # fewest, the rounds with every layout clean against those an interval needs
    lacking: Optional[int] = None
    complete_rounds: Optional[int] = None
    least_rounds: Optional[int] = None
    most_rounds: Optional[int] = None
    chance: Optional[float] = None
    draws: Optional[int] = None
    capped_by: Optional[str] = None  # DEADLINE or FACTOR, where a cap cut the ask
    most: Optional[int] = None       # the rounds the cap left
    most_factor: Optional[int] = None


@dataclass(frozen=True)
class LessonPair:
    """--lesson's two layouts of the featured build: the first loop line
    whose loop crosses a 64-byte line in one layout and not in another, read
    from the binaries (program None: none does, or nothing was read)."""
    program: Optional[str] = None
    place: Optional[int] = None
    crossing: Optional[int] = None
    within: Optional[int] = None
    layouts_read: int = 0            # 0: the binaries were not read


@dataclass(frozen=True)
class Settings:
    cores: tuple = ()
    brackets: Optional[str] = None
    measuring: Measuring = field(default_factory=Measuring)  # the rules it ran by
    judged_live: HostRules = field(default_factory=HostRules)  # the repeats' judge
    repeat_budget_s: Optional[float] = None  # a budget given in seconds; None: the share
    deadline_s: Optional[float] = None
    rounds_cut: Optional[int] = None
    extra: Optional[ExtraPlan] = None        # an earlier version's second stage, or None
    extra_cut: Optional[int] = None
    plan: Optional[Plan] = None              # the plan the rounds followed, as fixed, or None
    # the plan fixed again after each counted round, in order (none in a
    # record made before re-fixes, which followed its plan as fixed)
    refixes: tuple[Plan, ...] = ()
    blocks_cut: Optional[int] = None         # the plan's blocks the deadline cut
    calibration: tuple = ()    # the kernels' samples before the first round
    lesson_pair: Optional[LessonPair] = None
    given: Mapping[str, str] = field(default_factory=dict)  # an earlier version's sentences

    @property
    def extra_rounds(self):
        return self.extra.rounds if self.extra else 0


def known(kind, data):
    """A dataclass from a record's mapping, the fields this version no longer
    has left out (an earlier run's second stage's caps)."""
    names = {item.name for item in fields(kind)}
    return kind(**{name: value for name, value in data.items() if name in names})


def plan_from_json(data):
    return Plan(**dict(
        data, binaries=tuple(Binary(**dict(binary, line_s=tuple(binary["line_s"]),
                                           clean=tuple(binary["clean"])))
                             for binary in data["binaries"]),
        questions=tuple(Question(**dict(question,
                                        configurations=tuple(question["configurations"])))
                        for question in data["questions"])))


def settings_from_json(data):
    """Settings from the record's JSON of this version."""
    if data is None:
        return None
    values = dict(data)
    values["measuring"] = known(Measuring, data["measuring"])
    values["judged_live"] = HostRules(**data["judged_live"])
    values["extra"] = data["extra"] and ExtraPlan(**data["extra"])
    values["lesson_pair"] = data["lesson_pair"] and LessonPair(**data["lesson_pair"])
    values["plan"] = data.get("plan") and plan_from_json(data["plan"])
    values["refixes"] = tuple(plan_from_json(plan) for plan in data.get("refixes", ()))
    values.update(cores=tuple(data["cores"]), calibration=frozen(data["calibration"]),
                  given=frozen(data["given"]))
    return Settings(**values)


def settings_from_version_3(data):
    """Settings from a record of version 2 or 3, whose settings were a
    mapping with two sentences (the repeats' budget, why the second stage
    ran as it did), kept as given; its rules were the first policy's, but
    for the repeats a round, which it held."""
    if data is None:
        return None
    known = {item.name for item in fields(Measuring)}
    given = {name: data[name] for name in ("repeat_budget", "extra_why")
             if data.get(name) is not None}
    pair = data.get("lesson_pair")
    if pair and pair.get("why"):
        given["lesson_pair"] = pair["why"]
    extra = (ExtraPlan(reason=AS_GIVEN, full_rounds=0, asked=data["extra_rounds"],
                       rounds=data["extra_rounds"])
             if data.get("extra_why") is not None else None)
    return Settings(
        cores=tuple(data.get("cores", ())), brackets=data.get("brackets"),
        measuring=Measuring(**{name: data[name] for name in known & set(data)}),
        deadline_s=data.get("deadline_s"), rounds_cut=data.get("rounds_cut"),
        extra=extra, extra_cut=data.get("extra_cut"),
        calibration=frozen(data.get("calibration", ())),
        lesson_pair=pair and LessonPair(program=pair.get("program"), place=pair.get("place"),
                                        crossing=pair.get("crossing"),
                                        within=pair.get("within"),
                                        layouts_read=1 if pair.get("line") else 0),
        given=frozen(given))
