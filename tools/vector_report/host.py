"""Which timed lines the host left alone. The virtual CPUs share a host whose
share of a CPU changes in steps (×1, ×1.66, ×2, ×3 of the clean time) with
nothing in the guest to show it, so each timed line is bracketed by a known
kernel (tools/host) and judged by what the brackets and the guest measured:

- the host's speed: each bracket's kernel time (the median of its repeats,
  so that one preemption inside a repeat does not count) over the fastest
  bracket of the whole record must stay within the tolerance, at both ends
  of the line;
- the guest: the line's run delay (time spent waiting for a CPU) must stay
  under RUN_DELAY_SHARE of the line's time, or RUN_DELAY_FLOOR_MS; and the
  guest's other cores must have done under OTHERS_BUSY_LIMIT cores' worth
  of work over the attempt. Work beside the attempt slows its lines (busy
  loops on the other 14 cores, half the time, slowed release's loop lines
  ×1.06 to ×1.60) while the brackets' kernel, a chain of dependent
  multiply-adds, keeps its speed.

The baseline and tolerance of each kernel come from a calibration before
the first round, the kernels timed on the pinned core with nothing else
there (its fastest sample, and the 95th percentile of its samples' ratios
over it), unless the calibration ran in a slow state of the host; in a record
without one, from the fast state of its own brackets (the 99th percentile
of their ratios below FAST_STATE_CUT, halfway in ratio to the first slow
level ×1.66); at least LEAST_TOLERANCE, at most FAST_STATE_CUT. A line over
the large array is judged by the stream kernel too, where the record has
it: a neighbour streaming memory slows those lines and not the chain.
What stays unseen: a slow phase of the host that starts and ends inside a
line, and a bracket that the host slowed as a whole while the line ran
fast (counted disturbed: lost, not wrong)."""
from math import ceil, exp, log, sqrt
from statistics import fmean, median
from typing import NamedTuple, Optional

from .configurations import WARM_UP_ROUNDS
from .timed_lines import in_memory
from .derived import (CleanSpread, DisturbedOverClean, GapBin, Host, Judgement, LeftOut,
                      NoiseByGap, RunDelay, SetApart)

FAST_STATE_CUT = sqrt(1.66)
LEAST_TOLERANCE = 1.05
RUN_DELAY_SHARE = 0.01
RUN_DELAY_FLOOR_MS = 0.1
OTHERS_BUSY_LIMIT = 0.5
ESTIMATOR = ("each line's figure in a round is the median of its clean attempts; "
             "disturbed lines are set aside, never averaged in")
UNCLASSIFIED = "every attempt as it ran: the record holds no brackets"
# The checks a line can fail, in the order they are applied: the first that
# fails sets it apart.
FAILED, NOT_PRINTED, CHAIN, RUN_DELAY, STREAM, OTHER_CORES = (
    "the attempt failed", "not printed", "the chain kernel", "the run delay",
    "the memory kernel", "the other cores")
CHECKS = (FAILED, NOT_PRINTED, CHAIN, RUN_DELAY, STREAM, OTHER_CORES)
# Below this share of clean lines the record's figures rest on too few
# attempts to speak for the code: the report says the host was disturbed and
# the README's lesson is not rewritten from it.
CLEAN_SHARE_FLOOR = 0.5


class Reference(NamedTuple):
    """What a line's brackets are judged against: each kernel's fastest time
    in ns and the tolerance beyond it (the stream's None where the record
    has no stream kernel), and where the tolerances came from."""
    chain_ns: float
    chain_tolerance: float
    stream_ns: Optional[float]
    stream_tolerance: Optional[float]
    calibrated: bool
    baseline_calibrated: bool = False  # the chain's baseline is the calibration's fastest


def bracket_line(line):
    """A line of the brackets' file as a Bracket."""
    fields = dict(field.split("=") for field in line.split())
    found = {"start_kernel_ns": tuple(int(v) for v in fields["start_kernel_ns"].split(",")),
             "end_kernel_ns": tuple(int(v) for v in fields["end_kernel_ns"].split(","))}
    if "start_stream_ns" in fields:  # a library with the stream kernel
        found.update(start_stream_ns=tuple(int(v) for v in fields["start_stream_ns"].split(",")),
                     end_stream_ns=tuple(int(v) for v in fields["end_stream_ns"].split(",")))
    found.update(run_delay_ns=int(fields["run_delay_ns"]),
                 involuntary_switches=int(fields["involuntary_switches"]),
                 start_cpu=int(fields["start_cpu"]), end_cpu=int(fields["end_cpu"]))
    return found


def calibration_line(line):
    """A line of the calibration's output (tools/host/calibrate.cpp)."""
    fields = dict(field.split("=") for field in line.split())
    return {"chain_ns": tuple(int(v) for v in fields["chain_ns"].split(",")),
            "stream_ns": tuple(int(v) for v in fields["stream_ns"].split(",")),
            "stream_bytes": int(fields["stream_bytes"]),
            "stream_size_read": fields["stream_size_read"] == "1"}


def kernel_times(bracket, kernel="kernel"):
    """A line's two bracket times in ns, its start's and its end's, of the
    chain ("kernel") or the stream ("stream"); None where it has none."""
    if f"start_{kernel}_ns" not in bracket:
        return None
    return median(bracket[f"start_{kernel}_ns"]), median(bracket[f"end_{kernel}_ns"])


# The share of a kernel's spread the tolerance takes in: of the calibration's
# samples (few, each the median of its repeats), and of the fast state's
# brackets in a record without a calibration.
CALIBRATION_SHARE = 0.95
FAST_STATE_SHARE = 0.99


def tolerance(times, calibration):
    """The time a kernel's brackets are judged against and the tolerance
    beyond it: (baseline, tolerance, whether the baseline is the
    calibration's). With a calibration, its fastest sample is the baseline,
    the speed the host gave the idle core just before the rounds, and the
    spread of its samples the tolerance (the CALIBRATION_SHARE percentile of
    their ratios over their fastest); but a calibration slower than the
    record's fastest bracket by FAST_STATE_CUT or more ran in one of the
    host's slow states, and the record's fastest is the baseline then.
    Without one, the record's fastest and the spread of its fast state
    (FAST_STATE_SHARE). The tolerance is at least LEAST_TOLERANCE, at most
    FAST_STATE_CUT."""
    fastest = min(times)
    if calibration:
        least = min(calibration)
        spread = nearest_rank([time / least for time in calibration], CALIBRATION_SHARE)
        from_calibration = least < fastest * FAST_STATE_CUT
        baseline = least if from_calibration else fastest
    else:
        spread = nearest_rank([time / fastest for time in times
                               if time / fastest < FAST_STATE_CUT], FAST_STATE_SHARE)
        baseline, from_calibration = fastest, False
    return baseline, min(FAST_STATE_CUT, max(LEAST_TOLERANCE, spread)), from_calibration


def speed(attempts, calibration=None):
    """The reference the attempts' lines are judged against (Reference), or
    None without brackets. calibration: the kernels timed before the first
    round (calibration_line), or None."""
    chain = [time for attempt in attempts for bracket in attempt["brackets"] or ()
             for time in kernel_times(bracket)]
    if not chain:
        return None
    stream = [time for attempt in attempts for bracket in attempt["brackets"] or ()
              for time in kernel_times(bracket, "stream") or ()]
    samples = calibration or ()
    chain_ns, chain_tolerance, baseline = tolerance(chain,
                                                    [median(s["chain_ns"]) for s in samples])
    stream_ns, stream_tolerance, _ = (
        tolerance(stream, [median(s["stream_ns"]) for s in samples]) if stream
        else (None, None, None))
    return Reference(chain_ns, chain_tolerance, stream_ns, stream_tolerance, bool(samples),
                     baseline)


def nearest_rank(values, share):
    """The value below which the share of values lies (nearest rank)."""
    ordered = sorted(values)
    return ordered[max(0, ceil(share * len(ordered)) - 1)]


def judge(attempt, lines, reference):
    """The verdict on one attempt: clean (a bool per timed line), reason
    (None or why, per line) and check (None or the check that failed, per
    line); lines: how many timed lines its program has; reference: speed()
    of the record, or None where nothing was bracketed (then clean is None
    throughout)."""
    if attempt["failed"]:
        return Judgement(clean=(False,) * lines,
                         reason=(f"the attempt failed: {attempt['failed']}",) * lines,
                         check=(FAILED,) * lines)
    if attempt["brackets"] is None:
        return Judgement(clean=(None,) * lines, reason=("not bracketed",) * lines,
                         check=(None,) * lines)
    beside = attempt.get("others_busy")
    crowded = ((OTHER_CORES, f"the other cores did {beside:.1f} cores' work meanwhile")
               if beside is not None and beside > OTHERS_BUSY_LIMIT else (None, None))
    found = [why_disturbed(attempt, place, reference) or crowded for place in range(lines)]
    return Judgement(clean=tuple(reason is None for _, reason in found),
                     reason=tuple(reason for _, reason in found),
                     check=tuple(check for check, _ in found))


def why_disturbed(attempt, place, reference):
    """(the check that failed, why) for a line, or None where it passed them."""
    if place >= len(attempt["ms"]) or place >= len(attempt["brackets"]):
        return NOT_PRINTED, "not printed"
    bracket = attempt["brackets"][place]
    start, end = chain_ratios(attempt, place, reference)
    if max(start, end) > reference.chain_tolerance:
        return CHAIN, f"brackets ×{start:.2f} and ×{end:.2f} of the fastest"
    if waited_at(attempt, place):  # the guest's own cause first: it moves the attempts' core
        return RUN_DELAY, f"waited {bracket['run_delay_ns'] / 1e6:.2f} ms for a CPU"
    streamed = kernel_times(bracket, "stream")
    if reference.stream_ns and streamed and in_memory(attempt["program"], place):
        start, end = (time / reference.stream_ns for time in streamed)
        if max(start, end) > reference.stream_tolerance:
            return STREAM, f"the memory kernel ×{start:.2f} and ×{end:.2f} of the fastest"
    return None


def waited_at(attempt, place):
    """Whether a line waited for a CPU longer than its share allows."""
    delay_ms = attempt["brackets"][place]["run_delay_ns"] / 1e6
    return delay_ms > max(RUN_DELAY_FLOOR_MS, RUN_DELAY_SHARE * attempt["ms"][place])


def waited(attempt, lines, reference):
    """Whether the run delay set any of the attempt's lines aside, its
    brackets being fast: the guest kept its core from it (measuring moves
    to another core)."""
    if attempt["failed"] or attempt["brackets"] is None:
        return False
    return any(place < len(attempt["ms"]) and place < len(attempt["brackets"])
               and not exceeds(attempt, place, reference) and waited_at(attempt, place)
               for place in range(lines))


def chain_ratios(attempt, place, reference):
    """A line's chain brackets, start and end, over the baseline."""
    return tuple(time / reference.chain_ns for time in kernel_times(attempt["brackets"][place]))


def exceeds(attempt, place, reference):
    """Whether a line's chain brackets are beyond the tolerance."""
    return max(chain_ratios(attempt, place, reference)) > reference.chain_tolerance


def classify(attempts, labels, settings=None):
    """Each attempt's verdict, parallel to the attempts, and what the host
    did over the record; settings: how the attempts ran (the calibration
    among them), or None."""
    calibration = (settings or {}).get("calibration")
    reference = speed(attempts, calibration)
    verdicts = [judge(attempt, len(labels.get(attempt["program"], ())), reference)
                for attempt in attempts]
    return verdicts, summary(attempts, verdicts, reference, calibration)


def summary(attempts, verdicts, reference, calibration=None):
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
                    clean_share_floor=CLEAN_SHARE_FLOOR, estimator=UNCLASSIFIED,
                    noise_by_gap=noise_by_gap(counted), cores_used=cores, unpinned=unpinned)
    share = sum(judged) / len(judged) if judged else None
    stream = calibration[0] if calibration else {}
    return Host(
        attempts=len(attempts),
        repeats=sum(1 for attempt in attempts if attempt["repeat"]),
        failed=sum(1 for attempt in attempts if attempt["failed"]),
        clean_share=share,
        clean_share_floor=CLEAN_SHARE_FLOOR,
        disturbed_host=share is None or share < CLEAN_SHARE_FLOOR,
        estimator=ESTIMATOR,
        fastest_kernel_ms=reference.chain_ns / 1e6,
        kernel_repeats=next(len(bracket["start_kernel_ns"]) for attempt in attempts
                            for bracket in attempt["brackets"] or ()),
        tolerance=reference.chain_tolerance,
        calibrated=reference.calibrated,
        baseline_calibrated=reference.baseline_calibrated,
        tolerance_share=CALIBRATION_SHARE if reference.calibrated else FAST_STATE_SHARE,
        calibration_samples=len(calibration or ()),
        fastest_stream_ms=reference.stream_ns and reference.stream_ns / 1e6,
        stream_tolerance=reference.stream_tolerance,
        stream_bytes=stream.get("stream_bytes"),
        stream_size_read=stream.get("stream_size_read"),
        run_delay=RunDelay(share=RUN_DELAY_SHARE, floor_ms=RUN_DELAY_FLOOR_MS),
        others_busy_limit=OTHERS_BUSY_LIMIT,
        others_read=any(attempt.get("others_busy") is not None for attempt in attempts),
        clean_spread=clean_spread(counted),
        disturbed_over_clean=disturbed_over_clean(counted),
        set_apart=set_apart(counted),
        left_out=left_out(counted),
        noise_by_gap=noise_by_gap(counted),
        cores_used=cores, unpinned=unpinned)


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
        logs = [log(attempt["ms"][place] / clean[key])
                for place, is_clean in enumerate(verdict.clean)
                for key in [(attempt["configuration"], attempt["program"],
                             attempt["layout"]["code_offset"], place)]
                if is_clean is not False and place < len(attempt["ms"])
                and attempt["ms"][place] > 0 and clean.get(key)]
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


def clean_values(counted):
    """{(configuration, program, code offset, place): [clean ms, one per
    attempt]} over the counted rounds (where nothing was classified, every
    attempt's)."""
    found = {}
    for attempt, verdict in counted:
        for place, clean in enumerate(verdict.clean):
            if clean is not False and place < len(attempt["ms"]) and attempt["ms"][place] > 0:
                key = (attempt["configuration"], attempt["program"],
                       attempt["layout"]["code_offset"], place)
                found.setdefault(key, []).append(attempt["ms"][place])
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
            slower = (attempt["ms"][place] / clean[key]
                      if not attempt["failed"] and place < len(attempt["ms"])
                      and clean.get(key) else None)
            found.append((verdict.check[place] if verdict.check else None, slower))
    return found


def slower_summary(ratios):
    if not ratios:
        return None
    return DisturbedOverClean(median=median(ratios),
                              above_1_1=sum(1 for r in ratios if r > 1.1) / len(ratios),
                              lines=len(ratios))


def disturbed_over_clean(counted):
    """How much slower the lines classed disturbed ran than the clean ones:
    the median of their ratios over the clean median, the share above ×1.1,
    and how many have a clean counterpart."""
    return slower_summary([slower for _, slower in slower_than_clean(counted)
                           if slower is not None])


def set_apart(counted):
    """What each check set apart of the counted lines, and how much slower
    those lines ran than the clean ones, in the order the checks apply."""
    found = slower_than_clean(counted)
    judged = sum(len(verdict.clean) for _, verdict in counted)
    return tuple(
        SetApart(check=check, lines=len(lines), share=len(lines) / judged,
                 slower=slower_summary([slower for slower in lines if slower is not None]))
        for check in CHECKS
        for lines in [[slower for which, slower in found if which == check]] if lines)