"""The cross-check with Google Benchmark."""
from ..cells import comparison_words, describe_loop


def code_cell(row):
    """Whether the case's per-element loop is the program line's."""
    if row.same_code is None:
        return "— (no loop of its own)"
    loop = describe_loop(row.loop, off_the_hot_loop=False)
    if row.same_code.difference is None:
        return f"same {row.same_code.instructions} instructions: {loop}"
    return (f"**differs**, the benchmark's against the program's at "
            f"{row.same_code.difference}; {loop}")

def cross_check_table(told):
    rows = [f"| benchmark | program's timed line ({told.configuration}) | program ns/element "
            "| benchmark ns/element | benchmark GB/s | floor | time / floor "
            "| program / floor, by round | the hot loop |",
            "|---|---|---:|---:|---:|---|---:|---|---|"]
    for row in told.rows:
        program = "—" if row.program_ns is None else f"{row.program_ns:.2f}"
        floor = (f"`{row.floor}` | "
                 + ("—" if row.over_floor is None else f"{row.over_floor:.2f}")
                 if row.floor else "— | —")
        gb = "—" if row.gb_per_s is None else f"{row.gb_per_s:.1f}"
        rows.append(f"| `{row.benchmark}` | `{row.name}` | {program} "
                    f"| {row.benchmark_ns:.2f} "
                    f"| {gb} "
                    f"| {floor} | {comparison_words(row.by_round) if row.by_round else '—'} | {code_cell(row)} |")
    for row in told.floors:
        rows.append(f"| `{row.floor}` (a floor) | — | — | {row.benchmark_ns:.2f} "
                    f"| {row.gb_per_s:.1f} | — | 1.00 | — "
                    f"| {describe_loop(row.loop, off_the_hot_loop=False)} |")
    return "\n".join(rows)

def cross_check_sentences(told, floors=True):
    """What the cross-check found: where a floor is none (floors), and
    whether the benchmark ranks the loop forms as the programs do."""
    names = {row.benchmark: row for row in told.rows}
    sentences = [f"- The program's `{row.name}` runs faster than `{row.floor}` measured "
                 "in the same rounds, so that is no floor for it."
                 for row in told.faster_than_floor] if floors else []
    sentences += [f"- `{case}` moves more bytes per second than `{names[case].floor}` after "
                  "the rounds, so that is no floor for it." for case in told.no_floor
                  if floors]
    for ranking in told.rankings:
        if ranking.by_program is None:
            sentences.append(f"- {ranking.group}: not ranked, since a line had no clean "
                             "attempt.")
            continue
        sentences.append(f"- {ranking.group}: the benchmark's ranking, fastest first "
                         f"({', '.join(ranking.by_benchmark)}), "
                         f"{'agrees with' if ranking.agree else 'differs from'} the programs' "
                         f"figures ({', '.join(ranking.by_program)}); the comparisons above "
                         "say which of the programs' differences are measurable.")
    return "\n".join(sentences)

def cross_check_section(derived, charts):
    """On report.md: the cross-check's rankings; its table in crosscheck.md."""
    told = derived.cross_check
    if told is None:
        return ""
    return f"""
## Cross-check with Google Benchmark

The same work as each timed line, as a Google Benchmark case built like
`{told.configuration}`, repeated after the rounds and set against a floor (a plain scale
over as many bytes); the cases, their floors and their loops are in
[crosscheck.md](crosscheck.md).

{cross_check_sentences(told, floors=False)}
"""


def cross_check_page(derived, charts):
    """crosscheck.md: the cross-check with Google Benchmark, whole."""
    told = derived.cross_check
    if told is None:
        return ""
    table, ranking = cross_check_table(told), cross_check_sentences(told)
    rounds = told.floor_rounds
    return f"""# Cross-check with Google Benchmark

The run of {derived.facts.date}; the report is [report.md](report.md).

The optimised build (`{told.configuration}`), each case repeated after the rounds; ns per
element from the medians. Each case is set against the floor named in its
row, 16 bytes per element like every loop form: `scale_scalar/large`, an
in-place scale over 100000000 doubles bounded by a count read at run time,
as the cases' loops are, which keeps it scalar like them;
`scale_scalar/small`, the same over 10000 doubles, which stay in the cache,
for the small arrays; and for the copy, `stream_scale`, the STREAM-style
scale with a constant count, packed, the machine's bandwidth. "Time /
floor" is how many times longer a case takes per byte than its floor after
the rounds. The floors also ran inside the rounds ({rounds} counted rounds,
{derived.facts.floor_repetitions} short repetitions each, at a drawn place in the round):
"program / floor, by round" is the program's line over the floor measured in
the same round, the geometric mean of the paired rounds' ratios with its
interval, word and n, with Holm's correction over the column. The floors'
own rows say how they compiled.

{table}

{ranking}
"""
