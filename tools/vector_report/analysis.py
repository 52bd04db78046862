"""From the raw values to what the report shows: each line's summary per
configuration, what each step of the ladder costs, the loop forms and
append runs against each other, and where the code sat. Ratios are paired: a
step's by round (both builds ran in the same round; a build that ran several
layouts in a round counts with their median), a comparison's by run (both
lines ran in the same process, one after the other). Each table of verdicts
is a family for Holm's correction: one step's lines, one configuration's
comparisons, one comparison's layouts.

values[configuration][program] holds the counted runs, each {round,
code_offset, ms: one value per timed line}."""
from statistics import median

from .output import PROGRAMS, row_name
from .statistics import correct, paired_ratio, summary

# A layout's own verdict needs at least this many runs (an interval's least).
LAYOUT_RUNS = 6


def column(values, configuration, program, place, offset=None):
    """One line's values over the runs (of one layout)."""
    return [run["ms"][place] for run in values[configuration][program]
            if offset is None or run["code_offset"] == offset]


def by_round(runs, place):
    """{round: the median of the line's values in that round}."""
    rounds = {}
    for run in runs:
        rounds.setdefault(run["round"], []).append(run["ms"][place])
    return {number: median(ms) for number, ms in rounds.items()}


def paired_by_round(these, those):
    """The ratio of two sets of {round: value}, paired on their common rounds."""
    common = sorted(set(these) & set(those))
    return paired_ratio([these[r] for r in common], [those[r] for r in common])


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
            ratio = paired_by_round(by_round(values[configuration][program], place),
                                    by_round(values[below][program], place))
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


def offsets_of(values, name):
    return sorted({run["code_offset"] for runs in values[name].values() for run in runs})


def across_layouts(values, compared, names):
    """Per comparison and configuration of names: the comparison's verdict in
    each layout with enough runs, Holm-corrected over the layouts, and what
    they say together: "holds in every layout", "depends on the layout" or
    "no measurable difference"."""
    for comparison in compared:
        program, place, other = comparison["program"], comparison["place"], comparison["other"]
        for name in names:
            if comparison["results"][name] is None:
                continue  # every divisor 0 ms, in every layout too: nothing to say
            layouts = []
            for offset in offsets_of(values, name):
                ratio = paired_ratio(column(values, name, program, place, offset),
                                     column(values, name, program, other, offset))
                if ratio and ratio["pairs"] >= LAYOUT_RUNS:
                    layouts.append({"code_offset": offset, **ratio})
            correct(layouts)
            said = [layout["holm_verdict"] for layout in layouts]
            faster, slower = said.count("faster"), said.count("slower")
            unclear = len(said) - faster - slower
            if not layouts:
                overall = "too few runs in any layout"
            elif faster == len(said) or slower == len(said):
                overall = f"holds in every layout ({said[0]})"
            elif unclear == len(said):
                overall = "no measurable difference"
            else:
                overall = (f"depends on the layout (faster in {faster}, slower in {slower}, "
                           f"unclear in {unclear} of {len(said)})")
            comparison["results"][name]["across_layouts"] = {
                "verdict": overall, "faster": faster, "slower": slower, "unclear": unclear,
                "layouts": layouts}


def placement(lines, values, placements, names):
    """Per loop line and configuration of names: each layout's median, where
    the line's per-element loop starts modulo 64 and whether it crosses a
    64-byte boundary (read from the binary), and the crossing layouts' time
    over the others', paired by round. placements: {(configuration, offset,
    program): code.placement}."""
    found = []
    for line in lines:
        program, place = line["program"], line["place"]
        for name in names:
            offsets = offsets_of(values, name)
            if placements[(name, offsets[0], program)]["loops"][place] is None:
                continue  # the copy: no loop of its own
            layouts = []
            for offset in offsets:
                loop = placements[(name, offset, program)]["loops"][place]
                ms = column(values, name, program, place, offset)
                result = summary(ms)
                layouts.append({"code_offset": offset, "loop_offset_mod_64": loop["offset_mod_64"],
                                "crosses_64": loop["crosses_64"], "loop_bytes": loop["bytes"],
                                "lines_64": loop["lines_64"], "runs": len(ms),
                                "median": result["median"], "ci95": result["ci95"]})
            found.append({"program": program, "place": place, "name": line["name"],
                          "configuration": name, "layouts": layouts,
                          "crossing_ratio": crossing_ratio(values[name][program], place,
                                                           layouts)})
    for name in names:  # a configuration's table is a family
        correct([entry["crossing_ratio"] for entry in found
                 if entry["configuration"] == name and "p_value" in entry["crossing_ratio"]])
    return found


def crossing_ratio(runs, place, layouts):
    """The crossing layouts' median over the others', round by round."""
    crossing = {layout["code_offset"] for layout in layouts if layout["crosses_64"]}
    if not crossing:
        return {"verdict": "cannot be computed: no layout crosses a 64-byte boundary"}
    if len(crossing) == len(layouts):
        return {"verdict": "cannot be computed: every layout crosses a 64-byte boundary"}
    these = by_round([run for run in runs if run["code_offset"] in crossing], place)
    those = by_round([run for run in runs if run["code_offset"] not in crossing], place)
    return paired_by_round(these, those) or {
        "verdict": "cannot be computed: no round ran both a crossing layout and another "
                   "(one layout per round)"}


def attach_inside(lines, counters, views):
    """Puts each line's counters and code view beside its results, keyed by
    configuration. The copy line has no loop of its own to view."""
    for line in lines:
        program, place = line["program"], line["place"]
        line["counters"] = {name: regions[program][place] for name, regions in counters.items()}
        line["code"] = {name: regions[program][place] for name, regions in views.items()}
