"""The heading and what the host did to the attempts, and how much of it the
report saw."""
from ..cells import budget_words, processor, quantile_words, ratio_number


def baseline_words(told, rules):
    """What the brackets' times are judged against."""
    if told.baseline_calibrated:
        return "the calibration's fastest, the speed the host gave the idle core before the rounds"
    if told.calibrated:
        return ("the record's fastest (the calibration ran in a slow state of the host, "
                f"×{rules.fast_state_cut:.2f} or more)")
    return "the record's fastest"

def following_words(told, rules):
    """Where each kernel is judged against its part of the run."""
    if told.moved_baseline is None:
        return ""
    return (f", or where the host ran slower for a stretch the "
            f"{quantile_words(rules.baseline_share)} of that kernel's "
            f"brackets over the attempts started within {rules.baseline_window_s:g} s either "
            f"side, at most ×{rules.fast_state_cut:.2f} of it (each kernel alike: a slow hour is "
            "the hour, which pairs close in time cancel, while a spike or a neighbour's burst "
            "within it departs from the attempts around it; "
            f"{told.moved_baseline:.0%} of the counted attempts were judged against a moved "
            "reference)")

def tolerance_words(told):
    """Where the brackets' tolerances came from."""
    share = f"the {told.tolerance_share * 100:.0f}th percentile of " if told.tolerance_share else ""
    if told.calibrated:
        return (f"{share}a calibration of the kernels before the first round "
                f"({told.calibration_samples} samples on the pinned core, nothing else run there)")
    return f"{share}the fast state's own spread in the record's brackets"

def stream_words(told, rules):
    """The stream kernel, or that the record's brackets hold the chain alone."""
    if told.fastest_stream_ms is None:
        return ("This record's brackets hold the chain alone (they were made before the "
                "library also streamed through memory), so every line is judged by the chain: "
                "a neighbour that streams memory slows the large array's lines and not the "
                "chain, and passes unseen.")
    size = ("twice the last-level cache" if told.stream_size_read else
            "a fixed size: the machine's cache sizes could not be read")
    small = ("the small array's lines too, which stay in the cache: a slow host shows in that "
             "kernel where it slows them and the chain passes" if rules.memory_judges_small_array
             else "the small array's lines, which stay in the cache, are judged by the chain")
    return (f"Beside the chain the library streamed through a buffer of "
            f"{told.stream_bytes / 2**20:.0f} MiB ({size}) as many times: a line over the large "
            f"array is clean only where that kernel too stays within ×{told.stream_tolerance:.2f} "
            f"of its fastest ({told.fastest_stream_ms:.2f} ms){moved_too(told)}, since a neighbour that streams "
            f"memory slows those lines and not the chain; {small}.")

def moved_too(told):
    return "" if told.moved_baseline is None else " or of its part of the run, as the chain"

def others_words(told):
    """The guest's other cores, where the record read them."""
    if told.others_busy_limit is None or not told.others_read:
        return ""
    return (f", and when the guest's other cores did under {told.others_busy_limit} cores' "
            "worth of work while the attempt ran (`/proc/stat`)")

def deadline_words(settings):
    if settings.deadline_s is None:
        return ""
    cut = settings.rounds_cut
    return (f" The rounds had to end within {settings.deadline_s / 60:.0f} minutes of the "
            "start" + (f", which left no time for the last {cut}." if cut else
                       ", and all of them did."))

def gap_words(noise):
    """The correlation of neighbouring attempts' noise, gap by gap."""
    if noise is None:
        return "too few attempts to say"
    unit = " s" if noise.unit == "seconds" else ""
    parts = []
    for gap in noise.bins:
        if gap.below is None:
            span = f"{gap.start}{unit} and more"
        elif unit:  # seconds: from, and below the next bound
            span = f"{gap.start}–{gap.below}{unit}"
        else:  # places: the gaps counted
            last = gap.below - 1
            span = f"{gap.start}" if last == gap.start else f"{gap.start}–{last}"
        value = "—" if gap.correlation is None else f"{gap.correlation:+.2f}"
        parts.append(f"{span}: {value} ({gap.pairs} pairs)")
    return (f"{'; '.join(parts)}, gaps in {noise.unit} within a round, over "
            f"{noise.attempts} attempts whose residuals spread by {noise.residual_sd:.1%}")

def schedule_words(facts):
    """Why the schedule has its shape, as the record ran it."""
    if facts.settings is None:
        return ("This record's rounds shuffled every run freely; the report has since run "
                "each configuration's layouts back to back, in a shuffled order, because of "
                "the correlations above: a layout is then compared with neighbours that "
                "share more of its noise.")
    return ("Each configuration's layouts ran back to back, in a shuffled order, the blocks "
            "shuffled too, because neighbouring attempts share more of their noise than "
            "distant ones (above): a layout is compared with the neighbours that share most.")

def spread_words(spread):
    if spread is None:
        return "no line has 3 clean attempts in one build and layout"
    return (f"median {spread.median:.1%}, greatest {spread.greatest:.1%}, over "
            f"{spread.lines} lines with at least 3")

def disturbed_words(slower, rules):
    if slower is None:
        return "no disturbed line has a clean counterpart"
    return (f"×{ratio_number(slower.median)} (median) over {slower.lines} lines, "
            f"{slower.slowed_share:.0%} of them above ×{rules.slowed_above:g}")

def set_apart_words(checks, rules):
    """What each check set apart first, and how slow those lines ran."""
    if not checks:
        return "none"
    return "; ".join(
        f"{told.check}, {told.lines} line{'s' if told.lines != 1 else ''} ({told.share:.1%})" + (
            f", ×{ratio_number(told.slower.median)} of the clean median "
            f"({told.slower.slowed_share:.0%} of the {told.slower.lines} with one above "
            f"×{rules.slowed_above:g})"
            if told.slower else "")
        for told in checks)

def readings_words(found):
    """The lines' clock readings against their printed milliseconds, and what
    the figures take from them; nothing where the record has none."""
    if found is None:
        return ""
    resolution = " or ".join(f"{ns} ns" if ns > 0 else "not known"
                             for ns in found.resolutions_ns)
    if found.disagree:
        named = "; ".join(f"`{one.configuration}` {one.program}'s line {one.place + 1} in "
                          f"round {one.round}: {one.reason}" for one in found.named)
        more = len(found.disagree) - len(found.named)
        agreement = (f"{found.agree} agree; {len(found.disagree)} do not, and keep their "
                     f"printed figures ({named}{f'; and {more} more' if more else ''})")
    else:
        agreement = "every one agrees"
    share = (f"{found.share:.1%} of the {found.clean_figures} clean figures of the counted "
             "rounds come from the readings" if found.clean_figures
             else "The counted rounds have no clean figure")
    return f"""
Each line is timed by the clock the program reads: the library kept the
line's two readings of the tick counter's clock (`CLOCK_BOOTTIME`, in ns, its
resolution {resolution}), and the line's figure is their difference. The
printed milliseconds are then the cross-check: they must be the whole
milliseconds between the two readings, and so lie strictly within one tick
of their difference. Of {found.lines} lines with readings in {found.attempts} attempts,
{agreement}. {share}; {two_values_words(found)}.
"""


def two_values_words(found):
    """How many lines the tick's rounding alone could have spread, by the
    printed milliseconds and by the figures counted."""
    if not found.lines_examined:
        return f"no line has {found.least_attempts} clean attempts in one build and layout"
    return (f"of the {found.lines_examined} lines with at least {found.least_attempts} clean "
            f"attempts in one build and layout, {found.two_values_printed} took only two values "
            f"a tick apart by their printed milliseconds and {found.two_values_counted} by the "
            "figures counted")


def host_section(derived, heading="## What the host did"):
    """What the host did to the attempts, and how much of it the report saw."""
    told, facts, rules = derived.host, derived.facts, derived.policy.host
    if told.clean_share is None:
        return f"""{heading}

Not seen: the record's {told.attempts} attempts were measured before the
report bracketed each timed line, so nothing says which of them ran at the
host's full speed. The figures below mix whatever speed the host gave them
(this machine's virtual CPUs have run at ×1, ×{rules.observed_step:g}, ×2 and ×3 of their clean
time, switching within seconds). Processor: {processor(facts.cpu)}.

- How much of an attempt's noise its neighbours share (the correlation of
  the attempts' residuals, each the mean log of its lines over their
  medians in the same build and layout): {gap_words(told.noise_by_gap)}.
  {schedule_words(facts)}
"""
    settings = facts.settings
    cores = ", ".join(str(core) for core in told.cores_used) or "none"
    warning = (f"\n**Measured on a disturbed host**: fewer than {told.clean_share_floor:.0%} of "
               "the counted lines ran clean, so the figures rest on few attempts and may still "
               "hold some of the host's slow states; the README's lesson is not rewritten "
               "from this record.\n" if told.disturbed_host else "")
    return f"""{heading}
{warning}
{told.attempts} attempts, {told.repeats} of them repeats and {told.failed} failed;
{told.clean_share:.1%} of the counted attempts' timed lines ran clean. Estimator:
{told.estimator}. {len(told.left_out)} line-rounds had no clean attempt and are left out of
their rounds' figures.
{readings_words(derived.readings)}
Each attempt ran pinned to one core (cores used: {cores}; {told.unpinned} attempts
unpinned), with the host brackets preloaded (`tools/host`): before a timed
line's first reading of the tick counter's clock and after its second, the
library timed a fixed chain of multiply-adds {told.kernel_repeats} times and read the
line's run delay (`/proc/self/schedstat`) and involuntary switches. A line is
clean when the median kernel time at both its ends is within ×{told.tolerance:.2f} of {baseline_words(told, rules)} ({told.fastest_kernel_ms:.3f} ms){following_words(told, rules)}, {tolerance_words(told)} (at least ×{rules.least_tolerance:.2f}), and when it waited for a CPU less than
{told.run_delay.share:.0%} of its time (at least {told.run_delay.floor_ms} ms){others_words(told)}. {stream_words(told, rules)} A disturbed attempt was followed by
another of the same binary later in its round, at most
{settings.measuring.repeats_per_round} a round, while the repeats took at most {budget_words(settings)}.{deadline_words(settings)} A slow phase of
the host that starts and ends inside one timed line passes unseen.

- The clean attempts' spread (per line, build and layout, over the rounds):
  {spread_words(told.clean_spread)}.
- The lines classed disturbed, against the same line's clean median:
  {disturbed_words(told.disturbed_over_clean, rules)}.
- What each check set apart, of the counted lines (a line counts under the
  first check it fails, in this order): {set_apart_words(told.set_apart, rules)}.
- How much of an attempt's noise its neighbours share (the correlation of
  the clean attempts' residuals, each the mean log of its clean lines over
  their medians in the same build and layout): {gap_words(told.noise_by_gap)}.
  {schedule_words(facts)}
- Processor: {processor(facts.cpu)}.
"""

def heading_section(derived, charts):
    """The title."""
    return "# What each part of the debug configuration costs\n"

def host_summary_section(derived, charts):
    """On report.md: what the host did, in short; the whole in host.md."""
    told = derived.host
    if told.clean_share is None:
        return f"""
## What the host did

Not seen: the record's {told.attempts} attempts were measured before the
report bracketed each timed line ([host.md](host.md)).
"""
    return f"""
## What the host did

{told.attempts} attempts, {told.repeats} of them repeats and {told.failed} failed;
{told.clean_share:.1%} of the counted lines ran clean, judged by the host brackets
(`tools/host`) timed at both ends of each. How, and what each check set
apart: [host.md](host.md).
"""

def host_page(derived, charts):
    """host.md: what the host did to the attempts, whole."""
    return (f"# What the host did\n\nThe run of {derived.facts.date}; the report is "
            f"[report.md](report.md).\n\n" + host_section(derived, "## The attempts"))
