"""How far the intervals can be trusted: the guards on their assumptions."""


def share(value):
    return "—" if value is None else f"{value:.1%}"


def guards_section(derived, charts):
    found = derived.guards
    if found is None:
        return ""
    told = []
    paired = found.paired
    if paired:
        told.append(
            f"- Paired t intervals, drawn from this run's own pooled log shape: they held the "
            f"truth in {share(paired.median)} of draws (median over {paired.lines} step lines; "
            f"least {share(paired.least)}; {paired.below} below {found.floor:.0%}, to be read "
            "as narrower than 95%).")
    if found.layout_lines:
        told.append(
            f"- Layout intervals, the found effects planted: each line's least layout held "
            f"them in {share(found.least_layout_median)} of draws (median over "
            f"{found.layout_lines} loop lines; {found.layouts_below} below {found.floor:.0%}; "
            f"a layout's share has a standard error of {found.layout_se * 100:.1f} points).")
    if found.spreads_tested:
        moved = ("" if found.robust_shift is None else
                 f"; without each layout's slowest figure no effect moved more than "
                 f"{found.robust_shift:.1%}")
        told.append(
            f"- Layouts' spreads unlike (Brown–Forsythe, p < {found.alpha:g}) on "
            f"{found.spreads_unlike} of {found.spreads_tested} loop lines{moved}.")
    told.append(f"- Step lines undecided for paired ratios in two clusters that disagree: "
                f"{found.two_clusters}.")
    return "\n## How far the intervals hold\n\n" + "\n".join(told) + "\n"
