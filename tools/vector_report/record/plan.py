"""The plan of a full run's rounds, fixed before its first counted round:
the questions the run asks, the clean figures each needs, and how many
rounds each build runs so that its questions get them within the hour; the
questions that give way where the hour cannot give them all; and, from a
record's own figures, what such a plan should decide.

The arithmetic, for each binary (a build's program):
- an attempt costs what its warm-up attempt took, each of its layouts run
  in a round once;
- a line of d seconds runs clean in an attempt with chance p = a·exp(−λd)
  (policy.Measuring's clean_at_zero and disturbed_per_s, fitted to the
  records: a 0.49–0.87, λ 0.04–0.07 a second), or, planned from a record,
  with the share of its attempts that ran clean;
- a binary whose lines are asked for runs again in its round until they
  are clean, up to k = 1 + the repeats a round allows: an asked line then
  has a clean figure in a round with chance 1 − (1 − p)^k, and the round
  costs the attempts that takes, E = Σ_{j<k} P(an asked line still
  disturbed after j attempts);
- a step's line needs `pairs_wanted` rounds in which both builds' line is
  clean: at the product of the two chances, that many over it rounds;
- a loop line of a build that runs every layout needs, in each layout, the
  clean figures n that bring its layout effect's 95% interval within the
  goal (±5%) at the planned spread σ of the additive fit: the least n with
  t(0.975, (n−1)(L−1))·σ·√((L−1)/(L·n)) ≤ log(1 + goal), over its chance
  per round.
A build runs in rounds 1 to the most its questions ask (at least
least_rounds), so that a step's two builds share their rounds. Where those
rounds do not fit the time, the question whose giving way saves most time
gives way, until they do (the deadline rule); the time left over runs
every build in further rounds, without repeats (the rest).

A plan is fixed again after each counted round (re-fixed, from the run's
own costs and clean shares so far: learned): each question counts the
clean figures it already has (`had`), and rounds are planned only for what
it still lacks, in the time left; a question given way before may come
back where the time now holds it. Its rounds are still counted from the
run's first round, so that the run follows a re-fixed plan as it follows
the first."""
from dataclasses import dataclass, replace
from math import ceil, exp, log, prod, sqrt
from statistics import fmean, median, stdev

import numpy as np
from scipy import stats

from ..base.configurations import ALIGNED, EVERY_LAYOUT, WARM_UP_ROUNDS
from ..base.statistics import LEAST_VALUES, t_quantile
from ..base.timed_lines import of

STEP, LAYOUTS = "step", "layouts"
# Where the chances of a clean attempt came from: the policy's curve, a
# record's shares of clean attempts, or the run so far (learned).
EXPECTED, MEASURED, LEARNED = "expected", "measured", "learned"


@dataclass(frozen=True)
class Binary:
    """A build's program as the plan sees it: an attempt's cost, its layouts
    run a round, and each line's seconds and chance of a clean attempt."""
    configuration: str
    program: str
    attempt_s: float
    layouts: int
    line_s: tuple
    clean: tuple
    rounds: int = 0       # what the plan gives it: its rounds before the rest,
    round_s: float = 0.0  # and the seconds a round of it takes, repeats included

    @property
    def key(self):
        return self.configuration, self.program


@dataclass(frozen=True)
class Question:
    """What a run asks of one line: a step's paired rounds (configurations:
    the build and the one below) or a build's layout effects (one build);
    the clean figures it wants (pairs, or figures per layout), a round's
    chance of giving one, the rounds that give them, and whether it is kept."""
    kind: str
    configurations: tuple
    program: str
    place: int
    wanted: int
    chance: float = 0.0
    rounds: int = 0
    kept: bool = True
    rest_chance: float = 0.0  # a round's chance without repeats (the rest)
    had: int = 0              # the clean figures it had when the plan was fixed

    @property
    def key(self):
        return self.kind, self.configurations, self.program, self.place

    @property
    def short(self):
        """The clean figures it still lacked when the plan was fixed."""
        return max(0, self.wanted - self.had)


@dataclass(frozen=True)
class Plan:
    """The binaries with the rounds each runs (counted from the run's first
    round) and what a round of it costs, the questions (given way ones too),
    the seconds given and those the rounds ahead of it take, the further
    rounds of every build the rest gives, the floors' cost a round, where
    the chances came from, the repeats a round allows, and the counted
    rounds already run when it was fixed (0: after the warm-up)."""
    seconds: float
    binaries: tuple[Binary, ...]
    questions: tuple[Question, ...]
    planned_s: float
    rest_rounds: int
    floors_s: float
    chances: str
    repeats: int
    after_round: int = 0

    @property
    def rounds(self):
        """{(configuration, program): its planned rounds}."""
        return {binary.key: binary.rounds for binary in self.binaries}

    @property
    def kept(self):
        """How many of its lines the plan keeps."""
        return sum(question.kept for question in self.questions)

    @property
    def planned_rounds(self):
        return max((binary.rounds for binary in self.binaries), default=0)

    @property
    def total_rounds(self):
        return self.planned_rounds + self.rest_rounds

    def in_rest(self, round_number):
        """Whether a counted round (numbered from WARM_UP_ROUNDS) is one of
        the rest's, which every binary runs in, without repeats."""
        return round_number - WARM_UP_ROUNDS + 1 > self.planned_rounds

    def runs_in(self, key, round_number):
        """Whether a binary runs in a counted round by the plan: in its
        planned rounds, then in the rest."""
        return (self.in_rest(round_number)
                or round_number - WARM_UP_ROUNDS + 1 <= self.rounds.get(key, 0))


def clean_chance(seconds, rules):
    """A line's expected chance of a clean attempt (see the module's note)."""
    return rules.clean_at_zero * exp(-rules.disturbed_per_s * seconds)


def round_chance(p, attempts):
    return 1 - (1 - p) ** attempts


def attempts_per_round(chances, tries):
    """The attempts a round of one layout takes where the lines of these
    chances are asked for, up to tries: one, and one more for each j < tries
    after which some asked line is still disturbed."""
    if not chances:
        return 1.0
    return sum(1 - prod(round_chance(p, j) for p in chances) for j in range(tries))


def figures_per_layout(layouts, spread, goal):
    """The clean figures per layout that bring a layout effect's 95%
    interval within the goal (a share) at the additive fit's spread."""
    for n in range(LEAST_VALUES, 1000):
        freedom = (n - 1) * (layouts - 1)
        if t_quantile(0.975, freedom) * spread * sqrt((layouts - 1) / (layouts * n)) \
                <= log(1 + goal):
            return n
    return None


def questions_of(binaries, steps, rules, goal_share):
    """The questions a run of these binaries asks: each step's lines both
    builds time, and each every-layout build's loop lines' layout effects."""
    found = {binary.key: binary for binary in binaries}
    asked = []
    for configuration, below, _ in steps:
        for program in ("vecdemo", "loopbench"):
            if (configuration, program) in found and (below, program) in found:
                asked += [Question(STEP, (configuration, below), program, place,
                                   rules.pairs_wanted)
                          for place in range(len(found[(configuration, program)].clean))]
    for binary in binaries:
        if binary.configuration in EVERY_LAYOUT and binary.program == "loopbench" \
                and binary.layouts >= 2:
            wanted = figures_per_layout(binary.layouts, rules.planned_spread, goal_share)
            asked += [Question(LAYOUTS, (binary.configuration,), binary.program, place, wanted)
                      for place in range(len(binary.clean))
                      if of(binary.program, place).kind == "loop"]
    return asked


def arithmetic(binaries, questions, tries, floors_s, least_rounds, done=0):
    """For the kept questions: each one's chance and rounds (the done ones
    and those that give it what it still lacks), each binary's rounds and a
    round's cost, and the time of the rounds ahead. A line a kept question
    asks for has its repeats in a round's chance; only the lines still short
    cost repeats ahead."""
    found = {binary.key: binary for binary in binaries}
    asked = {key: set() for key in found}
    short = {key: set() for key in found}
    for question in questions:
        if question.kept:
            for name in question.configurations:
                asked[(name, question.program)].add(question.place)
                if question.short:
                    short[(name, question.program)].add(question.place)

    def chance(name, program, place, per_layout=False, repeats=True):
        binary = found[(name, program)]
        attempts = tries if repeats and place in asked[(name, program)] else 1
        layouts = 1 if per_layout else binary.layouts
        return round_chance(binary.clean[place], attempts * layouts)

    priced = []
    for question in questions:
        p, rest = (prod(chance(name, question.program, question.place, question.kind == LAYOUTS,
                               repeats) for name in question.configurations)
                   for repeats in (True, False))
        ahead = 0 if not question.short else ceil(question.short / p) if p > 0 else 10**6
        priced.append(replace(question, chance=p, rest_chance=rest, rounds=done + ahead))
    rounds, round_s = {}, {}
    for key, binary in found.items():
        rounds[key] = max([least_rounds, done] + [q.rounds for q in priced if q.kept and q.program
                                                  == key[1] and key[0] in q.configurations])
        chances = [binary.clean[place] for place in sorted(short[key])]
        round_s[key] = binary.layouts * binary.attempt_s * attempts_per_round(chances, tries)
    return priced, rounds, round_s, ahead_s(rounds, round_s, floors_s, done)


def ahead_s(rounds, round_s, floors_s, done):
    """The seconds of the rounds after the done ones, the floors' included."""
    return sum((rounds[key] - done) * round_s[key] for key in rounds) + floors_s * (
        max(rounds.values(), default=done) - done)


def saved(n, priced, binaries, rounds, round_s, tries, floors_s, least_rounds, done=0):
    """The seconds that giving way to question n saves: its builds' rounds
    fall to what their other kept questions ask, and their repeats to the
    lines those still lack (no other question's chance moves: a line another
    kept question asks for stays asked)."""
    question, found = priced[n], {binary.key: binary for binary in binaries}
    moved = dict(rounds)
    saving = 0.0
    for name in question.configurations:
        key = (name, question.program)
        others = [q for m, q in enumerate(priced) if m != n and q.kept
                  and q.program == key[1] and name in q.configurations]
        moved[key] = max([least_rounds, done] + [q.rounds for q in others])
        binary = found[key]
        chances = [binary.clean[place] for place in sorted({q.place for q in others if q.short})]
        now = binary.layouts * binary.attempt_s * attempts_per_round(chances, tries)
        saving += (rounds[key] - done) * round_s[key] - (moved[key] - done) * now
    return saving + floors_s * (max(rounds.values()) - max(moved.values()))


def plan(binaries, steps, seconds, measuring, goal_share, floors_s=0.0, chances=EXPECTED,
         had=None, done=0):
    """The plan for these binaries within seconds (see the module's note);
    re-fixed after `done` counted rounds, with the clean figures each
    question had by then (had: {Question.key: figures})."""
    tries = 1 + measuring.repeats_per_round
    questions = [replace(question, had=(had or {}).get(question.key, 0))
                 for question in questions_of(binaries, steps, measuring, goal_share)]
    least = measuring.least_rounds
    while True:
        priced, rounds, round_s, total = arithmetic(binaries, questions, tries, floors_s, least,
                                                    done)
        short = [n for n, question in enumerate(priced) if question.kept and question.short]
        if total <= seconds or not short:
            break
        saving = {n: (saved(n, priced, binaries, rounds, round_s, tries, floors_s, least, done),
                      priced[n].rounds) for n in short}
        n = max(short, key=lambda m: saving[m])  # the line whose giving way saves most
        questions = [replace(q, kept=False) if m == n else q for m, q in enumerate(priced)]
    if total > seconds:  # not even least_rounds of every build fit: as many as do
        full = sum(round_s.values()) + floors_s
        most = done + max(1, int(seconds // full))
        rounds = {key: min(count, most) for key, count in rounds.items()}
        total = ahead_s(rounds, round_s, floors_s, done)
    full_s = sum(b.layouts * b.attempt_s for b in binaries) + floors_s
    rest = max(0, int((seconds - total) // full_s)) if full_s > 0 else 0
    return Plan(seconds=seconds, questions=tuple(priced),
                binaries=tuple(replace(binary, rounds=rounds[binary.key],
                                       round_s=round_s[binary.key]) for binary in binaries),
                planned_s=total, rest_rounds=rest, floors_s=floors_s, chances=chances,
                repeats=measuring.repeats_per_round, after_round=done)


def binaries_from(attempts, labels, layouts_a_round, rules=None, clean=None):
    """The plan's binaries from attempts: each one's cost the median of its
    attempts' seconds, its lines' seconds their medians; their chances
    expected from the policy (rules: policy.Measuring), or measured (clean:
    {(configuration, program): per line the share of clean attempts})."""
    grouped = {}
    for attempt in attempts:
        if not attempt["failed"]:
            grouped.setdefault((attempt["configuration"], attempt["program"]), []).append(attempt)
    found = []
    for (name, program), runs in sorted(grouped.items()):
        lines = len(labels.get(program, ()))
        line_s = tuple(median(run["ms"][place] for run in runs if run["ms"][place] is not None)
                       / 1000 if any(run["ms"][place] is not None for run in runs) else 0.0
                       for place in range(lines))
        chances = (tuple(clean[(name, program)]) if clean is not None else
                   tuple(clean_chance(s, rules) for s in line_s))
        found.append(Binary(configuration=name, program=program,
                            attempt_s=median(run["seconds"] for run in runs),
                            layouts=layouts_a_round(name, program), line_s=line_s,
                            clean=chances))
    return found


def learned(binaries, counts, weight):
    """The binaries with their lines' chances learned from the run so far
    (counts: {(configuration, program): per line (clean attempts, judged
    attempts)}). The hour's curve: the binaries' own chances (the policy's)
    shifted in their odds by one amount for every line, until over the
    judged attempts they give as many clean ones as the run had (held half
    an attempt inside none and all, so that a calm hour stays finite). The
    host's state is the hour's, so one round of every line teaches it; a
    line's own share, from its few attempts, is drawn toward that curve by
    `weight` attempts' worth. A line not judged yet takes the hour's curve;
    where nothing was judged, the binaries are as given."""
    judged = [(chance, clean, tried) for binary in binaries
              for chance, (clean, tried) in zip(binary.clean, counts.get(binary.key, ()))
              if tried]
    total = sum(n for _, _, n in judged)
    if not total:
        return list(binaries)
    wanted = min(max(sum(c for _, c, _ in judged), 0.5), total - 0.5)

    def odds(chance):
        chance = min(max(chance, 1e-9), 1 - 1e-9)
        return log(chance / (1 - chance))

    def hour(chance, shift):
        return 1 / (1 + exp(-(odds(chance) + shift)))
    low, high = -30.0, 30.0
    for _ in range(60):  # the clean attempts it gives grow with the shift
        shift = (low + high) / 2
        if sum(n * hour(chance, shift) for chance, _, n in judged) < wanted:
            low = shift
        else:
            high = shift
    shift = (low + high) / 2
    found = []
    for binary in binaries:
        lines = counts.get(binary.key) or [(0, 0)] * len(binary.clean)
        found.append(replace(binary, clean=tuple(
            (clean + weight * hour(chance, shift)) / (judged_here + weight)
            for chance, (clean, judged_here) in zip(binary.clean, lines))))
    return found


# What a plan should decide, drawn from a record's own figures.

@dataclass(frozen=True)
class Expected:
    """The counts a run that follows the plan should reach, each as its
    median and 10th–90th percentiles over the draws, and of how many."""
    steps_decided: tuple
    steps: int
    large_decided: tuple   # of the step lines beyond ×1.2 or below ×0.83
    large: int
    layouts_within: tuple  # loop lines whose every layout effect lies within the goal
    layout_lines: int
    control_decided: tuple  # aligned loop lines whose plain build's layouts differ
    control_lines: int
    draws: int


def spread_of(values):
    return (np.percentile(values, 50), np.percentile(values, 10), np.percentile(values, 90))


def holm_kept(p_values, alpha):
    """Holm's procedure on draws at once: p_values (draws × family), each
    row a family; which stay significant."""
    order = np.argsort(p_values, axis=1)
    ordered = np.take_along_axis(p_values, order, axis=1)
    family = p_values.shape[1]
    passes = np.cumprod(ordered <= alpha / (family - np.arange(family)), axis=1).astype(bool)
    kept = np.zeros_like(passes)
    np.put_along_axis(kept, order, passes, axis=1)
    return kept


def units_drawn(question, plan, cycle, generator, draws):
    """The units a step question's line has at the end of a run that
    follows the plan, drawn: the pairs it had when the plan was fixed, and
    each round after, planned (at its chance with repeats) or of the rest
    (without), clean with its chance; where a side runs one layout a round,
    in turn over cycle layouts, rounds that repeat a layout pair are one
    unit, so the units are the distinct layouts among the clean rounds."""
    planned = min(plan.rounds[(name, question.program)] for name in question.configurations)
    done = plan.after_round
    # the rounds to come in which its builds run: its own planned ones, then the rest's
    rounds = [(r, question.chance) for r in range(done, planned)]
    rounds += [(plan.planned_rounds + r, question.rest_chance) for r in range(plan.rest_rounds)
               if plan.planned_rounds + r >= done]
    chances = np.array([chance for _, chance in rounds])
    clean = generator.random((draws, len(rounds))) < chances
    if not cycle:
        return question.had + clean.sum(axis=1)
    # the pairs had so far are the first layouts of the cycle; the rounds to
    # come go on from where the run is
    seen = np.zeros((draws, cycle), dtype=bool)
    seen[:, :min(question.had, cycle)] = True
    for column, (number, _) in enumerate(rounds):
        seen[:, number % cycle] |= clean[:, column]
    return seen.sum(axis=1)


def expected(plan, step_designs, layout_spreads, rules, goal_share, draws=400, seed=0):
    """Draws of a run that follows the plan. Each step question's units are
    drawn (units_drawn), their means normal about the record's with the
    spread of its units, the every-layout effects' term as the record's
    (step_designs: {(configuration, below, program, place): (unit means,
    effects, cycle)}); the interval is t over the units with Welch and
    Satterthwaite's degrees of freedom, and a line is decided where it lies
    wholly beyond the bound (faster or slower, with Holm's correction over
    the step's lines on the p that it does) or wholly within it (the same).
    Each layout question's fewest figures in a layout binomial, its
    intervals at the record's residual spread (layout_spreads:
    {(configuration, place): (spread, layouts, effects, the F test's p)});
    and the control on each aligned loop line whose plain build's layouts
    reach past the bound: "removes" where every aligned layout's effect, as
    the record found it, lies with its interval within the bound, "keeps"
    where one lies with its interval, corrected for the layouts, outside
    it. The steps' lines the record has no three units of count as
    undecided."""
    generator = np.random.default_rng(seed)
    by_step = {}
    for question in plan.questions:
        key = (*question.configurations, question.program, question.place)
        if question.kind == STEP and len(step_designs.get(key, ((),))[0]) >= LEAST_VALUES:
            by_step.setdefault(question.configurations, []).append((question, step_designs[key]))
    decided, large_decided = np.zeros(draws), np.zeros(draws)
    low, high = (log(bound) for bound in rules.equivalence)
    large = 0
    for family in by_step.values():
        means, errors, freedoms, big = [], [], [], []
        for question, (units, effects, cycle) in family:
            k = units_drawn(question, plan, cycle, generator, draws)
            enough = k >= LEAST_VALUES
            k = np.maximum(k, 2)
            mean, spread = fmean(units), max(stdev(units), 0.005)
            every = np.var(effects, ddof=1) / len(effects) if len(effects) >= 2 else 0.0
            drawn = spread * np.sqrt(generator.chisquare(k - 1) / (k - 1))
            term = drawn ** 2 / k
            variance = term + every
            freedom = variance ** 2 / (term ** 2 / (k - 1) + (every ** 2 / (len(effects) - 1)
                                                              if every else 0.0))
            means.append(mean + np.sqrt(spread ** 2 / k + every) * generator.standard_normal(draws))
            errors.append(np.where(enough, np.sqrt(variance), np.inf))
            freedoms.append(freedom)
            big.append(abs(mean) > log(1.2))
        means, errors, freedoms = (np.array(found).T for found in (means, errors, freedoms))
        halves = stats.t.ppf(0.975, freedoms) * errors
        beyond = 2 * stats.t.sf((np.abs(means) - high) / errors, freedoms)
        stays = holm_kept(np.minimum(beyond, 1.0), rules.alpha) & (
            (means + halves < low) | (means - halves > high))
        same = (means - halves >= low) & (means + halves <= high)
        decided += (stays | same).sum(axis=1)
        large_decided += (stays & np.array(big)).sum(axis=1)
        large += sum(big)
    within, control, control_lines = np.zeros(draws), np.zeros(draws), 0
    loop_lines = {}
    for name, _ in layout_spreads:
        loop_lines[name] = loop_lines.get(name, 0) + 1
    for question in plan.questions:
        found = layout_spreads.get((question.configurations[0], question.place))
        if question.kind != LAYOUTS or not found:
            continue
        spread, layouts, effects, _ = found
        key = (question.configurations[0], question.program)
        fewest = (generator.binomial(plan.rounds[key], question.chance, (draws, layouts))
                  + generator.binomial(plan.rest_rounds, question.rest_chance,
                                       (draws, layouts))).min(axis=1)
        enough = fewest >= LEAST_VALUES
        fewest = np.maximum(fewest, 2)
        half = stats.t.ppf(0.975, (fewest - 1) * (layouts - 1)) * spread * np.sqrt(
            (layouts - 1) / (layouts * fewest))
        within += enough & (np.exp(half) - 1 <= goal_share)
        plain = ALIGNED.get(question.configurations[0])
        tested = layout_spreads.get((plain, question.place))
        if plain and tested and any(not low <= effect <= high for effect in tested[2]):
            control_lines += 1
            wide = stats.t.ppf(1 - rules.alpha / (2 * layouts),
                               (fewest - 1) * (layouts - 1)) * spread * np.sqrt(
                (layouts - 1) / (layouts * fewest))
            effects = np.array(effects)
            removes = ((effects[None, :] - half[:, None] >= low)
                       & (effects[None, :] + half[:, None] <= high)).all(axis=1)
            keeps = ((effects[None, :] - wide[:, None] > high)
                     | (effects[None, :] + wide[:, None] < low)).any(axis=1)
            control += enough & (removes | keeps)
    return Expected(steps_decided=spread_of(decided),
                    steps=sum(question.kind == STEP for question in plan.questions),
                    large_decided=spread_of(large_decided), large=large,
                    layouts_within=spread_of(within),
                    layout_lines=sum(1 for q in plan.questions if q.kind == LAYOUTS and
                                     (q.configurations[0], q.place) in layout_spreads),
                    control_decided=spread_of(control), control_lines=control_lines,
                    draws=draws)
