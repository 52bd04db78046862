"""The Google Benchmark cross-check: the same loops and appends measured by
a benchmark library in the optimised build, each beside a floor like it: a
scalar in-place scale over the same number of doubles (in memory for the
large array, in the cache for the small one), and for the copy the packed
STREAM-style scale, the machine's bandwidth."""
import json
import subprocess

from . import code
from .blocks import by_round, paired_by_round
from .cells import ratio_cell
from .measuring import progress
from .statistics import correct, summary

# case: (program, place of its timed line, elements per run of the program)
CROSS_CHECK = {
    "push_back_growing": ("vecdemo", 0, 10**8),
    "push_back_reserved": ("vecdemo", 1, 10**8),
    "push_back_after_clear": ("vecdemo", 2, 10**8),
    "index_asking_size/large": ("loopbench", 0, 10**8),
    "index_cached_count/large": ("loopbench", 1, 10**8),
    "raw_pointer/large": ("loopbench", 2, 10**8),
    "copy_into_fresh_memory": ("loopbench", 3, 10**8),
    "range_loop/large": ("loopbench", 4, 10**8),
    "small_index": ("loopbench", 5, 10**8),
    "small_range": ("loopbench", 6, 10**8),
}
# case: the floor its time is set against
FLOORS = {
    "index_asking_size/large": "scale_scalar/large",
    "index_cached_count/large": "scale_scalar/large",
    "raw_pointer/large": "scale_scalar/large",
    "range_loop/large": "scale_scalar/large",
    "copy_into_fresh_memory": "stream_scale",
    "small_index": "scale_scalar/small",
    "small_range": "scale_scalar/small",
}
LOOP_FORM_GROUPS = (
    ("large array", ["index_asking_size/large", "index_cached_count/large", "raw_pointer/large",
                     "range_loop/large"]),
    ("small array", ["small_index", "small_range"]),
)


def run(binary, repetitions):
    """The median of every case over the repetitions."""
    progress(f"[bench] Google Benchmark, {repetitions} repetitions of every case")
    output = subprocess.run(
        [str(binary), f"--benchmark_repetitions={repetitions}",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        capture_output=True, text=True, check=True).stdout
    medians = {}
    for case in json.loads(output)["benchmarks"]:
        if case.get("aggregate_name") == "median":
            medians[case["run_name"].removesuffix("/real_time")] = case
    return medians


def views(binary, program_views):
    """The view of each case's loop and each floor's, read from the
    benchmark's binary. A case's loops are taken as its program line's are:
    those on doubles where the line works on doubles (the fills of the
    arrays are not the case's work). program_views: release's regions."""
    functions = code.disassembly(binary)
    found = {}
    for case, (program, place, _) in CROSS_CHECK.items():
        line = program_views[program][place]
        found[case] = code.function(functions, case.split("/")[0],
                                    bool(line and line["floating_point"]))
    for floor in dict.fromkeys(FLOORS.values()):
        found[floor] = code.function(functions, floor.split("/")[0], on_doubles=True)
    return found


def ns_per_element(case):
    return 1e9 / case["items_per_second"]


def floors_by_round(floor_runs):
    """Per floor, its ns per element in each round it ran in."""
    found = {}
    for run in floor_runs:
        for case, median in run["cases"].items():
            found.setdefault(case, {})[run["round"]] = ns_per_element(median)
    return found


def floors(floor_runs):
    """Per floor: the rounds it ran in and its ns per element over them."""
    return {case: {"rounds": sorted(by_round), **summary(list(by_round.values()))}
            for case, by_round in floors_by_round(
                [run for run in floor_runs if run["round"] > 0]).items()}


def same_code(line, case, bench_code, configuration):
    """Whether a case's per-element loop is the program's line's: the same
    normalised instructions, or the first place where they differ."""
    program = line["code"][configuration]
    if program is None:
        return "— (no loop of its own)"
    bench = bench_code[case]
    difference = code.first_difference(bench["instructions"], program["instructions"])
    loop = code.describe(bench, off_the_hot_loop=False)
    if difference is None:
        return f"same {len(bench['instructions'])} instructions: {loop}"
    return f"**differs**, the benchmark's against the program's at {difference}; {loop}"


def against_floor(line, configuration, floor, values, floors_in_rounds, elements):
    """The program line's ns per element over its floor's, paired by round:
    both measured in the same minutes."""
    program = {number: ms * 1e6 / elements
               for number, ms in by_round(values[configuration][line["program"]],
                                          line["place"]).items()}
    return paired_by_round(program, floors_in_rounds.get(floor, {}))


def cross_check(lines, medians, bench_code, floor_runs, values, configuration="release"):
    """The table of cases against the programs' lines, and a sentence per
    group of loop forms on whether the rankings agree."""
    by_place = {(line["program"], line["place"]): line for line in lines}
    in_rounds = floors_by_round([run for run in floor_runs if run["round"] > 0])
    compared = {}
    for name, (program, place, elements) in CROSS_CHECK.items():
        floor = FLOORS.get(name)
        if floor and in_rounds:
            compared[name] = against_floor(by_place[(program, place)], configuration, floor,
                                           values, in_rounds, elements)
    correct(list(compared.values()))

    def program_ms(name):
        """The line's median, or None where it had no clean attempt."""
        program, place, _ = CROSS_CHECK[name]
        result = by_place[(program, place)]["results"].get(configuration)
        return result["median"] if result else None

    table = [f"| benchmark | program's timed line ({configuration}) | program ns/element "
             "| benchmark ns/element | benchmark GB/s | floor | time / floor "
             "| program / floor, by round | the hot loop |",
             "|---|---|---:|---:|---:|---|---:|---|---|"]
    for name, (program, place, elements) in CROSS_CHECK.items():
        case = medians[name]
        bandwidth = case.get("bytes_per_second")  # the appends count no bytes
        floor = FLOORS.get(name)
        cells = f"{bandwidth / 1e9:.1f}" if bandwidth else "—"
        cells += (f" | `{floor}` | {medians[floor]['bytes_per_second'] / bandwidth:.2f}"
                  if floor else " | — | —")
        cells += f" | {ratio_cell(compared.get(name))}"
        line = by_place[(program, place)]
        ms = program_ms(name)
        table.append(f"| `{name}` | `{line['name']}` "
                     f"| {'—' if ms is None else f'{ms * 1e6 / elements:.2f}'} "
                     f"| {ns_per_element(case):.2f} | {cells} "
                     f"| {same_code(line, name, bench_code, configuration)} |")
    for floor in dict.fromkeys(FLOORS.values()):
        table.append(f"| `{floor}` (a floor) | — | — "
                     f"| {ns_per_element(medians[floor]):.2f} "
                     f"| {medians[floor]['bytes_per_second'] / 1e9:.1f} | — | 1.00 | — "
                     f"| {code.describe(bench_code[floor], off_the_hot_loop=False)} |")

    sentences = []
    for name, found in compared.items():
        if found and found.get("holm_verdict") == "faster":
            sentences.append(f"- The program's `{by_place[CROSS_CHECK[name][:2]]['name']}` runs "
                             f"faster than `{FLOORS[name]}` measured in the same rounds, so that "
                             "is no floor for it.")
    for name, floor in FLOORS.items():
        if medians[floor]["bytes_per_second"] < medians[name]["bytes_per_second"]:
            sentences.append(f"- `{name}` moves more bytes per second than `{floor}` after the "
                             "rounds, so that is no floor for it.")
    for group, names in LOOP_FORM_GROUPS:
        if any(program_ms(name) is None for name in names):
            sentences.append(f"- {group}: not ranked, since a line had no clean attempt.")
            continue
        by_program = sorted(names, key=program_ms)
        by_benchmark = sorted(names, key=lambda name: ns_per_element(medians[name]))
        verdict = "agrees with" if by_program == by_benchmark else "differs from"
        sentences.append(f"- {group}: the benchmark's ranking, fastest first "
                         f"({', '.join(by_benchmark)}), {verdict} the programs' medians "
                         f"({', '.join(by_program)}); the comparisons above say which of "
                         "the programs' differences are measurable.")
    return "\n".join(table), "\n".join(sentences)
