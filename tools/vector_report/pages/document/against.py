"""Earlier records' verdicts and ratios beside this one's, whether the
ladder's steps replicate, and where the processors match, the lines' figures."""
from ..cells import processor, processor_brief, ratio_number, ratio_with_interval, table
from ..verdict_words import words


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

def line_figures_against(told, rules):
    """Where the processors are the same kind, the lines' figures side by side."""
    found = told.line_figures
    if not found:
        return ""
    far = [[f"{row.program}: {row.name}", f"`{row.configuration}`", f"{row.before:.1f}",
            f"{row.after:.1f}", f"×{ratio_number(row.change)}"] for row in found.apart]
    return f"""
The two records name the same kind of processor, so the lines' figures are set side by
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

def line_figures_summary(told, rules):
    """The lines' figures' agreement in a sentence, where the processors match."""
    found = told.line_figures
    if not found:
        return ""
    return (f" The same kind of processor, so the lines' figures too: of {len(found.rows)}, "
            f"{found.within_near} within {share(rules.near)} and {found.within_far} within "
            f"{share(rules.far)}, now over then ×{ratio_number(found.median_change)} (median); "
            f"of the {found.with_intervals} with an interval in both, "
            f"{found.inside_each_other} lie each within the other's.")

def reversals(told):
    """How many verdicts reversed, in a clause."""
    count = len(told.reversed)
    if not count:
        return "no verdict reversed (faster in one run, slower in the other)"
    return (f"{count} verdict{'s' if count > 1 else ''} reversed (faster in one run, slower in "
            "the other)")

def processor_then(told):
    """The earlier run's processor as the run box names it beside this one's:
    "same processor", "family 26", "family 25 model 2", or none named."""
    if told.same_processor:
        return "same processor"
    then, now = told.cpu_then, told.cpu_now
    if then is None:
        return "no processor named"
    if now is None:
        return f"family {then['family']} model {then['model']}; this run names none"
    if then["family"] != now["family"]:
        return f"family {then['family']}"
    if then["model"] != now["model"]:
        return f"family {then['family']} model {then['model']}"
    return "another processor"

def agreement(told, rules, noun=" step ratios"):
    """A record's step ratios beside these in a clause: on the same kind of
    processor, how many agree within their intervals; on another, how many
    within the far bound (noun: what they are called, the first time)."""
    found = told.replication
    if told.same_processor:
        if not found.with_intervals:
            return "no step line has an interval in both records"
        return (f"{found.agree} of {found.with_intervals}{noun} agree within their "
                "intervals")
    return f"{found.within_far} of {found.lines}{noun} within {share(rules.far)}"

def replication_box(derived):
    """The run box's line on replication (None without an earlier record):
    the records of the same processor by how many step ratios agree within
    their intervals, the others by how many lie within the far bound, each
    named by its date (and its processor where it is another), then the
    reversals."""
    told = [one for one in derived.against if one.replication]
    if not told:
        return None
    rules = derived.policy

    def each(one):
        found = one.replication
        counted = (f"{found.agree} of {found.with_intervals}" if one.same_processor
                   else f"{found.within_far} of {found.lines}")
        where = one.date if one.same_processor else f"{one.date}, {processor_then(one)}"
        reversed_ = (f", {len(one.reversed)} verdict{'s' if len(one.reversed) > 1 else ''} "
                     "reversed" if one.reversed else "")
        return f"{counted} ({where}{reversed_})"

    same = [one for one in told if one.same_processor and one.replication.with_intervals]
    other = [one for one in told if not one.same_processor]
    parts = []
    if same:
        parts.append("on the same processor, step ratios agreeing within their intervals: "
                     + ", ".join(map(each, same)))
    if other:
        parts.append(f"on {'others' if same else 'other processors'}, step ratios within "
                     f"{share(rules.far)}: " + ", ".join(map(each, other)))
    turned = "" if any(one.reversed for one in told) else "; no verdict reversed"
    return "; ".join(parts) + turned + " ([against.md](against.md))"

def replication_words(told, rules):
    """The step ratios side by side in a sentence or two: by their
    intervals on the same kind of processor, by the bounds on another."""
    found = told.replication
    if found is None:
        return "The step ratios were not set side by side (derived before they were)."
    bounds = (f"of the {found.lines} step lines with a ratio in both, {found.within_near} lie "
              f"within {share(rules.near)} of each other and {found.within_far} within "
              f"{share(rules.far)}")
    if told.same_processor:
        tested = (f"of the {found.with_intervals} step lines where both records give an "
                  f"interval, {found.agree} agree within their intervals (|z| < "
                  f"{found.z_bound:.2f}, z the two ratios' log difference over its standard "
                  f"error) and {len(found.disagree)} do not"
                  if found.with_intervals else "no step line has an interval in both records")
        return f"The same kind of processor: {tested}; by the bounds, {bounds}."
    if told.cpu_then is None or told.cpu_now is None:
        which = ("The earlier record" if told.cpu_then is None else "This record") + \
            " names no processor"
        why = "It may have run on another kind, and a processor"
    else:
        which = f"Another processor ({processor_brief(told.cpu_then)})"
        why = "A processor of another kind"
    return (f"{which}: {bounds}. {why} may move a ratio itself, which neither run's interval "
            "allows for, so the bounds judge them, not the intervals.")

def against_summary(told, rules):
    """One earlier run beside this one, in a paragraph."""
    middle = told.median_width_ratio
    return (f"- Against {run_name(told)} ({told.attempts} runs in "
            f"{told.duration_s / 60:.0f} minutes, "
            f"{'bracketed' if told.bracketed else 'its attempts not bracketed'}). "
            f"{replication_words(told, rules)} Of the {told.comparison_ratios} comparisons' "
            f"ratios (loop forms and append runs), {told.comparisons_near} within "
            f"{share(rules.near)} of the earlier run's and {told.comparisons_far} within "
            f"{share(rules.far)}. Of {len(told.rows)} verdicts, {told.held} held and "
            f"{len(told.changed)} changed; the intervals' widths went to "
            f"×{ratio_number(middle) if middle else '—'} of what they were (median); "
            f"{reversals(told)}.{line_figures_summary(told, rules)}")

def against_section(derived, charts):
    """On report.md: each earlier record in a line; the rest in against.md."""
    if not derived.against:
        return ""
    rules = derived.policy
    items = "\n".join(f"- {run_name(told)} ({processor_then(told)}): "
                      + (f"{agreement(told, rules)}; " if told.replication else "")
                      + f"of {len(told.rows)} verdicts, {told.held} held, "
                      + f"{len(told.reversed) or 'none'} reversed."
                      for told in derived.against)
    return f"""
## Against earlier runs

The same questions in earlier records, derived again under today's rules (a
verdict reversed: faster in one run, slower in the other); the comparison in
full, and its tables, in [against.md](against.md):

{items}
"""

def disagreeing(told):
    """On the same kind of processor, the step ratios whose intervals do not
    hold each other's, in a table."""
    found = told.replication
    if not told.same_processor or not found or not found.with_intervals:
        return ""
    cells = [[row.question, f"`{row.line}`", ratio_with_interval(row.ratio_before, row.ci_before),
              ratio_with_interval(row.ratio_after, row.ci_after), f"{row.z:+.1f}"]
             for row in found.disagree]
    return f"""

The step ratios that do not agree within their intervals (|z| ≥ {found.z_bound:.2f}), of
the {found.with_intervals} with an interval in both:

{table(["step", "line", "ratio then", "ratio now", "z"], cells, "--:::")
 if cells else "none."}"""

def against_one(told, rules):
    rows, changed = told.rows, told.changed
    cells = [[row.question, f"`{row.line}`", words(row.before, short=True),
              words(row.after, short=True),
              "—" if row.width_before is None else f"{row.width_before:.0%}",
              "—" if row.width_after is None else f"{row.width_after:.0%}"]
             for row in changed]
    far = [[row.question, f"`{row.line}`", f"×{ratio_number(row.ratio_before)}",
            f"×{ratio_number(row.ratio_after)}", f"×{ratio_number(row.change)}"]
           for row in told.apart]
    turned = [[row.question, f"`{row.line}`", words(row.before, short=True),
               words(row.after, short=True), f"×{ratio_number(row.ratio_before)}",
               f"×{ratio_number(row.ratio_after)}"] for row in told.reversed]
    return f"""
### {run_name(told)[0].upper() + run_name(told)[1:]}

The verdicts that changed, of {len(rows)}:

{table(["question", "line", "then", "now", "width then", "width now"], cells, "----::")
 if cells else "none."}{processors_differ(told)}{disagreeing(told)}

The ratios further apart than {share(rules.far)}:

{table(["question", "line", "then", "now", "now over then"], far, "--:::")
 if far else "none."}

The verdicts that reversed (faster in one run, slower in the other):

{table(["question", "line", "then", "now", "ratio then", "ratio now"], turned, "----::")
 if turned else "none."}
{line_figures_against(told, rules)}"""

def against_page(derived, charts):
    """against.md: each earlier record beside this one, and its tables: the
    verdicts that changed, the step ratios that disagree, the ratios and
    lines' figures far apart, the verdicts that reversed."""
    if not derived.against:
        return ""
    items = "\n".join(against_summary(told, derived.policy) for told in derived.against)
    return (f"# Against earlier runs\n\nThe run of {derived.facts.date} "
            "([report.md](report.md)) beside earlier records of the same questions, derived "
            f"again under today's rules.\n\n{items}\n\n## The tables\n"
            + "".join(against_one(told, derived.policy) for told in derived.against))
