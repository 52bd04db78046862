"""Every rule the report measures and judges by, named once, in two kinds
kept apart:

- `Measuring`: what governs a run while it runs (its rounds and minutes,
  the repeats and their budget, the second stage's caps, the calibration).
  A run's use of them is a fact of that run: the record holds the values
  it ran with (record.Settings), and nothing later changes them.
- `Analysis`: what the analysis decides by (the interval's level, the
  bounds, floors and goals, the host's tolerances). `--from` applies them
  afresh to any record, and `Derived` carries the rules it was derived
  with, so that every writer words a rule from the record it prints.

`POLICY` holds today's values. A later change of a rule is a change here:
every record derived afterwards, earlier ones included, is judged by it
and its page names it."""
from dataclasses import dataclass, field
from math import sqrt
from typing import Optional


@dataclass(frozen=True)
class HostRules:
    """How a timed line's brackets and the guest's readings are judged
    (host.py). The measuring judges by them live, to repeat a disturbed
    binary; the analysis judges every attempt again by them."""
    # The host's first slow state seen here, as a multiple of the clean
    # time (×1, ×1.66, ×2, ×3); the fast state ends halfway to it in ratio.
    observed_step: float = 1.66
    least_tolerance: float = 1.05
    # The share of a kernel's spread the tolerance takes in: of a
    # calibration's samples, and of the fast state's brackets where the
    # record has no calibration.
    calibration_share: float = 0.95
    fast_state_share: float = 0.99
    # A line waited for a CPU too long past this share of its time, or
    # this floor; the guest's other cores were too busy past this many
    # cores' worth of work.
    run_delay_share: float = 0.01
    run_delay_floor_ms: float = 0.1
    others_busy_limit: float = 0.5
    # Below this share of clean lines the record is marked disturbed and
    # the README's lesson is not rewritten from it.
    clean_share_floor: float = 0.5
    # A disturbed line counts as slowed above this ratio to its clean median.
    slowed_above: float = 1.1
    # Whether the memory kernel judges the small array's lines too, or the
    # large array's alone (the chain judges every line). In the run of
    # 2026-12-24, 6-12% of the small loops' clean figures in the every-layout
    # builds ran about x2 slow, 93% of them with a memory bracket beyond its
    # tolerance and the chain within; memory copiers alone leave those loops
    # at x0.99, so there the kernel detects what slows them, not how.
    memory_judges_small_array: bool = True
    # Whether a line's brackets are judged against the host's speed of the
    # same part of the run: for each kernel, this share's quantile of the
    # brackets of the attempts that started within the window either side,
    # never above the fixed baseline times the fast state's cut; None: the
    # fixed baseline. A line is then set apart for what departs from the
    # attempts around it: an hour that sits in a slower state is the hour,
    # which pairs close in time cancel, while a spike or a neighbour's burst
    # within it, and any state past the cut, are still set apart. The median
    # (not a low quantile): in the run of 2027-01-02 the calibration caught
    # a fast moment and the hour's brackets ran x1.07-1.16 (chain) and
    # x1.08-1.35 (memory) of it, spread about x1.04 and x1.10 from their
    # median to their 90th percentile within two minutes, which a low
    # quantile with the calibration's tolerance judged disturbed (8.8% kept).
    # Beside the median of its minute, a large-array line ran x1.00 where its
    # memory bracket was within x1.05 of it, x1.07-1.11 where it was x1.10
    # or more: the memory kernel still sees what slows those lines.
    baseline_window_s: Optional[float] = 60
    baseline_share: float = 0.5

    @property
    def fast_state_cut(self):
        return sqrt(self.observed_step)


@dataclass(frozen=True)
class Analysis:
    """The rules the analysis decides by; `Derived.policy` holds the ones a
    record was derived with."""
    confidence: float = 0.95          # every interval's level; alpha is what is left
    # The reach of a verdict without a difference: the smallest ratio its
    # design tells from 1 this share of the time, over this many draws.
    reach_chance: float = 0.9
    reach_draws: int = 400
    null_draws: int = 400             # designs without a layout effect, per line
    # designs made as a step line's ran, per line: its coverage's standard
    # error is then 0.3 points, so that 84 lines at 95% all read above 93%
    step_draws: int = 4000
    # Whether the layout analysis keeps every clean figure: rounds that lost
    # some layouts' figures stay, fitted additively (round + layout); else
    # only the rounds with a figure in every layout.
    every_figure: bool = True
    # One bound, b, decides every ratio: faster or slower where its
    # interval lies wholly beyond ×1/b or ×b, the same where it lies wholly
    # within them (even where it excludes 1), undecided where it reaches
    # across one; the aligned control removes a layout effect where every
    # layout's interval lies within them. ±5%: two full runs of one
    # processor put their step ratios within 1.4–2.0% of each other (the
    # median) and 4.4–6.1% (the 90th percentile), so that a word that
    # holds within the bound holds from run to run (until 2027-01-03
    # ×0.91–×1.10, with faster or slower wherever the interval excluded 1).
    # Below the least chance of passing without any effect the control's
    # design decides nothing.
    equivalence: tuple = (1 / 1.05, 1.05)
    least_pass_without_effect: float = 0.5
    # Where the layouts' nominal intervals hold the truth less often than
    # this, the level they reach is published instead; the coverage is
    # checked in designs without any layout effect, or where
    # coverage_planted with the observed effects planted (and its standard
    # error over the null draws stated).
    least_coverage: float = 0.93
    coverage_planted: bool = True
    # An interval wider than this share of its median cannot tell
    # differences under about half of it; the page names the widest few.
    wide_interval: float = 0.2
    wide_shown: int = 5
    # Two runs' figures agree within near or far of each other (a ratio
    # either way); rows further apart than far are set out one by one.
    near: float = 1.05
    far: float = 1.10
    # A full run's goals, set before it: the goal builds' loop lines; each
    # layout interval's farther end within goal_share of its effect (as a
    # share of the effect where goal_share_of_effect, else on the ratio's
    # own scale), or within one tick (goal_tick_ms) where the line's figure
    # is under goal_tick_below_ms (None: no such rule); or narrowed to
    # narrowing of the earlier run's (None: no such second way).
    goal_builds: tuple = ("release", "o3", "release-aligned", "o3-aligned")
    goal_share: float = 0.05
    goal_share_of_effect: bool = True
    goal_tick_below_ms: Optional[float] = 20
    goal_tick_ms: float = 1.0
    narrowing: Optional[float] = None
    # The day these goals and rules were fixed: a record dated before it
    # was not planned to them, only judged by them.
    fixed_on: str = "2026-12-25"
    host: HostRules = field(default_factory=HostRules)

    @property
    def alpha(self):
        return 1 - self.confidence


@dataclass(frozen=True)
class Measuring:
    """The rules a run is measured by; record.Settings holds those it ran with."""
    # A full run's rounds follow its plan, at most this many; its Google
    # Benchmark cross-check runs this many repetitions of each case.
    most_rounds: int = 40
    cross_check_repetitions: int = 10
    # A full run ends, its pages written, within this many minutes of its
    # start: the builds, the counters and the cross-check first, then the
    # rounds, which end writing_s before it (a full record derives and draws
    # in about 30 s here). Until 2027-01-02 the rounds ended at 58 minutes and
    # the counters followed them: that run took 61.
    default_minutes: float = 60
    writing_s: float = 90
    # Repeats of a binary whose attempt had disturbed lines: at most this
    # many in a round, and over the run at most this share of the time the
    # scheduled attempts have taken so far, at least the least budget (so
    # that a short run can repeat too).
    repeats_per_round: int = 3
    repeat_budget_share: float = 0.25
    least_repeat_budget_s: float = 60
    # The plan of a full run's rounds (plan.py), fixed before its first
    # counted round: a line of d seconds runs clean in an attempt with
    # chance clean_at_zero * exp(-disturbed_per_s * d) (fitted to the runs
    # of 2026-12-25, 2027-01-02 and 2026-12-24's afternoon: 0.49-0.87 and
    # 0.040-0.071 a second; the worst of them); a step's line wants
    # pairs_wanted rounds in which both builds' line ran clean (with 6, a
    # step of 10 lines decides a x1.10 effect at a paired spread of 5%
    # where 3 decide only x1.33); a layout effect's interval is planned at
    # the additive fit's residual spread planned_spread (2.1-7.6% on the
    # run of 2026-12-25's aligned lines); every build runs at least
    # least_rounds; the builds that run every layout run vecdemo in
    # vecdemo_layouts of them a round (their layouts move it by nothing
    # measurable: p 0.16-0.97).
    clean_at_zero: float = 0.65
    disturbed_per_s: float = 0.040
    # After each counted round the plan is fixed again from the run so far
    # (plan.learned): the curve above shifted in its odds to the hour's
    # clean attempts, and each line's own share drawn toward it by this many
    # attempts' worth. On the full runs of 2026-12-24 (two), 2026-12-25 and
    # 2027-01-03, judged today, the hour's curve after one round foretold
    # the later rounds' clean attempts far better than the curve above (log
    # loss 0.19 against 0.47 on 2027-01-03; 0.23 against 0.47, 0.44 against
    # 0.52, 0.70 against 0.72 on the others), and a line's own share helped
    # only from some 16 attempts on (weights of 0.5 to 1e6 tried: 16 within
    # 0.015 of the best on each run, after 1, 2 and 4 rounds).
    line_weight: float = 16
    pairs_wanted: int = 6
    planned_spread: float = 0.05
    least_rounds: int = 3
    vecdemo_layouts: int = 2
    calibration_samples: int = 100
    floor_repetitions: int = 3        # the Google Benchmark floors' short repetitions a round


@dataclass(frozen=True)
class Policy:
    measuring: Measuring = field(default_factory=Measuring)
    analysis: Analysis = field(default_factory=Analysis)


POLICY = Policy()
