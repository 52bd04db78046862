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
            f"- The steps' paired 95% t intervals, drawn {paired.draws} times a line from this "
            "run's own paired logs (every line's, centred, scaled to one spread and pooled), "
            f"held the truth in {share(paired.median)} of draws (the median over "
            f"{paired.lines} step lines; the least {share(paired.least)}). "
            + (f"{paired.below} lie below {found.floor:.0%}: read their intervals as "
               "narrower than 95%." if paired.below else
               f"None lies below {found.floor:.0%}."))
    if found.layout_lines:
        told.append(
            "- The layouts' 95% intervals, with the effects this run found planted, held them "
            f"in each layout's own draws at least {share(found.least_layout_median)} of the "
            f"time (the median over {found.layout_lines} loop lines of their least layout); "
            f"on {found.layouts_below} of them a layout lies below {found.floor:.0%}. "
            f"Each layout's share carries a standard error of {found.layout_se * 100:.1f} "
            "points over the draws, so the least of a line's layouts lies below their mean by "
            "chance too.")
    if found.spreads_tested:
        moved = ("" if found.robust_shift is None else
                 f" Refitted without each layout's slowest figure, no layout's effect moved "
                 f"by more than {found.robust_shift:.1%}.")
        told.append(
            "- The pooled interval takes the layouts to spread alike. Brown–Forsythe's test "
            f"finds them unlike (p under {found.alpha:g}) on {found.spreads_unlike} of "
            f"{found.spreads_tested} loop lines." + moved)
    told.append(
        f"- Step lines whose paired ratios fall in two clusters are not decided: "
        f"{found.two_clusters} here.")
    return "\n## How far the intervals hold\n\n" + "\n".join(told) + "\n"
