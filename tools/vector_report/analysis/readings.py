"""The timed lines by the clock readings the programs make. The host
brackets (tools/host) keep each timed region's two readings of the tick
counter's clock (CLOCK_BOOTTIME), in ns, exactly as the program got them.
The tick counter (platform/platform_posix.cpp) is those readings' whole
milliseconds, floor(ns / 10^6), and a line prints the difference of its two
counts (modulo 2^32, as platform::ticks_between takes it). So with d = end
- start in ns, the printed milliseconds are floor(d / 10^6) or one more,

    (end - start) / 10^6 - 1  <  printed  <  (end - start) / 10^6 + 1,

strictly within one tick of the readings' own interval, and equal to it
where d is a whole number of milliseconds; and, from the two readings
themselves, exactly floor(end / 10^6) - floor(start / 10^6). A line's
figure is then (end - start) / 10^6 ms, known to the clock's resolution
instead of to a tick; the printed milliseconds stay the programs' output
and become the cross-check: a line's readings are taken only where its
printed milliseconds are exactly the count the tick counter makes of them,
and a line whose are not says why and keeps its printed figure. Where an
attempt has no readings (a record made before the library kept them, a run
without the library, the Windows builds) its figures are the printed
milliseconds, at the tick, as before."""
from dataclasses import dataclass
from typing import Optional

from ..base.configurations import WARM_UP_ROUNDS
from ..base.statistics import TICK_MS

NS_PER_MS = 1_000_000
COUNTER_WRAP = 2**32  # the tick counter's values are its low 32 bits


@dataclass(frozen=True)
class Disagreement:
    """A line whose printed milliseconds are not what its readings give."""
    configuration: str
    program: str
    place: int
    round: int
    position: int
    printed_ms: float
    readings_ms: Optional[float]  # None: a reading failed
    reason: str


@dataclass(frozen=True)
class Readings:
    """The clock readings over a record (readings.summary), where any attempt
    has them: the attempts and lines checked against their printed
    milliseconds and how many agree (the rest each with its reason); the
    clocks' resolutions in ns; of the counted rounds' clean figures, how
    many come from the readings; and the lines (per build, program, layout
    and place, with at least least_attempts clean attempts) whose figures
    take only two values one tick apart, by the printed milliseconds and by
    the figures counted."""
    attempts: int
    lines: int
    agree: int
    disagree: tuple[Disagreement, ...]
    resolutions_ns: tuple
    clean_figures: int
    from_readings: int
    lines_examined: int
    two_values_printed: int
    two_values_counted: int
    least_attempts: int   # the clean attempts a line needs to be examined

    @property
    def named(self):
        """The disagreements a page names; the rest it counts."""
        return self.disagree[:NAMED_DISAGREEMENTS]

    @property
    def share(self):
        """The share of the clean figures that come from the readings."""
        return self.from_readings / self.clean_figures if self.clean_figures else None


TWO_VALUES_LEAST = 3
NAMED_DISAGREEMENTS = 5  # of the lines that disagree, those the page names


def clock_readings(bracket):
    """A line's (start, end, resolution) in ns, or None where its bracket has
    none; a reading or a resolution that failed reads as -1."""
    if not bracket or "start_clock_ns" not in bracket:
        return None
    return bracket["start_clock_ns"], bracket["end_clock_ns"], bracket["clock_resolution_ns"]


def tick_count_ms(start_ns, end_ns):
    """What the program prints from these two readings: the difference of
    their whole milliseconds modulo 2^32, as the stream prints a double (six
    significant digits, which hold every count under 10^6 ms whole)."""
    count = (end_ns // NS_PER_MS - start_ns // NS_PER_MS) % COUNTER_WRAP
    return float(f"{count:g}")


def disagreement(printed, found):
    """Why a line's printed milliseconds are not what its readings (start,
    end, resolution) give, or None where they are."""
    start, end, _ = found
    if start < 0 or end < 0:
        return "a clock reading failed"
    counted = tick_count_ms(start, end)
    if printed == counted:
        return None
    interval = (end - start) / NS_PER_MS
    if abs(printed - interval) < TICK_MS:
        return (f"printed {printed:g} ms, within a tick of the readings' {interval:.3f} ms but "
                f"not the {counted:g} whole milliseconds between them: not the readings the "
                "program took")
    return (f"printed {printed:g} ms, the readings give {interval:.3f} ms: more than a tick "
            "apart, not the readings the program took")


def figure(attempt, place):
    """The line's figure in ms and its resolution in ms: from its clock
    readings where its bracket has them and its printed milliseconds agree
    with them (the clock's resolution, or 1 ns where the clock gave none),
    else the printed milliseconds at the tick."""
    printed = attempt["ms"][place]
    brackets = attempt.get("brackets") or ()
    found = clock_readings(brackets[place]) if place < len(brackets) else None
    if found is None or printed is None or disagreement(printed, found) is not None:
        return printed, TICK_MS
    start, end, resolution = found
    return (end - start) / NS_PER_MS, (resolution if resolution > 0 else 1) / NS_PER_MS


def checked_lines(attempt):
    """The places of an attempt's lines that have both printed milliseconds
    and clock readings."""
    brackets = attempt.get("brackets") or ()
    return [place for place in range(min(len(attempt["ms"]), len(brackets)))
            if clock_readings(brackets[place]) is not None and attempt["ms"][place] is not None]


def summary(attempts, classification):
    """derived.readings: the cross-check of every attempt's readings and
    printed milliseconds, and what the readings give the counted figures;
    None where no attempt has readings (then every figure is as printed)."""
    checked = [(attempt, checked_lines(attempt)) for attempt in attempts]
    checked = [(attempt, places) for attempt, places in checked if places]
    if not checked:
        return None
    disagree = []
    for attempt, places in checked:
        for place in places:
            found = clock_readings(attempt["brackets"][place])
            why = disagreement(attempt["ms"][place], found)
            if why is not None:
                start, end, _ = found
                disagree.append(Disagreement(
                    configuration=attempt["configuration"], program=attempt["program"],
                    place=place, round=attempt["round"], position=attempt["position"],
                    printed_ms=attempt["ms"][place],
                    readings_ms=None if min(start, end) < 0 else (end - start) / NS_PER_MS,
                    reason=why))
    lines = sum(len(places) for _, places in checked)
    clean = clean_figures(attempts, classification)
    two = [(printed, counted) for printed, counted in clean.values()
           if len(printed) >= TWO_VALUES_LEAST]
    return Readings(
        attempts=len(checked), lines=lines, agree=lines - len(disagree),
        disagree=tuple(disagree),
        resolutions_ns=tuple(sorted({attempt["brackets"][place]["clock_resolution_ns"]
                                     for attempt, places in checked for place in places})),
        clean_figures=sum(len(counted) for _, counted in clean.values()),
        from_readings=sum(1 for _, counted in clean.values() for _, tick in counted
                          if tick < TICK_MS),
        lines_examined=len(two),
        two_values_printed=sum(1 for printed, _ in two if two_values(printed)),
        two_values_counted=sum(1 for _, counted in two if two_values([ms for ms, _ in counted])),
        least_attempts=TWO_VALUES_LEAST)


def clean_figures(attempts, classification):
    """{(configuration, program, code offset, place): (the printed ms, the
    figures with their resolutions)} of the clean lines of the counted
    rounds, as lines.counted takes them (where nothing was classified,
    every attempt's)."""
    found = {}
    for attempt, judged in zip(attempts, classification):
        if attempt["round"] < WARM_UP_ROUNDS:
            continue
        for place, clean in enumerate(judged.clean):
            if clean is not False and place < len(attempt["ms"]):
                printed, counted = found.setdefault(
                    (attempt["configuration"], attempt["program"],
                     attempt["layout"]["code_offset"], place), ([], []))
                printed.append(attempt["ms"][place])
                counted.append(figure(attempt, place))
    return found


def two_values(figures):
    """Whether the figures take exactly two values, one tick apart: a line
    whose spread the tick's rounding alone could make."""
    values = sorted(set(figures))
    return len(values) == 2 and values[1] - values[0] == TICK_MS
