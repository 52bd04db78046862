"""From the raw values to what the report shows: each line's summary per
configuration, what each step of the ladder costs, and the loop forms and
append runs against each other. Ratios are paired: a step's by round (both
builds ran in the same round), a comparison's by run (both lines ran in the
same process, one after the other). Each table of verdicts is a family for
Holm's correction: one step's lines, one configuration's comparisons."""
from .output import PROGRAMS, row_name
from .statistics import correct, paired_ratio, summary


def column(values, configuration, program, place):
    """One line's values over the rounds."""
    return [run[place] for run in values[configuration][program]]


def lines_of(labels, values):
    lines = []
    for program in PROGRAMS:
        for place, label in enumerate(labels[program]):
            lines.append({
                "program": program, "place": place, "label": label,
                "name": row_name(program, place, label),
                "results": {name: summary(column(values, name, program, place))
                            for name in values},
            })
    return lines


def step_costs(lines, values, steps):
    """Per step: what it adds to each line, in ms (the median of the
    differences, paired by round as the ratio is) and as the paired ratio of
    the rounds."""
    costs = []
    for configuration, below, adds in steps:
        rows = []
        for line in lines:
            program, place = line["program"], line["place"]
            ratio = paired_ratio(column(values, configuration, program, place),
                                 column(values, below, program, place))
            rows.append({
                "program": program, "place": place, "name": line["name"],
                "below_ms": line["results"][below]["median"],
                "ms": line["results"][configuration]["median"],
                "added_ms": ratio["difference"] if ratio else None,
                "ratio": ratio,
            })
        correct([row["ratio"] for row in rows])
        costs.append({"configuration": configuration, "below": below, "adds": adds,
                      "lines": rows})
    return costs


def comparisons(values, compared):
    """Per comparison and configuration: the paired ratio of the two lines."""
    found = []
    for program, place, other, question in compared:
        found.append({
            "program": program, "place": place, "other": other, "question": question,
            "results": {name: paired_ratio(column(values, name, program, place),
                                           column(values, name, program, other))
                        for name in values},
        })
    for name in values:
        correct([comparison["results"][name] for comparison in found])
    return found


def attach_inside(lines, counters, views):
    """Puts each line's counters and code view beside its results, keyed by
    configuration. The copy line has no loop of its own to view."""
    for line in lines:
        program, place = line["program"], line["place"]
        line["counters"] = {name: regions[program][place] for name, regions in counters.items()}
        line["code"] = {name: regions[program][place] for name, regions in views.items()}
