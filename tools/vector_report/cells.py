"""How a figure is printed in a table cell: milliseconds, ratios, and a
ratio with its interval and verdict."""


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
