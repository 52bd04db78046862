"""How one attempt's timed lines are judged, clean or disturbed. The virtual
CPUs share a host whose share of a CPU changes in steps (×1, ×1.66, ×2, ×3
of the clean time) with nothing in the guest to show it, so each timed line
is bracketed by a known kernel (tools/host) and judged by what the brackets
and the guest measured, under the policy's host rules (policy.HostRules):

- the host's speed: each bracket's kernel time (the median of its repeats,
  so that one preemption inside a repeat does not count) over the baseline
  must stay within the tolerance, at both ends of the line;
- the guest: the line's run delay (time spent waiting for a CPU) must stay
  under the rules' share of the line's time, or their floor; and the
  guest's other cores must have done under the rules' limit of cores'
  worth of work over the attempt. Work beside the attempt slows its lines
  (busy loops on the other 14 cores, half the time, slowed release's loop
  lines ×1.06 to ×1.60) while the brackets' kernel, a chain of dependent
  multiply-adds, keeps its speed.

The baseline and tolerance of each kernel come from a calibration before
the first round, the kernels timed on the pinned core with nothing else
there (its fastest sample, and a percentile of its samples' ratios over
it), unless the calibration ran in a slow state of the host; in a record
without one, from the fast state of its own brackets (a percentile of
their ratios below the fast state's cut, halfway in ratio to the first
slow level); at least the least tolerance, at most the cut. A line over
the large array is judged by the stream kernel too, where the record has
it: a neighbour streaming memory slows those lines and not the chain.
What stays unseen: a slow phase of the host that starts and ends inside a
line, and a bracket that the host slowed as a whole while the line ran
fast (counted disturbed: lost, not wrong). The measuring judges live by
the same functions, to repeat a disturbed binary in its round."""
from dataclasses import dataclass
from math import ceil
from statistics import median
from typing import NamedTuple, Optional

from ..base.timed_lines import in_memory


# The checks a line can fail, in the order they are applied: the first that
# fails sets it apart.
FAILED, NOT_PRINTED, CHAIN, RUN_DELAY, STREAM, OTHER_CORES = (
    "the attempt failed", "not printed", "the chain kernel", "the run delay",
    "the memory kernel", "the other cores")


CHECKS = (FAILED, NOT_PRINTED, CHAIN, RUN_DELAY, STREAM, OTHER_CORES)


@dataclass(frozen=True)
class Judgement:
    """One attempt's lines, clean or not, and why (host.judge): the reason in
    words, and the check that set the line apart first (one of CHECKS;
    None where it is clean or was not judged)."""
    clean: tuple
    reason: tuple
    check: tuple = ()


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
    if "start_clock_ns" in fields:  # a library that keeps the clock readings
        found.update({name: int(fields[name]) for name in CLOCK_FIELDS})
    return found


# The fields of a Bracket that hold the line's two readings of the tick
# counter's clock, as the program got them, and the clock's resolution.
CLOCK_FIELDS = ("start_clock_ns", "end_clock_ns", "clock_resolution_ns")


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


def tolerance(times, calibration, rules):
    """The time a kernel's brackets are judged against and the tolerance
    beyond it: (baseline, tolerance, whether the baseline is the
    calibration's). With a calibration, its fastest sample is the baseline,
    the speed the host gave the idle core just before the rounds, and the
    spread of its samples the tolerance (the rules' calibration share
    percentile of their ratios over their anchor); but a calibration
    slower than the record's fastest bracket by the fast state's cut or
    more ran in one of the host's slow states, and the record's fastest is
    the baseline then. Without one, the record's fastest and the spread of
    its fast state (the rules' fast state share). The tolerance is at least
    the least tolerance, at most the cut."""
    fastest, cut = min(times), rules.fast_state_cut
    if calibration:
        least = min(calibration)
        spread = nearest_rank([time / anchor(calibration, rules) for time in calibration],
                              rules.calibration_share)
        from_calibration = least < fastest * cut
        baseline = least if from_calibration else fastest
    else:
        fast = [time for time in times if time / fastest < cut]
        spread = nearest_rank([time / anchor(fast, rules) for time in fast],
                              rules.fast_state_share)
        baseline, from_calibration = fastest, False
    return baseline, min(cut, max(rules.least_tolerance, spread)), from_calibration


def anchor(samples, rules):
    """What a kernel's spread is measured from: where the brackets are judged
    against their part of the run, the same quantile of the samples as the
    brackets' reference takes (the spread above the typical time, not above
    the fastest); else the fastest."""
    if rules.baseline_window_s is None:
        return min(samples)
    return nearest_rank(samples, rules.baseline_share)


def speed(attempts, calibration, rules):
    """The reference the attempts' lines are judged against (Reference), or
    None without brackets. calibration: the kernels timed before the first
    round (calibration_line), or None; rules: policy.HostRules."""
    chain = [time for attempt in attempts for bracket in attempt["brackets"] or ()
             for time in kernel_times(bracket)]
    if not chain:
        return None
    stream = [time for attempt in attempts for bracket in attempt["brackets"] or ()
              for time in kernel_times(bracket, "stream") or ()]
    samples = calibration or ()
    chain_ns, chain_tolerance, baseline = tolerance(
        chain, [median(s["chain_ns"]) for s in samples], rules)
    stream_ns, stream_tolerance, _ = (
        tolerance(stream, [median(s["stream_ns"]) for s in samples], rules) if stream
        else (None, None, None))
    return Reference(chain_ns, chain_tolerance, stream_ns, stream_tolerance, bool(samples),
                     baseline)


def nearest_rank(values, share):
    """The value below which the share of values lies (nearest rank)."""
    ordered = sorted(values)
    return ordered[max(0, ceil(share * len(ordered)) - 1)]


def following(attempts, reference, rules, only=None):
    """Per attempt, the reference of its part of the run (see
    policy.HostRules.baseline_window_s): for each kernel, the rules'
    share's quantile of its brackets over the attempts that started within
    the window either side, at least the fixed baseline and at most it
    times the fast state's cut (an hour in a slower state is the hour; a
    step of the host's share beyond the cut is not). An attempt without a
    start time has the whole run for its part, so that its reference is the
    same quantile its tolerance is measured from (tolerance). The fixed
    reference where the rule is off, or an attempt has no brackets, or is
    not among only (indices into attempts; None: all)."""
    if reference is None or rules.baseline_window_s is None:
        return [reference] * len(attempts)
    kernels = [("chain_ns", "kernel")] + ([("stream_ns", "stream")] if reference.stream_ns else [])
    times = {kernel: [[time for bracket in attempt["brackets"] or ()
                       for time in kernel_times(bracket, kernel) or ()] for attempt in attempts]
             for _, kernel in kernels}

    def around(neighbours):  # the reference of the attempts at these indices
        moved = {}
        for field, kernel in kernels:
            near = [time for n in neighbours for time in times[kernel][n]]
            fixed = getattr(reference, field)
            if near:
                moved[field] = min(max(fixed, nearest_rank(near, rules.baseline_share)),
                                   fixed * rules.fast_state_cut)
        return reference._replace(**moved)

    wanted = range(len(attempts)) if only is None else only
    found = [reference] * len(attempts)
    timed = sorted((attempt["started_s"], n) for n, attempt in enumerate(attempts)
                   if attempt.get("started_s") is not None and attempt["brackets"])
    unstarted = [n for n in wanted if attempts[n].get("started_s") is None
                 and attempts[n]["brackets"]]
    if unstarted:
        whole = around(range(len(attempts)))
        for n in unstarted:
            found[n] = whole
    low = high = 0
    window = rules.baseline_window_s
    for start, n in timed:
        while timed[low][0] < start - window:
            low += 1
        while high < len(timed) and timed[high][0] <= start + window:
            high += 1
        if n in wanted:
            found[n] = around([m for _, m in timed[low:high]])
    return found


def judged(attempts, calibration, rules, lines):
    """Every attempt's verdict as the report judges a record: the record's
    reference (speed), each attempt's part of the run (following), and the
    verdict against it (judge); lines(attempt): how many timed lines its
    program has. Returns (the verdicts, the references, the record's)."""
    reference = speed(attempts, calibration, rules)
    references = following(attempts, reference, rules)
    return ([judge(attempt, lines(attempt), local, rules)
             for attempt, local in zip(attempts, references)], references, reference)


def judge(attempt, lines, reference, rules):
    """The verdict on one attempt: clean (a bool per timed line), reason
    (None or why, per line) and check (None or the check that failed, per
    line); lines: how many timed lines its program has; reference: speed()
    of the record, or None where nothing was bracketed (then clean is None
    throughout), or its part of the run's (following); rules:
    policy.HostRules."""
    if attempt["failed"]:
        return Judgement(clean=(False,) * lines,
                         reason=(f"the attempt failed: {attempt['failed']}",) * lines,
                         check=(FAILED,) * lines)
    if attempt["brackets"] is None:
        return Judgement(clean=(None,) * lines, reason=("not bracketed",) * lines,
                         check=(None,) * lines)
    beside = attempt.get("others_busy")
    crowded = ((OTHER_CORES, f"the other cores did {beside:.1f} cores' work meanwhile")
               if beside is not None and beside > rules.others_busy_limit else (None, None))
    found = [why_disturbed(attempt, place, reference, rules) or crowded for place in range(lines)]
    return Judgement(clean=tuple(reason is None for _, reason in found),
                     reason=tuple(reason for _, reason in found),
                     check=tuple(check for check, _ in found))


def why_disturbed(attempt, place, reference, rules):
    """(the check that failed, why) for a line, or None where it passed them."""
    if place >= len(attempt["ms"]) or place >= len(attempt["brackets"]):
        return NOT_PRINTED, "not printed"
    bracket = attempt["brackets"][place]
    start, end = chain_ratios(attempt, place, reference)
    if max(start, end) > reference.chain_tolerance:
        return CHAIN, f"brackets ×{start:.2f} and ×{end:.2f} of the fastest"
    # the guest's own cause first: it moves the attempts' core
    if waited_at(attempt, place, rules):
        return RUN_DELAY, f"waited {bracket['run_delay_ns'] / 1e6:.2f} ms for a CPU"
    streamed = kernel_times(bracket, "stream")
    judged = in_memory(attempt["program"], place) or rules.memory_judges_small_array
    if reference.stream_ns and streamed and judged:
        start, end = (time / reference.stream_ns for time in streamed)
        if max(start, end) > reference.stream_tolerance:
            return STREAM, f"the memory kernel ×{start:.2f} and ×{end:.2f} of the fastest"
    return None


def waited_at(attempt, place, rules):
    """Whether a line waited for a CPU longer than its share allows."""
    delay_ms = attempt["brackets"][place]["run_delay_ns"] / 1e6
    return delay_ms > max(rules.run_delay_floor_ms, rules.run_delay_share * attempt["ms"][place])


def waited(attempt, lines, reference, rules):
    """Whether the run delay set any of the attempt's lines aside, its
    brackets being fast: the guest kept its core from it (measuring moves
    to another core)."""
    if attempt["failed"] or attempt["brackets"] is None:
        return False
    return any(place < len(attempt["ms"]) and place < len(attempt["brackets"])
               and not exceeds(attempt, place, reference)
               and waited_at(attempt, place, rules)
               for place in range(lines))


def chain_ratios(attempt, place, reference):
    """A line's chain brackets, start and end, over the baseline."""
    return tuple(time / reference.chain_ns for time in kernel_times(attempt["brackets"][place]))


def exceeds(attempt, place, reference):
    """Whether a line's chain brackets are beyond the tolerance."""
    return max(chain_ratios(attempt, place, reference)) > reference.chain_tolerance
