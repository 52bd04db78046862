"""What analysis derives from one record, as frozen typed values: `Derived`
and its parts. The writers (report.md, the README's block and the handout,
the charts, measurements.json) read these fields and only format them; each
field is made in one place, named in its comment ("made by").

A field marked `optional()` is left out of measurements.json where it is
None: those are the keys that the file has always held only where they
apply (a test's p-value, a line's clusters)."""
from dataclasses import dataclass, field
from typing import Mapping, Optional, Union

from .verdicts import Verdict

OMIT = {"omit": True}


def optional():
    return field(default=None, metadata=OMIT)


def key(name):
    """A field whose key in measurements.json is another word (a keyword of
    Python's, such as "from")."""
    return field(metadata={"key": name})


@dataclass(frozen=True)
class Cluster:
    share: float
    median: float


@dataclass(frozen=True)
class Summary:
    """A line's median [interval] over its units (statistics.summary)."""
    ms: tuple
    median: float
    ci95: Optional[tuple]
    clusters: Optional[tuple[Cluster, ...]] = optional()
    pooled_runs: Optional["Summary"] = optional()  # over every run, where a round held several


@dataclass(frozen=True)
class FloorSummary:
    """A floor's ns per element over the counted rounds (crosscheck.floors)."""
    rounds: tuple
    ms: tuple
    median: float
    ci95: Optional[tuple]
    clusters: Optional[tuple[Cluster, ...]] = optional()


@dataclass(frozen=True)
class Reach:
    """The smallest ratios, below and above 1, that a verdict's design could
    have told from 1 in `chance` of `draws` designs drawn from its own
    ratios, at the threshold of its family (statistics.reach); None: no
    ratio at all."""
    faster: Optional[float]
    slower: Optional[float]
    chance: float
    draws: int
    threshold: float


@dataclass(frozen=True)
class Ratio:
    """A paired ratio (statistics.paired_ratio); holm_verdict and family once
    Holm's correction has been made within its family (statistics.correct)."""
    FAMILY_NOUN = "comparisons"  # what its Holm family counts, in words
    median: float
    ci95: Optional[tuple]
    verdict: Verdict
    pairs: int
    dropped_pairs: int
    p_value: float
    difference: float
    holm_verdict: Optional[Verdict] = optional()
    family: Optional[int] = optional()
    ratios: Optional[tuple] = optional()  # the paired ratios it is made of
    reach: Optional[Reach] = optional()   # where no difference was told

    @property
    def said(self):
        """The verdict shown: after the correction where one was made."""
        return self.holm_verdict or self.verdict

    @property
    def cited(self):
        return self


@dataclass(frozen=True)
class LayoutRatio(Ratio):
    """A comparison's ratio within one layout."""
    code_offset: int = 0


@dataclass(frozen=True)
class Test:
    """Friedman's test of the layouts (blocks.layout_test): where it could
    not be made, verdict says why, with the layouts or rounds it had and needs."""
    FAMILY_NOUN = "tests"  # what its Holm family counts, in words
    method: str
    statistic: Optional[float] = optional()
    p_value: Optional[float] = optional()
    verdict: Optional[Verdict] = optional()
    have: Optional[int] = optional()
    need: Optional[int] = optional()
    holm_verdict: Optional[Verdict] = optional()
    family: Optional[int] = optional()


@dataclass(frozen=True)
class AcrossLayouts:
    """A comparison with the layout as the unit (analysis.across_layouts)."""
    FAMILY_NOUN = "comparisons"  # what its Holm family counts, in words
    unit: str
    n: int
    pairs: int
    median: float
    ci95: Optional[tuple]
    verdict: Verdict
    p_value: float
    layouts: tuple[LayoutRatio, ...]
    layout_test: Test
    holm_verdict: Optional[Verdict] = optional()
    family: Optional[int] = optional()
    ratios: Optional[tuple] = optional()  # the layouts' medians
    reach: Optional[Reach] = optional()

    @property
    def said(self):
        return self.holm_verdict or self.verdict


@dataclass(frozen=True)
class EveryLayout:
    """A comparison in a build that ran every layout every round: over all
    runs, and with the layout as the unit, which its verdict cites."""
    pooled_runs: Ratio
    across_layouts: AcrossLayouts

    @property
    def cited(self):
        return self.across_layouts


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


@dataclass(frozen=True)
class Tally:
    """A step's ratios on some lines: their range and verdicts after Holm."""
    low: float
    high: float
    faster: int
    slower: int
    not_measurable: int


@dataclass(frozen=True)
class StepRow:
    program: str
    place: int
    name: str
    below_ms: float
    ms: float
    added_ms: Optional[float]
    ratio: Optional[Ratio]


@dataclass(frozen=True)
class Step:
    """A step of the ladder (analysis.step_costs); tally per kind of line
    (append, loop, copy), None where no line of the kind has a ratio."""
    configuration: str
    below: str
    adds: str
    lines: tuple[StepRow, ...]
    tally: Mapping[str, Optional[Tally]] = optional()


@dataclass(frozen=True)
class Comparison:
    """Two lines against each other per configuration (analysis.comparisons)."""
    program: str
    place: int
    other: int
    question: str
    results: Mapping[str, Union[EveryLayout, Ratio, None]]


@dataclass(frozen=True)
class Spread:
    median: float
    ci95: Optional[tuple]
    n: int


@dataclass(frozen=True)
class LayoutPlace:
    code_offset: int
    loop_offset_mod_64: int
    crosses_64: bool
    loop_bytes: int
    lines_64: int


@dataclass(frozen=True)
class LayoutEffect:
    """A layout's time over its round's centre (blocks.layout_effects), and
    its interval at the level of the family of the line's layouts."""
    code_offset: int
    crosses_64: bool
    effect: Spread
    family_ci: Optional[tuple] = optional()
    family_level: Optional[float] = optional()


@dataclass(frozen=True)
class Variance:
    round: float
    layout: float
    crossing: float
    residual: float


@dataclass(frozen=True)
class CrossingTest:
    """The crossing layouts over the others (blocks.crossing_effect)."""
    FAMILY_NOUN = "tests"  # what its Holm family counts, in words
    method: str
    median: Optional[float] = optional()
    ci95: Optional[tuple] = optional()
    n: Optional[int] = optional()
    p_value: Optional[float] = optional()
    labellings: Optional[int] = optional()
    verdict: Optional[Verdict] = optional()  # why there is no test
    holm_verdict: Optional[Verdict] = optional()
    family: Optional[int] = optional()


@dataclass(frozen=True)
class Share:
    median: float
    p95: float


@dataclass(frozen=True)
class NullCheck:
    """The design without any layout effect (blocks.null_checks)."""
    draws: int
    pass_without_effect: float
    layout_share: Share
    smallest_effect: Optional[float]
    coverage: Optional[float] = optional()  # of the layouts' 95% intervals, without effect


@dataclass(frozen=True)
class Span:
    low: float
    high: float


@dataclass(frozen=True)
class Placed:
    """A loop line in a build that ran every layout (analysis.placement)."""
    program: str
    place: int
    name: str
    configuration: str
    layouts: tuple[LayoutPlace, ...]
    rounds: int
    layout_effects: tuple[LayoutEffect, ...]
    layout_test: Test
    variance: Optional[Variance]
    crossing_effect: CrossingTest
    removes_effect: bool
    null: Optional[NullCheck]
    control: Verdict
    effect_span: Optional[Span] = optional()  # the least and greatest layout effect
    # What decided the control (analysis.control_verdict): for KEEPS the
    # layout and its family-level interval wholly outside the bounds; for
    # INCONCLUSIVE why, and where an interval straddles a bound, which.
    control_because: Optional[Verdict] = optional()
    control_layout: Optional[int] = optional()
    control_interval: Optional[tuple] = optional()
    control_level: Optional[float] = optional()


@dataclass(frozen=True)
class Residue:
    """Whether crossing explains a build's layout effects (blocks.residue_test);
    explains is the answer at the report's alpha (analysis.residue_test)."""
    method: str
    verdict: Optional[Verdict] = optional()  # why there is no test
    ratio: Optional[float] = optional()
    p_value: Optional[float] = optional()
    assignments: Optional[int] = optional()
    explains: Optional[Verdict] = optional()


@dataclass(frozen=True)
class StackModulus:
    modulus: int = optional()
    verdict: Optional[Verdict] = optional()  # ONE_STACK_START: every run started at `at`
    at: Optional[int] = optional()
    rho: Optional[float] = optional()
    p_value: Optional[float] = optional()


@dataclass(frozen=True)
class Stack:
    """The residuals against where the stack started (analysis.stack_test)."""
    verdict: Optional[Verdict] = optional()  # TOO_FEW_STACK_STARTS, with have the runs
    have: Optional[int] = optional()
    runs: Optional[int] = optional()
    method: Optional[str] = optional()
    mod_64: Optional[StackModulus] = optional()
    mod_4096: Optional[StackModulus] = optional()


@dataclass(frozen=True)
class Judgement:
    """One attempt's lines, clean or not, and why (host.judge): the reason in
    words, and the check that set the line apart first (one of host.CHECKS;
    None where it is clean or was not judged)."""
    clean: tuple
    reason: tuple
    check: tuple = ()


@dataclass(frozen=True)
class RunDelay:
    share: float
    floor_ms: float


@dataclass(frozen=True)
class CleanSpread:
    median: float
    greatest: float
    lines: int


@dataclass(frozen=True)
class DisturbedOverClean:
    median: float
    above_1_1: float
    lines: int


@dataclass(frozen=True)
class SetApart:
    """The lines one check of the host set apart first, of the counted
    attempts (host.set_apart): how many, their share of the counted lines,
    and against the same line's clean median, how much slower they ran (the
    median, and the share above ×1.1; None: none has a clean counterpart)."""
    check: str
    lines: int
    share: float
    slower: Optional[DisturbedOverClean]


@dataclass(frozen=True)
class LeftOut:
    configuration: str
    program: str
    place: int
    code_offset: int
    round: int


@dataclass(frozen=True)
class GapBin:
    start: int = key("from")
    below: Optional[int] = None
    pairs: int = 0
    correlation: Optional[float] = None


@dataclass(frozen=True)
class NoiseByGap:
    unit: str
    residual_sd: float
    attempts: int
    bins: tuple[GapBin, ...]


@dataclass(frozen=True)
class Host:
    """What the host did over the record (host.summary); the fields after
    estimator exist where the attempts were bracketed."""
    attempts: int
    clean_share: Optional[float]
    clean_share_floor: float
    estimator: str
    noise_by_gap: Optional[NoiseByGap]
    repeats: Optional[int] = optional()
    failed: Optional[int] = optional()
    disturbed_host: Optional[bool] = optional()
    fastest_kernel_ms: Optional[float] = optional()
    kernel_repeats: Optional[int] = optional()
    tolerance: Optional[float] = optional()
    # where the tolerances came from: a calibration of the kernels before the
    # first round (its samples), else the fast state of the record's brackets
    calibrated: Optional[bool] = optional()
    baseline_calibrated: Optional[bool] = optional()  # the chain judged against the calibration's fastest
    tolerance_share: Optional[float] = optional()  # the percentile of that spread taken
    calibration_samples: Optional[int] = optional()
    # the stream kernel, which judges the lines over the large array; absent
    # in records made before it was timed
    fastest_stream_ms: Optional[float] = optional()
    stream_tolerance: Optional[float] = optional()
    stream_bytes: Optional[int] = optional()
    stream_size_read: Optional[bool] = optional()
    run_delay: Optional[RunDelay] = optional()
    others_busy_limit: Optional[float] = optional()
    others_read: Optional[bool] = optional()
    clean_spread: Optional[CleanSpread] = optional()
    disturbed_over_clean: Optional[DisturbedOverClean] = optional()
    set_apart: tuple[SetApart, ...] = ()  # by check, in the order they are applied
    left_out: Optional[tuple[LeftOut, ...]] = optional()
    cores_used: tuple = ()      # the cores the attempts were pinned to, in first use
    unpinned: int = 0           # attempts that ran unpinned


@dataclass(frozen=True)
class Value:
    """A counted round and layout of one build and program: one figure per
    timed line, None where the line had no clean attempt (analysis.counted)."""
    round: int
    code_offset: int
    ms: tuple


@dataclass(frozen=True)
class SameCode:
    instructions: int
    difference: Optional[str]


@dataclass(frozen=True)
class CrossRow:
    benchmark: str
    program: str
    place: int
    name: str
    floor: Optional[str]
    program_ns: Optional[float]
    benchmark_ns: float
    gb_per_s: Optional[float]
    over_floor: Optional[float]
    by_round: Optional[Ratio]
    same_code: Optional[SameCode]
    loop: Optional[Mapping]


@dataclass(frozen=True)
class FloorRow:
    floor: str
    benchmark_ns: float
    gb_per_s: float
    loop: Optional[Mapping]


@dataclass(frozen=True)
class Ranking:
    group: str
    by_program: Optional[tuple]
    by_benchmark: Optional[tuple] = optional()
    agree: Optional[bool] = optional()


@dataclass(frozen=True)
class CrossCheck:
    """The Google Benchmark cases beside the lines (crosscheck.derive)."""
    configuration: str
    rows: tuple[CrossRow, ...]
    floors: tuple[FloorRow, ...]
    floor_rounds: int
    faster_than_floor: tuple[CrossRow, ...]
    no_floor: tuple
    rankings: tuple[Ranking, ...]


@dataclass(frozen=True)
class Load:
    moment: str
    load: float


@dataclass(frozen=True)
class Wide:
    width: float
    program: str
    name: str
    configuration: str


@dataclass(frozen=True)
class Noise:
    """The machine's load and clock policy, and the wide intervals (analysis.noise)."""
    loads: tuple[Load, ...]
    cores: int
    busy: int
    governor: Optional[str]
    wide_share: float
    wide: tuple[Wide, ...]
    intervals: int


@dataclass(frozen=True)
class Chance:
    """How many verdicts, and what chance and Holm make of them (analysis.chance)."""
    verdicts: int
    by_chance: float
    measurable: int
    kept: int
    largest_family: int
    fewest_pairs: int
    alpha: float
    rounds_for_largest: int
    rounds_for_all: int
    sign_floor: float           # the smallest sign-test p with the fewest pairs, 2/2^n
    first_threshold: float      # Holm's first threshold in the largest family, alpha/m
    threshold_for_all: float    # the threshold were all verdicts one family
    reach_draws: int = 0        # how the reach of a verdict is drawn (statistics.reach)
    reach_chance: float = 0.0


@dataclass(frozen=True)
class Design:
    """What the block design can detect at best (analysis.design)."""
    interval_rank: int
    alpha: float
    least_rounds_for_interval: int
    # the featured build's loopbench rounds, where a second stage gave it
    # more than the full rounds, and the interval's rank over them
    featured_rounds: Optional[int] = optional()
    featured_rank: Optional[int] = optional()
    layouts: Optional[int] = optional()
    loop_lines: Optional[int] = optional()
    smallest_crossing_p: Optional[Mapping[int, float]] = optional()
    crossing_threshold: Optional[float] = optional()  # Holm's first over the loop lines
    # how often the layouts' 95% intervals held 1 in designs without effect
    # drawn from the run's own residuals: over the goal builds' loop lines
    coverage_median: Optional[float] = optional()
    coverage_least: Optional[float] = optional()
    coverage_lines: Optional[int] = optional()
    coverage_floor: Optional[float] = optional()  # below it, the level reached is published
    coverage_below: Optional[int] = optional()    # the lines below it


@dataclass(frozen=True)
class GrowthEvent:
    at_ms: float
    from_elements: int
    to_elements: int
    move_ms: Optional[float]
    faults: int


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


@dataclass(frozen=True)
class PairBuild:
    crossing_ms: Summary
    within_ms: Summary
    ratio: Optional[Ratio]
    crosses: Mapping[str, bool]


@dataclass(frozen=True)
class Pair:
    """The lesson's two layouts, each build's figure in each (analysis.layout_pair)."""
    line: str
    crossing: int
    within: int
    builds: Mapping[str, PairBuild]


@dataclass(frozen=True)
class Goal:
    """A full run's goals for one plain or aligned loop line (analysis.goals)."""
    configuration: str
    place: int
    name: str
    spread: Optional[float]
    widest_effect: Optional[float]
    control: Optional[Verdict]
    effect_met: bool
    # what decided the control (see Placed)
    control_because: Optional[Verdict] = optional()
    control_layout: Optional[int] = optional()
    control_interval: Optional[tuple] = optional()
    # the same line's widest layout interval in the earlier run it is held to
    widest_before: Optional[float] = optional()
    # how often its layouts' nominal 95% intervals held 1 in designs without
    # effect drawn from the run's residuals (None: no such check ran), and
    # whether that reached the floor below which the level reached is read
    coverage: Optional[float] = optional()
    coverage_met: Optional[bool] = optional()


@dataclass(frozen=True)
class RoundsGoal:
    """The every-layout builds' rounds against the other builds' (analysis.
    rounds_goal): the fewest the former got, the most the latter got, and
    whether the former got at least `times` as many."""
    every_layout: int
    others: int
    times: int
    met: bool


# Two runs' figures agree within NEAR or FAR of each other (a ratio either
# way); rows further apart than FAR are set out one by one.
NEAR, FAR = 1.05, 1.10


def within(change, bound):
    return max(change, 1 / change) <= bound


@dataclass(frozen=True)
class AgainstRow:
    question: str
    line: str
    before: Verdict
    after: Verdict
    changed: bool
    width_before: Optional[float]
    width_after: Optional[float]
    ratio_before: Optional[float] = None
    ratio_after: Optional[float] = None

    @property
    def change(self):
        """The ratio now over then (None: one of them has none)."""
        return (self.ratio_after / self.ratio_before
                if self.ratio_before and self.ratio_after else None)


@dataclass(frozen=True)
class MedianRow:
    """A timed line's median in one build, then and now, with their 95%
    intervals (None: too few rounds for one)."""
    program: str
    name: str
    configuration: str
    before: float
    after: float
    ci_before: Optional[tuple]
    ci_after: Optional[tuple]

    @property
    def change(self):
        return self.after / self.before


@dataclass(frozen=True)
class Medians:
    """The medians of two records of the same processor set side by side
    (analysis.medians_against): how many lie within 5% and 10% of the
    earlier one, and of those with an interval in both, how many lie each
    within the other's."""
    rows: tuple[MedianRow, ...]
    within_5: int
    within_10: int
    with_intervals: int
    inside_each_other: int

    @property
    def apart(self):
        return tuple(row for row in self.rows if not within(row.change, FAR))


@dataclass(frozen=True)
class Against:
    """An earlier record's verdicts beside these (analysis.compare)."""
    date: str
    duration_s: float
    attempts: int
    bracketed: bool
    rows: tuple[AgainstRow, ...]
    held: int = 0
    median_width_ratio: Optional[float] = None  # now over then, the median over the verdicts
    cpu_then: Optional[Mapping] = None
    cpu_now: Optional[Mapping] = None
    same_processor: Optional[bool] = None  # None: a record names no processor
    ratios: int = 0         # the ratios set side by side
    within_5: int = 0       # of them, within 5% of the earlier one
    within_10: int = 0
    medians: Optional[Medians] = optional()  # None: the processors differ, or one is unnamed
    source: Optional[str] = optional()  # the file it was read from, where given

    @property
    def apart(self):
        """The verdicts whose ratios lie further apart than FAR."""
        return tuple(row for row in self.rows if row.change and not within(row.change, FAR))


@dataclass(frozen=True)
class Control:
    """An aligned build's control verdicts in buckets (analysis.controls):
    the loop lines' names per verdict, those whose layouts differ by
    Friedman's test, and for those too noisy to pass the largest chance of
    passing without any effect; the layouts' shares of the variance in the plain
    and the aligned build, and what noise alone gives them."""
    configuration: str
    plain: str
    lines: int
    removes: tuple        # the names of the lines the control removes the effect from
    keeps: tuple[Placed, ...]          # the lines that keep it, with what decided
    inconclusive: tuple[Placed, ...]   # the undecided lines, with why
    differ: tuple
    largest_chance: Optional[float]
    draws: Optional[int]
    plain_share: Optional[Span]
    aligned_share: Optional[Span]
    noise_share: Optional[Span]


@dataclass(frozen=True)
class Dependence:
    """On how many of a build's loop-form comparisons the layouts differ."""
    configuration: str
    depends: int
    comparisons: int
    questions: tuple = ()   # the comparisons whose layouts differ


@dataclass(frozen=True)
class AlignedProof:
    """From the binaries: where an aligned build's loops sit (analysis.aligned_proof)."""
    configuration: str
    layouts: int
    crossing: tuple       # the layouts (offsets, as strings) where a loopbench loop crosses
    starts: tuple         # where the loops start, modulo 64
    append_bytes: tuple   # the lengths of vecdemo's append loops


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
    settings: Optional[Mapping]  # how the attempts ran; None before they were bracketed
    release_layouts: int  # the featured build's code layouts
    # the counted rounds each build ran each program in, the second stage's included
    rounds_by_build: Mapping[str, Mapping[str, int]] = field(default_factory=dict)
    # per build and program, its timed lines' medians summed, in seconds: about
    # how long one run of it takes
    run_seconds: Mapping[str, Mapping[str, float]] = field(default_factory=dict)
    extra_seconds: float = 0.0  # the second stage's attempts, in all

    @property
    def names(self):
        return [c.name for c in self.configurations]


@dataclass(frozen=True)
class Derived:
    """Everything the writers show, derived from one record."""
    interval: str
    warm_up_rounds: int
    classification: tuple[Judgement, ...]
    host: Host
    lines: tuple[Line, ...]
    steps: tuple[Step, ...]
    comparisons: tuple[Comparison, ...]
    placement: tuple[Placed, ...]
    placement_residues: Mapping[str, Residue]
    placement_stack: Mapping[str, Stack]
    floors: Mapping[str, FloorSummary]
    benchmark_rounds: Mapping[str, tuple]
    facts: Facts
    values: Mapping[str, Mapping[str, tuple[Value, ...]]]
    cross_check: Optional[CrossCheck]
    noise: Noise
    chance: Optional[Chance]
    design: Design
    growth: Mapping[str, Growth]
    pair: Optional[Pair]
    goals: tuple[Goal, ...]
    rounds_goal: Optional[RoundsGoal]
    controls: tuple[Control, ...]
    dependence: tuple[Dependence, ...]
    aligned_proof: tuple[AlignedProof, ...]
    first_touch_ms: Optional[float]  # the featured build's second append run less its third
    copy_measurable: tuple  # the steps that change the copy measurably after Holm
    against: tuple[Against, ...] = ()  # earlier records beside this one, where given
    goals_held_to: Optional[str] = None  # the date of the earlier run the goals' widths are held to

    def line(self, program, place):
        return next(line for line in self.lines if (line.program, line.place) == (program, place))

    def step(self, configuration, below=None):
        return next((step for step in self.steps if step.configuration == configuration
                     and below in (None, step.below)), None)

    def comparison(self, program, place, other):
        return next((c for c in self.comparisons
                     if (c.program, c.place, c.other) == (program, place, other)), None)

