"""One rendering of each figure, the same on every page: a line's time in
ms and a ratio, each with or without its interval, at one precision rule.

The rule: the fewest decimals (a ratio at least two, below 0.1 at least
two significant figures; a time whole ms, below 10 one decimal) that keep
a figure and its interval's two ends distinct from one another, and keep
a ratio that is not 1 from reading as 1.00. The figure's interval sets
them even where the interval is not shown, so that a figure reads alike
beside its interval and without it: every page renders a figure from the
derived value that carries both. A ratio below 1 is also
said as "N× faster", N its inverse, where it is small (below 1/2, where N
reads more easily than the ratio), whole from 10 up, else to two decimals.

Every rendering is noted (RENDERED), by the figure's value, so that a test
can render every page and find any figure shown in two ways."""
from math import floor, isfinite, log10

# (kind, value[, interval]) -> every text it was rendered as
RENDERED = {}

LEAST_DECIMALS, MOST_DECIMALS = 2, 4
SMALL = 0.5  # below it a ratio is also said as "N× faster"
LEAST_FIGURES, MOST_FIGURES = 2, 4


def noted(key, text):
    RENDERED.setdefault(key, set()).add(text)
    return text


def fixed(value, decimals):
    return f"{value:.{decimals}f}"


def figures(value, count):
    """value to count significant figures, in fixed notation."""
    if value == 0 or not isfinite(value):
        return f"{value:g}"
    decimals = max(0, count - 1 - floor(log10(abs(value))))
    return f"{value:.{decimals}f}"


def distinct(texts):
    return len(set(texts)) == len(texts)


def ratio_text(value, places):
    """A ratio at places decimals (below 0.1: significant figures)."""
    return figures(value, places) if abs(value) < 0.1 else fixed(value, places)


def reads_as_one(value, text):
    return value != 1 and float(text) == 1


def ratio_texts(value, ci):
    """The ratio and its interval's ends by the rule."""
    least, most = ((LEAST_FIGURES, MOST_FIGURES) if abs(value) < 0.1
                   else (LEAST_DECIMALS, MOST_DECIMALS))
    ends = [end for end in (ci or ()) if end is not None and isfinite(end)]
    for places in range(least, most + 1):
        texts = [ratio_text(v, places) for v in (value, *ends)]
        if distinct(texts) and not any(reads_as_one(v, text)
                                       for v, text in zip((value, *ends), texts)):
            break
    rest = iter(texts[1:])
    found = tuple(next(rest) if end is not None and isfinite(end) else "open"
                  for end in ci) if ci else None
    return texts[0], found


def times(value):
    """N in "N× faster": whole from 10 up, else two decimals."""
    return f"{value:.0f}" if value >= 10 else f"{value:.2f}"


def ratio(value, ci=None, shown=True, faster=True):
    """×r [a–b], the interval where shown and there is one, and for a small
    ratio ", N× faster" (faster: where it is said at all)."""
    centre, ends = ratio_texts(value, ci)
    text = f"×{centre}"
    noted(("ratio", value), text)
    if shown and ends:
        text += f" [{ends[0]}–{ends[1]}]"
        noted(("ratio", value, tuple(ci)), text)
    if faster:
        text += faster_words(value)
    return text


def faster_words(value):
    """", N× faster" for a small ratio, as ratio() says it; else nothing."""
    return f", {times(1 / value)}× faster" if 0 < value < SMALL else ""


def ratio_of(found, shown=True, faster=True):
    """A ratio-like derived value (its median and ci95) by the rule."""
    return ratio(found.geometric_mean, found.ci95, shown, faster)


def ms_texts(value, ci, least=0):
    """A figure and its interval's ends by the rule: least decimals (whole
    ms for a time; one more below 10), or more until they are distinct (at
    most two more)."""
    places = least + (abs(value) < 10)
    ends = list(ci or ())
    for more in range(places, places + 3):
        texts = [fixed(v, more) for v in (value, *ends)]
        if distinct(texts):
            break
    return texts[0], tuple(texts[1:]) or None


def number(value, ci=None, unit="", least=1):
    """Any other figure with its interval by the rule, at least decimals:
    "2.43 µs [2.42–2.44]"."""
    centre, ends = ms_texts(value, ci, least)
    noted(("number", unit, value), centre)
    text = f"{centre} {unit}".rstrip()
    return f"{text} [{ends[0]}–{ends[1]}]" if ends else text


def ms(value, ci=None, shown=True):
    """A time in ms: "747" or "747 [742–752]", the interval where shown."""
    centre, ends = ms_texts(value, ci)
    noted(("ms", value), centre)
    if shown and ends:
        text = f"{centre} [{ends[0]}–{ends[1]}]"
        noted(("ms", value, tuple(ci)), text)
        return text
    return centre


def ms_of(result, shown=True):
    """A line's figure (a Summary) in ms, by the rule."""
    return ms(result.geometric_mean, result.ci95, shown)


def span(items):
    """The least and greatest of some ratios, each (value, interval or
    None) rendered by the rule as it is everywhere: "×0.67 to ×1.00"."""
    low, high = min(items, key=lambda item: item[0]), max(items, key=lambda item: item[0])
    first, second = (ratio(value, ci, shown=False, faster=False) for value, ci in (low, high))
    return first if first == second else f"{first} to {second}"
