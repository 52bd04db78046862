"""What the host did over a record: each attempt judged (judging.py), and
from the verdicts the attempts, the clean share, the clean attempts'
spread, what each check set apart and how slow those lines ran, the lines
left out, and how much of an attempt's noise its neighbours share; each
line's time as the figures take it (readings.figure)."""
from dataclasses import dataclass, replace
from math import exp, log, sqrt
from statistics import fmean, median
from typing import Optional

from . import readings
from ..record import judging
from ..base.configurations import WARM_UP_ROUNDS
from ..base.schema import key, optional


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
    slowed_share: float   # of them, slowed past the policy's bound
    lines: int


@dataclass(frozen=True)
class SetApart:
    """The lines one check of the host set apart first, of the counted
    attempts (host.set_apart): how many, their share of the counted lines,
    and against the same line's clean median, how much slower they ran (the
    median, and the share slowed past the policy's bound; None: none has a
    clean counterpart)."""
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
    # where the chain is judged against its part of the run: the share of
    # the counted attempts whose baseline moved above the fixed one
    moved_baseline: Optional[float] = optional()
    # how fast the host ran the chain over the counted rounds: the median
    # and the 90th percentile of each bracket's fastest chain over the fixed
    # baseline (the calibration's, or the record's fastest)
    chain_speed: Optional[tuple] = optional()


ESTIMATOR = ("each line's figure in a round is the median of its clean attempts; "
             "disturbed lines are set aside, never averaged in")


UNCLASSIFIED = "every attempt as it ran: the record holds no brackets"


def classify(attempts, labels, settings, rules):
    """Each attempt's verdict, parallel to the attempts, and what the host
    did over the record; settings: how the attempts ran (record.Settings,
    the calibration among them), or None; rules: policy.HostRules."""
    calibration = settings.calibration if settings else None
    verdicts, references, reference = judging.judged(
        attempts, calibration, rules, lambda attempt: len(labels.get(attempt["program"], ())))
    found = summary(attempts, verdicts, reference, calibration, rules)
    if reference is not None and rules.baseline_window_s is not None:
        counted = [local for attempt, local in zip(attempts, references)
                   if attempt["round"] >= WARM_UP_ROUNDS and attempt["brackets"]]
        moved = [local != reference for local in counted]
        found = replace(found, moved_baseline=sum(moved) / len(moved) if moved else None)
    return verdicts, found


def summary(attempts, verdicts, reference, calibration, rules):
    """derived.host: the attempts, the share of clean lines among the
    counted ones, the estimator, the clean attempts' spread, and the
    settings the verdicts rest on."""
    counted = [(attempt, verdict) for attempt, verdict in zip(attempts, verdicts)
               if attempt["round"] >= WARM_UP_ROUNDS]
    judged = [clean for _, verdict in counted for clean in verdict.clean]
    cores = tuple(dict.fromkeys(attempt.get("core") for attempt in attempts
                                if attempt.get("core") is not None))
    unpinned = sum(1 for attempt in attempts if attempt.get("core") is None)
    if reference is None:
        return Host(attempts=len(attempts), clean_share=None,
                    clean_share_floor=rules.clean_share_floor, estimator=UNCLASSIFIED,
                    noise_by_gap=noise_by_gap(counted), cores_used=cores, unpinned=unpinned)
    share = sum(judged) / len(judged) if judged else None
    stream = calibration[0] if calibration else {}
    return Host(
        attempts=len(attempts),
        repeats=sum(1 for attempt in attempts if attempt["repeat"]),
        failed=sum(1 for attempt in attempts if attempt["failed"]),
        clean_share=share,
        clean_share_floor=rules.clean_share_floor,
        disturbed_host=share is None or share < rules.clean_share_floor,
        estimator=ESTIMATOR,
        fastest_kernel_ms=reference.chain_ns / 1e6,
        kernel_repeats=next(len(bracket["start_kernel_ns"]) for attempt in attempts
                            for bracket in attempt["brackets"] or ()),
        tolerance=reference.chain_tolerance,
        calibrated=reference.calibrated,
        baseline_calibrated=reference.baseline_calibrated,
        tolerance_share=(rules.calibration_share if reference.calibrated
                         else rules.fast_state_share),
        calibration_samples=len(calibration or ()),
        fastest_stream_ms=reference.stream_ns and reference.stream_ns / 1e6,
        stream_tolerance=reference.stream_tolerance,
        stream_bytes=stream.get("stream_bytes"),
        stream_size_read=stream.get("stream_size_read"),
        run_delay=RunDelay(share=rules.run_delay_share, floor_ms=rules.run_delay_floor_ms),
        others_busy_limit=rules.others_busy_limit,
        others_read=any(attempt.get("others_busy") is not None for attempt in attempts),
        clean_spread=clean_spread(counted),
        disturbed_over_clean=disturbed_over_clean(counted, rules.slowed_above),
        set_apart=set_apart(counted, rules.slowed_above),
        left_out=left_out(counted),
        noise_by_gap=noise_by_gap(counted),
        cores_used=cores, unpinned=unpinned,
        chain_speed=chain_speed(counted, reference.chain_ns))


def chain_speed(counted, baseline_ns):
    """The median and 90th percentile of the counted brackets' fastest
    chain over the baseline; None without brackets."""
    found = sorted(min(bracket[side]) / baseline_ns for attempt, _ in counted
                   for bracket in attempt["brackets"] or ()
                   for side in ("start_kernel_ns", "end_kernel_ns") if bracket.get(side))
    if not found:
        return None
    return (median(found), found[int(0.9 * (len(found) - 1))])


# The gaps between two attempts of a round that noise_by_gap groups: in
# seconds where the attempts carry their start, else in places in the round.
SECONDS_GAPS = ((0, 5), (5, 15), (15, 60), (60, None))


POSITION_GAPS = ((1, 2), (2, 3), (3, 6), (6, 16), (16, None))


def residuals(counted):
    """Per counted attempt with a clean line: (round, when, the mean over
    its clean lines of log(ms over the same line's clean median in the same
    build and layout)); when is started_s, or the position where the record
    has no start times."""
    clean = {key: median(values) for key, values in clean_values(counted).items()}
    found = []
    for attempt, verdict in counted:
        logs = [log(ms / clean[key])
                for place, is_clean in enumerate(verdict.clean)
                for key in [(attempt["configuration"], attempt["program"],
                             attempt["layout"]["code_offset"], place)]
                if is_clean is not False and place < len(attempt["ms"])
                for ms in [timed(attempt, place)] if ms > 0 and clean.get(key)]
        if logs:
            when = attempt["started_s"]
            found.append((attempt["round"], attempt["position"] if when is None else when,
                          fmean(logs)))
    return found


def noise_by_gap(counted):
    """How much of an attempt's noise its neighbours share, by the gap
    between them within a round: the correlation of the attempts'
    residuals (see residuals) over the pairs in each gap, and the
    residuals' spread. What the schedule's blocks rest on."""
    found = residuals(counted)
    if len(found) < 3:
        return None
    timed = all(attempt["started_s"] is not None for attempt, _ in counted)
    values = [value for _, _, value in found]
    mean, variance = fmean(values), sum((v - fmean(values)) ** 2 for v in values) / len(values)
    if variance == 0:
        return None  # one attempt a cell: nothing left over to correlate
    bins = []
    for low, high in SECONDS_GAPS if timed else POSITION_GAPS:
        products = [(a[2] - mean) * (b[2] - mean)
                    for n, a in enumerate(found) for b in found[n + 1:]
                    if a[0] == b[0] and low <= abs(b[1] - a[1]) and
                    (high is None or abs(b[1] - a[1]) < high)]
        bins.append(GapBin(start=low, below=high, pairs=len(products),
                           correlation=fmean(products) / variance if products else None))
    return NoiseByGap(unit="seconds" if timed else "positions", residual_sd=sqrt(variance),
                      attempts=len(found), bins=tuple(bins))


def cells(counted):
    """{(configuration, program, code offset, round): [(attempt, verdict)]}."""
    found = {}
    for attempt, verdict in counted:
        key = (attempt["configuration"], attempt["program"], attempt["layout"]["code_offset"],
               attempt["round"])
        found.setdefault(key, []).append((attempt, verdict))
    return found


def left_out(counted):
    """The line-rounds with no clean attempt. Where a build ran several layouts in a
    round, a layout left out takes the line's round figure with it."""
    lost = []
    for (name, program, offset, number), tries in cells(counted).items():
        for place, _ in enumerate(tries[0][1].clean):
            if not any(verdict.clean[place] for _, verdict in tries):
                lost.append(LeftOut(configuration=name, program=program, place=place,
                                    code_offset=offset, round=number))
    return tuple(lost)


def timed(attempt, place):
    """A line's time in an attempt, as the figures take it: from its clock
    readings where it has them (readings.figure), else as printed."""
    return readings.figure(attempt, place)[0]


def clean_values(counted):
    """{(configuration, program, code offset, place): [clean ms, one per
    attempt]} over the counted rounds (where nothing was classified, every
    attempt's)."""
    found = {}
    for attempt, verdict in counted:
        for place, clean in enumerate(verdict.clean):
            if clean is not False and place < len(attempt["ms"]) and timed(attempt, place) > 0:
                key = (attempt["configuration"], attempt["program"],
                       attempt["layout"]["code_offset"], place)
                found.setdefault(key, []).append(timed(attempt, place))
    return found


def log_spread(values):
    """The standard deviation of the logs, as a share (exp(sd) - 1)."""
    logs = [log(value) for value in values]
    mean = fmean(logs)
    return exp(sqrt(sum((v - mean) ** 2 for v in logs) / (len(logs) - 1))) - 1


def clean_spread(counted):
    """The spread of a line's clean attempts within one build and layout,
    over the rounds: the median and the greatest over the lines with at
    least 3 clean attempts, and how many such lines."""
    spreads = [log_spread(values) for values in clean_values(counted).values()
               if len(values) >= 3]
    if not spreads:
        return None
    return CleanSpread(median=median(spreads), greatest=max(spreads), lines=len(spreads))


def slower_than_clean(counted):
    """Per disturbed line of the counted attempts: (the check that set it
    apart, its time over the median of the same line's clean attempts in the
    same build and layout, None where it has none or the attempt failed)."""
    clean = {key: median(values) for key, values in clean_values(counted).items()}
    found = []
    for attempt, verdict in counted:
        for place, is_clean in enumerate(verdict.clean):
            if is_clean is not False:
                continue
            key = (attempt["configuration"], attempt["program"],
                   attempt["layout"]["code_offset"], place)
            slower = (timed(attempt, place) / clean[key]
                      if not attempt["failed"] and place < len(attempt["ms"])
                      and clean.get(key) else None)
            found.append((verdict.check[place] if verdict.check else None, slower))
    return found


def slower_summary(ratios, slowed_above):
    if not ratios:
        return None
    return DisturbedOverClean(median=median(ratios),
                              slowed_share=sum(1 for r in ratios if r > slowed_above) / len(ratios),
                              lines=len(ratios))


def disturbed_over_clean(counted, slowed_above):
    """How much slower the lines classed disturbed ran than the clean ones:
    the median of their ratios over the clean median, the share above slowed_above,
    and how many have a clean counterpart."""
    return slower_summary([slower for _, slower in slower_than_clean(counted)
                           if slower is not None], slowed_above)


def set_apart(counted, slowed_above):
    """What each check set apart of the counted lines, and how much slower
    those lines ran than the clean ones, in the order the checks apply."""
    found = slower_than_clean(counted)
    judged = sum(len(verdict.clean) for _, verdict in counted)
    return tuple(
        SetApart(check=check, lines=len(lines), share=len(lines) / judged,
                 slower=slower_summary([slower for slower in lines if slower is not None],
                                       slowed_above))
        for check in judging.CHECKS
        for lines in [[slower for which, slower in found if which == check]] if lines)
