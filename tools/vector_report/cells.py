"""How a figure is printed in a table cell: milliseconds, ratios, a ratio
with its interval and verdict, a loop as the code view read it; and a
Markdown table from its rows."""


def number(ms):
    return f"{ms:.0f}" if abs(ms) >= 10 or ms == int(ms) else f"{ms:.1f}"


def ms_with_interval(result):
    """A median in ms with its [interval], where it has one."""
    low_high = result["ci95"]
    interval = f" [{number(low_high[0])}–{number(low_high[1])}]" if low_high else ""
    return f"{number(result['median'])}{interval}"


def with_interval(result):
    """A line's median [interval], or, where its values form two clusters,
    each cluster's median and share, for a median between them means little."""
    if result.get("clusters"):
        return " and ".join(f"{number(c['median'])} ({c['share']:.0%})"
                            for c in result["clusters"]) + " (two clusters)"
    return ms_with_interval(result)


def ratio_number(value):
    """Two decimals, or as many more as it takes not to show a ratio that is
    not 1 as 1.00: a verdict may hang on that bound."""
    for digits in range(2, 7):
        text = f"{value:.{digits}f}"
        if value == 1 or float(text) != 1:
            return text
    return f"{value:.6f}"


def ratio_with_interval(median, ci95):
    """×median [interval], the interval where there is one."""
    interval = f" [{ratio_number(ci95[0])}–{ratio_number(ci95[1])}]" if ci95 else ""
    return f"×{ratio_number(median)}{interval}"


def ratio_cell(ratio):
    """×median [interval] verdict after Holm's correction, the sign test's p,
    and what the correction removed or the pairing dropped."""
    if ratio is None:
        return "—"
    verdict = ratio.get("holm_verdict", ratio["verdict"])
    notes = [f"p {ratio['p_value']:.2g}"]
    if verdict != ratio["verdict"]:
        notes.append(f"the interval alone: {ratio['verdict']}")
    if ratio.get("dropped_pairs"):
        notes.append(f"{ratio['dropped_pairs']} pairs with 0 ms below left out")
    return f"{ratio_with_interval(ratio['median'], ratio['ci95'])} {verdict} ({'; '.join(notes)})"


def processor(cpu):
    """Which processor ran, in a few words."""
    if cpu is None:
        return "not recorded"
    caches = ", ".join(f"{name} {size}" for name, size in cpu["caches"].items())
    return (f"{cpu['vendor']} family {cpu['family']} model {cpu['model']} stepping "
            f"{cpu['stepping']}, microcode {cpu['microcode']}; caches {caches}")


def host_line(record, host):
    """What the host did, in one line."""
    if host["clean_share"] is None:
        return (f"unseen: the record's {host['attempts']} attempts were not "
                "bracketed, so its figures mix whatever speed the host gave them; "
                f"processor {processor(record.machine['cpu'])}")
    return (f"{host['attempts']} attempts ({host['repeats']} repeats), "
            f"{host['clean_share']:.0%} of the counted lines clean by the host brackets; "
            f"processor {processor(record.machine['cpu'])}")


def table(header, rows, align=None):
    """A Markdown table: the header's cells, each row's, and per column its
    alignment (":" right, anything else left; by default the first two left
    and the rest right)."""
    align = align or ["-"] * min(2, len(header)) + [":"] * (len(header) - 2)
    rule = "|" + "|".join("---:" if side == ":" else "---" for side in align) + "|"
    return "\n".join(["| " + " | ".join(header) + " |", rule]
                     + ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows])


def cited(result):
    """The figure a comparison's verdict rests on: over the layouts where a
    build ran every layout every round, else over the runs."""
    return result and result.get("across_layouts", result)


def step_summary(rows):
    """A step's effect on some lines: the range of ratios, and how many of
    them are faster, slower or neither after Holm's correction."""
    ratios = [row["ratio"] for row in rows if row["ratio"]]
    if not ratios:
        return "—"
    low = min(r["median"] for r in ratios)
    high = max(r["median"] for r in ratios)
    verdicts = [r.get("holm_verdict", r["verdict"]) for r in ratios]
    said = [f"{verdicts.count(kind)} {kind}" for kind in ("faster", "slower")
            if verdicts.count(kind)]
    rest = len(verdicts) - verdicts.count("faster") - verdicts.count("slower")
    if rest:
        said.append(f"{rest} not measurable")
    span = (f"×{ratio_number(low)}" if low == high
            else f"×{ratio_number(low)} to ×{ratio_number(high)}")
    return f"{span}; {', '.join(said)}"


def call_words(view, quote="", per=""):
    """The calls of a per-element loop: "4 calls (operator[] ×3, size)",
    each name between quote, per after the count."""
    count = view["calls_per_element"]
    if not count:
        return "no calls"
    named = ", ".join(f"{quote}{name}{quote} ×{n}" if n > 1 else f"{quote}{name}{quote}"
                      for name, n in view["calls"].items())
    return f"{count} call{'s' if count > 1 else ''}{per} ({named})"


def version_text(version):
    """How another version of the per-element loop is reached, in words."""
    if "guard" not in version:
        return f"{version['kind']} {version['reached']}"
    also = ("for the elements it leaves over, and "
            if version["reached"].startswith("after it") else "")
    if version.get("on_addresses"):
        return (f"{version['kind']} {also}when the arrays overlap (`{version['guard']}` "
                "compares their addresses)")
    if version.get("guard"):
        return f"{version['kind']} {also}where `{version['guard']}` sends control"
    return f"{version['kind']} {also}as another version"


def describe_loop(view, off_the_hot_loop=True):
    """A table cell: "4 calls (operator[] ×3, size), scalar"."""
    if view is None:
        return "no loop of its own"
    text = call_words(view)
    if view["floating_point"]:
        text += ", packed" if view["packed"] else ", scalar"
    others = view.get("versions", [])[1:]
    if others:
        text += "; " + "; ".join(version_text(other) for other in others)
    if off_the_hot_loop and view["calls_off_the_hot_loop"]:
        text += f"; off the hot loop: {', '.join(view['calls_off_the_hot_loop'])}"
    return text
