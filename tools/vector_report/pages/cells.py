"""How a figure is printed in a table cell: milliseconds, ratios, a ratio
with its interval and verdict, a loop as the code view read it; and a
Markdown table from its rows."""
from dataclasses import fields

from ..record.settings import AS_GIVEN, DEADLINE, DRAWN, FEW_FULL_ROUNDS, NO_GOAL_LINE, NO_INTERVAL
from . import render
from ..base.timed_lines import of
from ..base.verdicts import WITHHELD, Verdict
from .verdict_words import bounds_words, word, words


def number(ms):
    """A time in ms by the one rule (render.ms), without an interval."""
    return render.ms(ms)


def ms_with_interval(result):
    """A line's figure [interval] by the one rule (render.ms_of)."""
    return render.ms_of(result)


def ratio_number(value):
    """A ratio alone by the one rule (render.ratio), without its "×"."""
    return render.ratio(value, faster=False)[1:]


def quantile_words(share):
    """A quantile by its name: the median, or "the 10% quantile"."""
    return "median" if share == 0.5 else f"{share:.0%} quantile"


def level(confidence):
    """A confidence level: "95%", "99.4%"."""
    return f"{confidence:.1%}".replace(".0%", "%")


def ratio_with_interval(median, ci95):
    """×median [interval] by the one rule (render.ratio)."""
    return render.ratio(median, ci95, faster=False)


def details(found):
    """A derived value's fields, by name: the details its verdicts' words use."""
    return {item.name: getattr(found, item.name) for item in fields(found)}


def said(found):
    """A ratio's or a test's verdict after Holm's correction, in words, and
    where the correction withheld a faster or slower, why."""
    told = details(found)
    verdict = getattr(found, "said", None) or found.holm_verdict or found.verdict
    text = words(verdict, noun=found.FAMILY_NOUN, **told)
    if verdict in WITHHELD.values() and found.withheld:
        text += ": " + words(found.withheld, noun=found.FAMILY_NOUN, **told)
    return text


def brief(found):
    """A ratio's verdict after correction, without why it was withheld."""
    return words(found.said, noun=found.FAMILY_NOUN, **details(found))


CHANCES = {0.9: "nine times in ten", 0.95: "19 times in 20", 0.8: "four times in five"}


def reach_words(reach):
    """What a verdict without a difference could have told."""
    if reach.faster is None:
        return "too few pairs to tell any ratio"
    return (f"could tell ×{reach.faster:.2f} or ×{reach.slower:.2f} "
            f"{CHANCES.get(reach.chance, f'{reach.chance:.0%} of the time')}")


def count_words(count):
    """A count, a power of ten as such: "10^8"."""
    power = len(str(count)) - 1
    return f"10^{power}" if count == 10 ** power else str(count)


def moving_words(growth):
    """How long the first append run spent moving its elements in the one
    counted run that timed each move, split into the first touch of the new
    blocks and the copying where the timed rounds give a page fault's cost."""
    told = (f"moving the elements took {growth.moving_ms:.0f} ms of the line's "
            f"{growth.region_ms:.0f} in one counted run")
    if growth.touch_ms is None:
        return told
    return (f"{told}: the first touch of the new blocks' {growth.faults_while_moving} pages "
            f"about {growth.touch_ms:.0f} ms of it, and the copying the other "
            f"{growth.copy_ms:.0f}")


def fault_cost_words(cost):
    """The one cost of a page fault the pages use, and where it comes from."""
    if cost is None:
        return "The timed rounds give no cost of a page fault, so the moving is not split."
    return (f"A page fault costs {render.number(cost.us, cost.ci95, 'µs')}, from the timed rounds: in "
            f"`{cost.configuration}`'s {plural(cost.rounds, 'round')} the append run after "
            f"`reserve` took {cost.touch_ms:.0f} ms longer than the one after `clear`, the same "
            f"appends into pages already touched, over its {cost.faults} page faults.")


def growth_rows(growth):
    """The first append run's growth, a row per build: the blocks, the
    elements moved, the moving split into first touch and copying, and the
    line in the counted run that timed each move beside the rounds' figure."""
    header = ["build", "blocks", "elements moved", "first touch, ms", "copying, ms",
              "the line in that run, ms", "the line over the rounds, ms"]
    rows = [[f"`{name}`", g.allocations, f"{g.moved} ({g.moved_per_append:.2f} an append)",
             "—" if g.touch_ms is None else f"{g.touch_ms:.0f}",
             "—" if g.copy_ms is None else f"{g.copy_ms:.0f}",
             f"{g.region_ms:.0f}", "—" if g.line_ms is None else f"{g.line_ms:.0f}"]
            for name, g in growth.items()]
    return table(header, rows, "-::::::")


def amortised_words(growth, appends):
    """The elements moved per append, for the count that was appended."""
    return (f"{growth.moved_per_append:.2f} elements moved per append for its "
            f"{count_words(appends)} appends (doubling keeps the figure between 1 and 2, and "
            "where between depends on how far the count is past a power of two)")


def processor(cpu):
    """Which processor ran, in a few words."""
    if cpu is None:
        return "not recorded"
    caches = ", ".join(f"{name} {size}" for name, size in cpu["caches"].items())
    return (f"{cpu['vendor']} family {cpu['family']} model {cpu['model']} stepping "
            f"{cpu['stepping']}, microcode {cpu['microcode']}; caches {caches}")


def table(header, rows, align=None):
    """A Markdown table: the header's cells, each row's, and per column its
    alignment (":" right, anything else left; by default the first two left
    and the rest right)."""
    align = align or ["-"] * min(2, len(header)) + [":"] * (len(header) - 2)
    rule = "|" + "|".join("---:" if side == ":" else "---" for side in align) + "|"
    return "\n".join(["| " + " | ".join(header) + " |", rule]
                     + ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows])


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


VENDORS = {"AuthenticAMD": "AMD", "GenuineIntel": "Intel"}


def processor_brief(cpu):
    """Which processor, in three figures: "AMD family 25 model 1"."""
    if cpu is None:
        return "processor not identified"
    return f"{VENDORS.get(cpu['vendor'], cpu['vendor'])} family {cpu['family']} model {cpu['model']}"


def processor_words(cpu):
    """Which processor, as a learner reads it: maker, family and model, caches."""
    if cpu is None:
        return "a processor the record does not name"
    sizes = [size.replace("K", " KiB") if not size.endswith("K") or int(size[:-1]) < 1024
             else f"{int(size[:-1]) // 1024} MiB"
             for name, size in cpu["caches"].items() if name != "L1i"]
    caches = (", ".join(sizes[:-1]) + f" and {sizes[-1]}") if len(sizes) > 1 else "".join(sizes)
    return (f"an {VENDORS.get(cpu['vendor'], cpu['vendor'])} processor (family "
            f"{cpu['family']}, model {cpu['model']}; caches of {caches})")


def plural(count, noun):
    return f"{count} {noun}{'s' if count != 1 else ''}"


def plan_words(plan, given=None):
    """Why the second stage asked for the rounds it did, and what its cap
    left, in words; given: an earlier version's sentence, kept as it stands."""
    if plan.reason == AS_GIVEN:
        return given
    if plan.reason == FEW_FULL_ROUNDS:
        return (f"{plan.full_rounds} full rounds, fewer than the {plan.least_full_rounds} a "
                "second stage follows")
    if plan.reason == NO_GOAL_LINE:
        return "no goal line ran"
    line = f"`{plan.configuration}`, `{of('loopbench', plan.place).name}`"
    if plan.reason == NO_INTERVAL:
        why = (f"after {plan.full_rounds} full rounds {plan.lacking} goal lines had no layout "
               f"interval ({line}: {plural(plan.complete_rounds, 'round')} with every layout "
               f"clean, {plan.least_rounds} needed)")
    elif plan.reason == DRAWN:
        chance = CHANCES.get(plan.chance, f"{plan.chance:.0%} of the time")
        reach = (f"about {plan.total_rounds} rounds in all" if plan.total_rounds
                 else f"more than {plan.most_rounds} rounds, which the stage does not have")
        why = (f"after {plan.full_rounds} full rounds, in {plan.draws} designs drawn from each "
               f"goal line's per-round layout effects, the line that needs most was {line}: its "
               f"widest layout interval reaches within ±{plan.goal_share:.0%} of its median "
               f"{chance} after {reach}")
    else:
        why = (f"after {plan.full_rounds} full rounds the widest layout interval was "
               f"±{plan.widest:.1%} ({line}), which would take about {plan.total_rounds} "
               f"rounds to narrow to ±{plan.goal_share:.0%}")
    if plan.capped_by is None:
        return why
    return why + (f"; {plan.most} of them fit before the deadline" if plan.capped_by == DEADLINE
                  else f"; {plan.most} of them fit, at most {plan.most_factor} times the full "
                       "rounds")


def pair_words(pair, given=None):
    """Which two layouts --lesson compares, and why, in words."""
    if given:
        return given
    if not pair.layouts_read:
        return ("the layouts are not read from the binaries without Capstone and pyelftools: "
                "two drawn ones")
    if pair.program is None:
        return (f"no loop line crosses a 64-byte boundary in some of the {pair.layouts_read} "
                "layouts read and not in others")
    return (f"`{of(pair.program, pair.place).name}`: its loop crosses a 64-byte boundary at "
            f"+{pair.crossing} and not at +{pair.within}")


def budget_words(settings):
    """The repeats' budget as the run had it."""
    if "repeat_budget" in settings.given:
        return settings.given["repeat_budget"]
    if settings.repeat_budget_s is not None:
        return f"{settings.repeat_budget_s} s"
    rules = settings.measuring
    return (f"{rules.repeat_budget_share:.0%} of the scheduled attempts' time "
            f"(at least {rules.least_repeat_budget_s:g} s)")


def ratio_of(found):
    """A ratio-like value (a ratio, a comparison over the layouts) by the
    one rule."""
    return render.ratio_of(found, faster=False)


def p_words(p_value, floor=None):
    """A p-value; one at its exact test's floor as "p ≤ floor", for the data
    could have said less chance and the test cannot."""
    if p_value is None:
        return ""
    if floor is not None:
        return f"p ≤ {floor:.2g}"
    return f"p {p_value:.2g}"


def span_words(span):
    """A range over layouts, said as such: "×0.85 to ×1.16 by layout"; its
    ends alone, or each with its interval."""
    if not span:
        return ""
    ends = [end if isinstance(end, tuple) else (end, None) for end in span]
    return f"{render.span(ends)} by layout"


def span_range(span):
    """A Span of figures with their intervals, each rendered as it is beside
    its interval: "×0.82 to ×1.22"."""
    return render.span(list(span.ends))


def cant_tell_words(least, bounds, counted="layouts"):
    """A table's preamble on its "can't tell": "Can't tell: fewer than 3
    layouts, or an interval that reaches across ±5%."."""
    return (f"Can't tell: fewer than {least} {counted}, or an interval that reaches across "
            f"{bounds_words(bounds)}.")


def reasons_words(too_few, too_wide, least, bounds, two_clusters=0):
    """Why some ratios can't tell, said once: "2 with fewer than 3 layouts,
    1 whose interval reaches across ±5%"."""
    told = []
    if too_few:
        told.append(f"{too_few} with fewer than {least} layouts")
    if too_wide:
        told.append(f"{too_wide} whose interval reaches across {bounds_words(bounds)}")
    if two_clusters:
        told.append(f"{two_clusters} whose paired ratios fall in two clusters that disagree")
    return ", ".join(told)


def by_layout_words(ratio):
    """What a ratio's layouts say one by one, each by its own interval at
    its family's level: "slower in 7, can't tell in 1"."""
    told = [f"{kind} in {count}" for kind, count in
            (("faster", ratio.faster_in), ("slower", ratio.slower_in),
             ("the same", ratio.same_in)) if count]
    cant = ratio.layouts - ratio.faster_in - ratio.slower_in - ratio.same_in
    if cant:
        told.append(f"can't tell in {cant}")
    return ", ".join(told)


def comparison_words(found, each_layout=False):
    """A comparison in one way: the ratio [interval], its word and n (its
    layouts), and where they disagree their range (each_layout: always,
    with what each layout's own interval says)."""
    count = getattr(found, "layouts", 0) or found.pairs
    told = f"{ratio_of(found)} {word(found.said)}, {count}"
    if not getattr(found, "span", None) or not (
            each_layout or found.said is Verdict.DEPENDS_ON_THE_LAYOUT):
        return told
    told = f"{told}; {span_words(found.span)}"
    return f"{told}: {by_layout_words(found)}" if each_layout else told
