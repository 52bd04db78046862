"""How far the intervals can be trusted: the guards on their assumptions."""


def share(value):
    return "—" if value is None else f"{value:.1%}"


def guards_section(derived, charts):
    found = derived.guards
    if found is None:
        return ""
    told = []
    held = found.steps
    if held:
        below = "; ".join(f"`{item.configuration}` over `{item.below}`, {item.line}: "
                          f"{share(item.share)}" for item in held.below)
        told.append(
            f"- Step intervals, in designs made as this run's ran (its units, its rounds in "
            f"their order, each unit's layouts drawn anew): they held the truth in "
            f"{share(held.median)} of {held.draws} draws (median over {held.lines} step lines; "
            f"least {share(held.least)}; {len(held.below)} below {found.floor:.0%}"
            + (f": {below}" if below else "") + ").")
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
    return "\n## How far the intervals hold\n\n" + "\n".join(told) + "\n"
