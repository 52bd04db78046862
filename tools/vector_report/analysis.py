"""From the record's raw runs to what the report shows: each line's summary
per configuration, what each step of the ladder costs, the loop forms and
append runs against each other, and where the code sat.

The independent unit is the round: a line's summary is over its round
medians (a build that ran several layouts in a round counts with their
median; the figure over every run is kept as pooled_runs and never gives a
verdict). A step's ratio is paired by round. A comparison's is paired by
run (both lines ran in the same process) and, where a build ran every
layout every round, summarised with the layout as the unit. Each table of
verdicts is a family for Holm's correction: one step's lines, one
configuration's comparisons, one configuration's loop lines.

Only the lines the host left alone count (host.py): a line's value in a
round and layout is the median of its clean attempts there, and a line with
none is left out of that round and counted in derived.host.

values[configuration][program] holds one entry per counted round and
layout, each {round, code_offset, ms: one value per timed line, None where
the line had no clean attempt}."""
from dataclasses import dataclass
from statistics import fmean, median

from scipy import stats

from . import blocks, crosscheck, host
from .blocks import by_round, paired_by_round
from .cells import cited
from .configurations import ALIGNED, COMPARISONS, EVERY_LAYOUT, NO_LAYOUT_EFFECT, steps_within
from .timed_lines import PROGRAMS, of
from .statistics import (ALPHA, correct, correct_tests, interval_rank, median_ci95,
                         paired_ratio, rounds_needed, sign_test, summary, verdict)


@dataclass
class Analysis:
    """What the report derives from one record."""
    lines: list
    steps: list
    comparisons: list
    placement: list
    residues: dict  # configuration: does crossing explain its layouts' effects?
    stack: dict     # configuration: the residuals against where the stack started
    floors: dict    # floor: the rounds it ran in and its ns per element
    classification: list  # per attempt of record.runs: {clean, reason}, per timed line
    host: dict      # what the host did: attempts, clean share, estimator, spread
    values: dict    # the counted figures each summary is made from (see above)
    cross_check: dict  # the Google Benchmark cases beside the lines, or None
    noise: dict     # the machine's load and clock policy, and the wide intervals
    chance: dict    # how many verdicts, and what chance and Holm make of them
    design: dict    # what the block design can detect at best
    growth: dict    # configuration: the first append run's reallocations, summed
    pair: dict      # the lesson's two layouts: each build's figure in each, and their ratio
    goals: list     # per plain and aligned loop line: spread, widest effect, control, met?
    against: dict = None  # an earlier record's verdicts beside these, where one is given


def counted(runs, classification):
    """values[configuration][program]: each counted round and layout with
    its lines' figures from their clean attempts (the warm-up left out).
    Where nothing was classified (clean is None), every attempt counts."""
    values, cells = {}, {}
    for run, judged in zip(runs, classification):
        by_program = values.setdefault(run["configuration"], {p: [] for p in PROGRAMS})
        if run["round"] > 0:
            key = (run["configuration"], run["program"], run["layout"]["code_offset"],
                   run["round"])
            if key not in cells:
                cells[key] = []
                by_program[run["program"]].append({"round": run["round"],
                                                   "code_offset": key[2], "ms": cells[key]})
            cells[key].append((run, judged))
    for tries in cells.values():  # each entry's ms, from its attempts
        lines = len(tries[0][1]["clean"])
        figures = [[run["ms"][place] for run, judged in tries
                    if judged["clean"][place] is not False and place < len(run["ms"])]
                   for place in range(lines)]
        tries[:] = [median(found) if found else None for found in figures]
    return values


def derive(record, earlier=None):
    """Everything the writers show, from the record alone; with an earlier
    record of the same questions, its verdicts beside these."""
    derived = derive_one(record)
    if earlier is not None:
        before = derive_one(earlier)
        derived.against = {"date": earlier.date, "duration_s": earlier.duration_s,
                           "attempts": len(earlier.runs),
                           "bracketed": before.host["clean_share"] is not None,
                           "rows": compare(before, derived)}
    return derived


def derive_one(record):
    classification, what_host_did = host.classify(record.runs, record.labels)
    values = counted(record.runs, classification)
    names = [c["name"] for c in record.configurations]
    every_layout = [name for name in names if name in EVERY_LAYOUT]
    lines = lines_of(record.labels, values)
    attach_inside(lines, record.counters, record.code)
    compared = comparisons(values, COMPARISONS, every_layout)
    placed = placement(lines, values, record.code_placement, every_layout)
    residues = {name: residue_test(placed, values, name) for name in every_layout}
    stack = {name: stack_test(record.runs, values, placed, name) for name in every_layout}
    costs = step_costs(lines, values, steps_within(names))
    return Analysis(lines, costs, compared, placed, residues, stack,
                    crosscheck.floors(record.floor_runs), classification, what_host_did, values,
                    crosscheck.derive(lines, record.benchmarks, record.benchmark_code,
                                      record.floor_runs, values),
                    noise(record.machine_state, lines), chance(costs, compared),
                    design(placed, record.rounds), growth(record.growth, record.counters),
                    layout_pair(values, (record.settings or {}).get("lesson_pair"),
                                record.code_placement),
                    goals(placed, values))


# The goals of a full run for the release builds' loop lines, set before it:
# the clean attempts' per-round spread and each layout's effect interval
# within GOAL_SHARE, and the aligned control decided one way or the other.
GOAL_SHARE = 0.05
GOAL_BUILDS = ("release", "release-aligned")


def goals(placed, values):
    """Per loop line of GOAL_BUILDS that ran every layout: the median over
    its layouts of the per-round spread of its figures (the log SD over the
    rounds, as a share), the widest half-width of a layout's effect
    interval, the control's verdict, and which goals it met."""
    found = []
    for entry in placed:
        if entry["configuration"] not in GOAL_BUILDS or entry["program"] != "loopbench":
            continue
        by_layout = {}
        for run in values[entry["configuration"]]["loopbench"]:
            if run["ms"][entry["place"]]:
                by_layout.setdefault(run["code_offset"], []).append(run["ms"][entry["place"]])
        spreads = [host.log_spread(ms) for ms in by_layout.values() if len(ms) >= 3]
        widths = [max(e["effect"]["ci95"][1] - e["effect"]["median"],
                      e["effect"]["median"] - e["effect"]["ci95"][0])
                  for e in entry["layout_effects"] if e["effect"]["ci95"]]
        spread = median(spreads) if spreads else None
        widest = max(widths) if widths else None
        found.append({
            "configuration": entry["configuration"], "place": entry["place"],
            "name": entry["name"], "spread": spread, "widest_effect": widest,
            "control": entry["control"] if entry["configuration"] in ALIGNED else None,
            "spread_met": spread is not None and spread <= GOAL_SHARE,
            "effect_met": widest is not None and len(widths) == len(entry["layout_effects"])
                          and widest <= GOAL_SHARE})
    return found


def verdict_class(ratio):
    """A verdict after correction, without the family's size, which differs
    between records of other configurations."""
    said = ratio.get("holm_verdict", ratio["verdict"])
    return "not measurable after correction" if said.startswith("not measurable") else said


def compare(old, new):
    """Two analyses of the same questions, an older record's and a newer
    one's: per verdict (a step's line, a comparison in a build), both
    verdicts after correction, whether it changed, and the intervals'
    widths relative to their medians."""
    def verdicts(derived):
        found = {}
        for step in derived.steps:
            for row in step["lines"]:
                found[(f"`{step['configuration']}` over `{step['below']}`", row["name"])] = \
                    row["ratio"]
        for comparison in derived.comparisons:
            for name, result in comparison["results"].items():
                found[(f"{comparison['question']}, `{name}`",
                       f"{comparison['program']}")] = cited(result)
        return found

    def width(ratio):
        if not ratio or not ratio["ci95"]:
            return None
        return (ratio["ci95"][1] - ratio["ci95"][0]) / ratio["median"]

    before, after = verdicts(old), verdicts(new)
    rows = []
    for key in before:
        if key not in after or not before[key] or not after[key]:
            continue
        was, now = verdict_class(before[key]), verdict_class(after[key])
        rows.append({"question": key[0], "line": key[1], "before": was, "after": now,
                     "changed": was != now, "width_before": width(before[key]),
                     "width_after": width(after[key])})
    return rows


def layout_pair(values, pair, code_placement):
    """For the lesson's pair of layouts (None: no pair), per build that ran
    both: the line's figure in each layout over the rounds, and the crossing
    layout's time over the other's, paired by round; with whether the line's
    loop crosses a 64-byte boundary there, read from that build's binary."""
    if not pair or not pair.get("line"):
        return None
    program, place = pair["program"], pair["place"]
    found = {"line": pair["line"], "crossing": pair["crossing"], "within": pair["within"],
             "builds": {}}
    for name in (name for name in EVERY_LAYOUT if name in values):  # both layouts a round
        runs = values[name][program]
        each = {offset: {run["round"]: run["ms"][place] for run in runs
                         if run["code_offset"] == offset and run["ms"][place] is not None}
                for offset in (pair["crossing"], pair["within"])}
        if not all(each.values()):
            continue
        found["builds"][name] = {
            "crossing_ms": summary(list(each[pair["crossing"]].values())),
            "within_ms": summary(list(each[pair["within"]].values())),
            "ratio": paired_by_round(each[pair["crossing"]], each[pair["within"]]),
            "crosses": {str(offset): code_placement[name][program][str(offset)]["loops"][place]
                        ["crosses_64"] for offset in (pair["crossing"], pair["within"])}}
    return found


def growth(events_of, counters):
    """Per configuration, vecdemo's first append run from its reallocations:
    how many, the elements moved (in all and per append), the time and the
    page faults while moving, the last move, the capacity reached and the
    region's time."""
    found = {}
    for name, events in events_of.items():
        moves = [event for event in events if event["move_ms"] is not None]
        moved = sum(event["from_elements"] for event in events)
        found[name] = {
            "allocations": len(events), "moved": moved,
            "moved_per_append": moved / of("vecdemo", 0).elements,
            "moving_ms": sum(event["move_ms"] for event in moves),
            "last_move_ms": moves[-1]["move_ms"] if moves else None,
            "faults_while_moving": sum(event["faults"] for event in moves),
            "capacity": events[-1]["to_elements"] if events else 0,
            "region_ms": counters[name]["vecdemo"][0]["wall_ms"]}
    return found


# An interval wider than this share of its median cannot tell apart
# differences of about half that size.
WIDE_INTERVAL = 0.2


def noise(state, lines):
    """What made the measurements less sure, as pyperf and nanobench warn: a
    loaded machine (before, between and after the rounds; busy above half
    the cores), a clock policy that varies the clock speed, and the
    intervals too wide for differences under about half their width."""
    before = state["before"]
    readings = ([("before the runs", before["load_average"])]
                + [(f"after round {load['round']}", load["load_average"])
                   for load in state["rounds"]])
    wide = []
    for line in lines:
        for name, result in line["results"].items():
            if result["ci95"] and result["median"] > 0:
                width = (result["ci95"][1] - result["ci95"][0]) / result["median"]
                if width > WIDE_INTERVAL:
                    wide.append((width, line["program"], line["name"], name))
    return {"loads": readings, "cores": before["cores"],
            "busy": sum(1 for _, load in readings if load > before["cores"] / 2),
            "governor": before["governor"], "wide_share": WIDE_INTERVAL,
            "wide": sorted(wide, reverse=True),
            "intervals": sum(1 for line in lines for r in line["results"].values()
                             if r["ci95"])}


def chance(costs, compared):
    """The verdicts' count, how many chance alone would make measurable, how
    many Holm's correction kept, and the rounds a family needs."""
    ratios = ([row["ratio"] for step in costs for row in step["lines"]]
              + [cited(r) for comparison in compared for r in comparison["results"].values()])
    ratios = [ratio for ratio in ratios if ratio is not None]
    if not ratios:
        return None
    largest = max(r["family"] for r in ratios)
    return {"verdicts": len(ratios), "by_chance": ALPHA * len(ratios),
            "measurable": sum(1 for r in ratios if r["verdict"] in ("faster", "slower")),
            "kept": sum(1 for r in ratios if r.get("holm_verdict") in ("faster", "slower")),
            "largest_family": largest, "fewest_pairs": min(r["pairs"] for r in ratios),
            "alpha": ALPHA, "rounds_for_largest": rounds_needed(largest),
            "rounds_for_all": rounds_needed(len(ratios))}


def design(placed, rounds):
    """What the design can detect at best: the interval's ranks for the
    rounds, and the crossing test's smallest p against its family."""
    found = {"interval_rank": interval_rank(rounds), "alpha": ALPHA}
    if placed:
        layouts = len(placed[0]["layouts"])
        found["layouts"] = layouts
        found["loop_lines"] = sum(1 for e in placed if (e["configuration"], e["program"])
                                  == (placed[0]["configuration"], "loopbench"))
        splits = sorted({sum(l["crosses_64"] for l in entry["layouts"]) for entry in placed
                         if entry["program"] == "loopbench"} - {0, layouts})
        # by how many of the layouts cross: the smallest p the exact test can reach
        found["smallest_crossing_p"] = {k: blocks.smallest_p(k, layouts) for k in splits}
    return found


def removes_effect(entry):
    """Whether every layout's effect interval lies within NO_LAYOUT_EFFECT."""
    low, high = NO_LAYOUT_EFFECT
    intervals = [found["effect"]["ci95"] for found in entry["layout_effects"]]
    return bool(intervals) and all(ci and low <= ci[0] and ci[1] <= high for ci in intervals)


def column(values, configuration, program, place, offset=None):
    """One line's values over the runs (of one layout), where it has one."""
    return [run["ms"][place] for run in values[configuration][program]
            if (offset is None or run["code_offset"] == offset)
            and run["ms"][place] is not None]


def paired_columns(values, configuration, program, place, other, offset=None):
    """Two lines' values, run by run, where both have one: (these, those)."""
    pairs = [(run["ms"][place], run["ms"][other]) for run in values[configuration][program]
             if (offset is None or run["code_offset"] == offset)
             and None not in (run["ms"][place], run["ms"][other])]
    return [these for these, _ in pairs], [those for _, those in pairs]


def line_summary(runs, place):
    """The line's summary over its round medians; where a round held several
    runs, the summary over every run beside it as pooled_runs. None where
    the line has no value at all."""
    rounds = list(by_round(runs, place).values())
    if not rounds:
        return None
    found = summary(rounds)
    every = [run["ms"][place] for run in runs if run["ms"][place] is not None]
    if len(every) > len(rounds):
        found["pooled_runs"] = summary(every)
    return found


def lines_of(labels, values):
    lines = []
    for program in PROGRAMS:
        for place, label in enumerate(labels[program]):
            known = of(program, place)
            if label != known.label:
                raise ValueError(f"{program}'s timed line {place} reads {label!r}, where the "
                                 f"table of timed lines has {known.label!r}")
            lines.append({
                "program": program, "place": place, "label": label, "name": known.name,
                "results": {name: found for name in values if values[name][program]
                            for found in [line_summary(values[name][program], place)] if found},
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
            if not {configuration, below} <= set(line["results"]):
                continue  # a build that did not time this program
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


def offsets_of(values, name):
    """A configuration's code offsets, in the order of their first run."""
    return list(dict.fromkeys(run["code_offset"] for runs in values[name].values()
                              for run in runs))


def comparisons(values, compared, every_layout=()):
    """Per comparison and configuration: the paired ratio of the two lines,
    and for the builds of every_layout the ratio with the layout as the unit
    beside the one over all runs (pooled_runs)."""
    found = []
    for program, place, other, question in compared:
        results = {}
        for name in values:
            pooled = paired_ratio(*paired_columns(values, name, program, place, other))
            results[name] = ({"pooled_runs": pooled,
                              "across_layouts": across_layouts(values, name, program, place,
                                                               other)}
                             if name in every_layout and pooled else pooled)
        found.append({"program": program, "place": place, "other": other, "question": question,
                      "results": results})
    for name in values:  # a configuration's comparisons are a family
        results = [cited(comparison["results"][name]) for comparison in found]
        correct(results)
        across = [r for r in results if r and "layout_test" in r]
        correct_tests([r["layout_test"] for r in across], lambda test: "the layouts differ")
        for result in across:  # said only where the layouts differ by the test
            if result["layout_test"].get("holm_verdict") == "the layouts differ":
                result["holm_verdict"] = "depends on the layout"
    return found


def across_layouts(values, name, program, place, other):
    """The comparison in each layout (paired by run), and over the layouts:
    the median of the per-layout ratios with its interval and sign test, n
    the layouts; and Friedman's test of the per-run ratios, rounds as blocks,
    for whether the layouts differ."""
    layouts, ratio_runs = [], []
    for offset in offsets_of(values, name):
        ratio = paired_ratio(*paired_columns(values, name, program, place, other, offset))
        if ratio:
            layouts.append({"code_offset": offset, **ratio})
    for run in values[name][program]:
        if None not in (run["ms"][place], run["ms"][other]) and run["ms"][other] > 0:
            ratio_runs.append({"round": run["round"], "code_offset": run["code_offset"],
                               "ms": [run["ms"][place] / run["ms"][other]]})
    medians = [layout["median"] for layout in layouts]
    ci95 = median_ci95(medians)
    _, rows = blocks.grid(ratio_runs, 0, [layout["code_offset"] for layout in layouts])
    return {"unit": "layout", "n": len(layouts), "pairs": len(layouts),
            "median": median(medians), "ci95": ci95, "verdict": verdict(ci95),
            "p_value": sign_test(medians), "layouts": layouts,
            "layout_test": blocks.layout_test(rows)}


def placement(lines, values, code_placement, names):
    """Per loop line and configuration of names (each ran every layout every
    round): where the line's per-element loop sits in each layout (read from
    that layout's binary), each layout's effect with the rounds taken out,
    Friedman's test of the layouts, the variance shares, and the crossing
    layouts' effect over the others'. code_placement[configuration][program]
    [offset]: {main_address, loops}."""
    found = []
    for name in (name for name in names if name in code_placement):  # the binaries read
        offsets = offsets_of(values, name)
        for line in lines:
            program, place = line["program"], line["place"]
            if not values[name][program]:
                continue  # a build that did not time this program
            loops = [code_placement[name][program][str(offset)]["loops"][place]
                     for offset in offsets]
            if loops[0] is None:
                continue  # the copy: no loop of its own
            crossing = [loop["crosses_64"] for loop in loops]
            _, rows = blocks.grid(values[name][program], place, offsets)
            found.append({
                "program": program, "place": place, "name": line["name"], "configuration": name,
                "layouts": [{"code_offset": offset, "loop_offset_mod_64": loop["offset_mod_64"],
                             "crosses_64": loop["crosses_64"], "loop_bytes": loop["bytes"],
                             "lines_64": loop["lines_64"]}
                            for offset, loop in zip(offsets, loops)],
                "rounds": len(rows),
                "layout_effects": blocks.layout_effects(rows, offsets, crossing) if rows else [],
                "layout_test": blocks.layout_test(rows),
                "variance": blocks.variance(rows, crossing) if rows else None,
                "crossing_effect": blocks.crossing_effect(rows, crossing),
            })
    for name in names:  # one family per configuration and program
        for program in PROGRAMS:
            family = [entry for entry in found
                      if (entry["configuration"], entry["program"]) == (name, program)]
            correct_tests([entry["layout_test"] for entry in family],
                          lambda test: "the layouts differ")
            correct_tests([entry["crossing_effect"] for entry in family],
                          lambda test: "crossing is " + ("slower" if test["median"] > 1
                                                         else "faster"))
    for entry in found:  # the control's question, asked of every build alike
        entry["removes_effect"] = removes_effect(entry)
        offsets = [layout["code_offset"] for layout in entry["layouts"]]
        _, rows = blocks.grid(values[entry["configuration"]][entry["program"]], entry["place"],
                              offsets)
        entry["null"] = blocks.null_checks(rows, [l["crosses_64"] for l in entry["layouts"]],
                                           NO_LAYOUT_EFFECT,
                                           f"{entry['configuration']} {entry['place']}")
        entry["control"] = control_verdict(entry)
    return found


# Below this chance of meeting the control's threshold without any layout
# effect, the design cannot decide the control, whatever it measured.
LEAST_PASS_WITHOUT_EFFECT = 0.5


def control_verdict(entry):
    """The control's question for one line: "removes" (every layout within
    the threshold), "keeps" (some layout outside it, where a design without
    effect would mostly pass), or "inconclusive" (too noisy to pass even
    without effect, or no test)."""
    null = entry["null"]
    if null is None or null["pass_without_effect"] < LEAST_PASS_WITHOUT_EFFECT:
        return "inconclusive"
    return "removes" if entry["removes_effect"] else "keeps"


def residue_test(placed, values, name):
    """Across a configuration's loop lines (loopbench's), whether crossing
    explains the layouts' effects (blocks.residue_test)."""
    offsets = offsets_of(values, name)
    lines = []
    for entry in placed:
        if (entry["configuration"], entry["program"]) == (name, "loopbench"):
            _, rows = blocks.grid(values[name]["loopbench"], entry["place"], offsets)
            lines.append((rows, [layout["crosses_64"] for layout in entry["layouts"]]))
    return blocks.residue_test(lines, offsets)


def stack_test(runs, values, placed, name):
    """Whether what the rounds and layouts leave over follows where the
    stack started: per run, the mean over loopbench's loop lines of the
    two-way residual of log ms, against the stack's start modulo 64 and
    modulo 4096, by Spearman's rank correlation."""
    offsets = offsets_of(values, name)
    starts = {(run["round"], run["layout"]["code_offset"]): run["layout"].get("stack_start")
              for run in runs if (run["configuration"], run["program"]) == (name, "loopbench")}
    residuals = {}
    places = [entry["place"] for entry in placed
              if (entry["configuration"], entry["program"]) == (name, "loopbench")]
    for place in places:
        rounds, rows = blocks.grid(values[name]["loopbench"], place, offsets)
        if not rows:
            continue  # no round with a clean figure in every layout
        for number, row in zip(rounds, blocks.residuals(rows)):
            for offset, residual in zip(offsets, row):
                residuals.setdefault((number, offset), []).append(residual)
    cells = [(fmean(found), starts[cell]) for cell, found in residuals.items()
             if starts.get(cell) is not None]
    if len(cells) < 3:
        return {"verdict": f"none: {len(cells)} runs with a recorded stack start in rounds "
                           "that ran every layout, too few for a correlation"}
    found = {"runs": len(cells), "method": "Spearman's rank correlation"}
    for modulus in (64, 4096):
        positions = [start % modulus for _, start in cells]
        if len(set(positions)) == 1:
            found[f"mod_{modulus}"] = {"verdict": f"none: every run's stack started at "
                                                  f"{positions[0]} modulo {modulus}"}
            continue
        test = stats.spearmanr([r for r, _ in cells], positions)
        found[f"mod_{modulus}"] = {"rho": float(test.statistic), "p_value": float(test.pvalue)}
    return found


def attach_inside(lines, counters, views):
    """Puts each line's counters and code view beside its results, keyed by
    configuration. The copy line has no loop of its own to view."""
    for line in lines:
        program, place = line["program"], line["place"]
        line["counters"] = {name: regions[program][place] for name, regions in counters.items()}
        line["code"] = {name: regions[program][place] for name, regions in views.items()}
