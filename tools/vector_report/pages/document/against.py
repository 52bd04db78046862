"""Earlier records' verdicts and ratios beside this one's, and where the
processors match, the medians."""
from ..cells import processor, ratio_at, table, words


def processors_differ(told):
    """The sentence that says the ratios, not the milliseconds, compare."""
    if told.same_processor:
        return ""
    if told.same_processor is None:
        which = ("the earlier record names no processor" if told.cpu_then is None
                 else "this record names no processor")
    else:
        which = (f"it ran on another processor ({processor(told.cpu_then)}; this one: "
                 f"{processor(told.cpu_now)})")
    return (f"\n\nThe milliseconds of the two records are not set side by side: {which}, and "
            "a processor moves every millisecond; the ratios of the steps and comparisons "
            "carry over more nearly, so they are.")

def medians_against(told, rules):
    """Where the processors are the same kind, the medians side by side."""
    found = told.medians
    if not found:
        return ""
    far = [[f"{row.program}: {row.name}", f"`{row.configuration}`", f"{row.before:.1f}",
            f"{row.after:.1f}", f"×{ratio_at(row.change)}"] for row in found.apart]
    return f"""
The two records name the same kind of processor, so the medians are set side by
side too: of {len(found.rows)} (a timed line in a build both ran), {found.within_near} are within {share(rules.near)}
of the earlier run's and {found.within_far} within {share(rules.far)}; of the {found.with_intervals} with an interval in
both, {found.inside_each_other} lie each within the other's interval. Those further apart than {share(rules.far)}:

{table(["line", "build", "then, ms", "now, ms", "now over then"], far, "--:::")
 if far else "none."}
"""

def share(bound):
    """A bound two runs agree within, as the share it allows: "5%"."""
    return f"{bound - 1:.0%}"

def run_name(told):
    source = f" (`{told.source}`)" if told.source else ""
    return f"the run of {told.date}{source}"

def medians_summary(told, rules):
    """The medians' agreement in a sentence, where the processors match."""
    found = told.medians
    if not found:
        return ""
    return (f" The same kind of processor, so the medians too: of {len(found.rows)}, "
            f"{found.within_near} within {share(rules.near)} and {found.within_far} within "
            f"{share(rules.far)}, now over then ×{ratio_at(found.median_change)} (median); "
            f"of the {found.with_intervals} with an interval in both, "
            f"{found.inside_each_other} lie each within the other's.")

def reversals(told):
    """How many verdicts reversed, in a clause."""
    count = len(told.reversed)
    if not count:
        return "no verdict reversed (faster in one run, slower in the other)"
    return (f"{count} verdict{'s' if count > 1 else ''} reversed (faster in one run, slower in "
            "the other)")

def against_summary(told, rules):
    """One earlier run beside this one, in a paragraph."""
    middle = told.median_width_ratio
    return (f"- Against {run_name(told)} ({told.attempts} runs in "
            f"{told.duration_s / 60:.0f} minutes, "
            f"{'bracketed' if told.bracketed else 'its attempts not bracketed'}): of "
            f"{len(told.rows)} verdicts, {told.held} held and {len(told.changed)} changed; the "
            f"intervals' widths went to ×{ratio_at(middle) if middle else '—'} of what they "
            f"were (median); of the {told.ratios} ratios, {told.within_near} within "
            f"{share(rules.near)} of the earlier run's and {told.within_far} within "
            f"{share(rules.far)}. Of the {told.steps_near} step lines whose two ratios lie "
            f"within {share(rules.near)} of each other, {told.steps_near_agree} say the same "
            f"word; {reversals(told)}.{medians_summary(told, rules)}"
            + ("" if told.same_processor else
               " Another processor, or one unnamed: the ratios compare, the milliseconds do "
               "not."))

def against_section(derived, charts):
    """On report.md: each earlier record in a line; the rest in against.md."""
    if not derived.against:
        return ""
    rules = derived.policy
    items = "\n".join(f"- {run_name(told)}: of {len(told.rows)} verdicts, {told.held} held; of "
                      f"{told.ratios} ratios, {told.within_far} within {share(rules.far)} of "
                      "the earlier run's." for told in derived.against)
    return f"""
## Against earlier runs

The same questions in earlier records, derived again under today's rules;
the comparison in full, and its tables, in [against.md](against.md):

{items}
"""

def against_one(told, rules):
    rows, changed = told.rows, told.changed
    cells = [[row.question, f"`{row.line}`", words(row.before, short=True),
              words(row.after, short=True),
              "—" if row.width_before is None else f"{row.width_before:.0%}",
              "—" if row.width_after is None else f"{row.width_after:.0%}"]
             for row in changed]
    far = [[row.question, f"`{row.line}`", f"×{ratio_at(row.ratio_before)}",
            f"×{ratio_at(row.ratio_after)}", f"×{ratio_at(row.change)}"]
           for row in told.apart]
    turned = [[row.question, f"`{row.line}`", words(row.before, short=True),
               words(row.after, short=True), f"×{ratio_at(row.ratio_before)}",
               f"×{ratio_at(row.ratio_after)}"] for row in told.reversed]
    return f"""
### {run_name(told)[0].upper() + run_name(told)[1:]}

The verdicts that changed, of {len(rows)}:

{table(["question", "line", "then", "now", "width then", "width now"], cells, "----::")
 if cells else "none."}{processors_differ(told)}

The ratios further apart than {share(rules.far)}:

{table(["question", "line", "then", "now", "now over then"], far, "--:::")
 if far else "none."}

The verdicts that reversed (faster in one run, slower in the other):

{table(["question", "line", "then", "now", "ratio then", "ratio now"], turned, "----::")
 if turned else "none."}
{medians_against(told, rules)}"""

def against_page(derived, charts):
    """against.md: each earlier record beside this one, and its tables: the
    verdicts that changed, the ratios and medians far apart."""
    if not derived.against:
        return ""
    items = "\n".join(against_summary(told, derived.policy) for told in derived.against)
    return (f"# Against earlier runs\n\nThe run of {derived.facts.date} "
            "([report.md](report.md)) beside earlier records of the same questions, derived "
            f"again under today's rules.\n\n{items}\n\n## The tables\n"
            + "".join(against_one(told, derived.policy) for told in derived.against))
