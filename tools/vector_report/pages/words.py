"""The one list of the words the pages use, each defined once, on
docs/lesson.md under Words; every page links a word's first use to it.

    link = Linker("docs/lesson.md")   # a page's way to the list
    link("typical time")              # the first time: [typical time](docs/lesson.md#typical-time)
    link("typical time")              # then: typical time

A definition's figures (the interval's level, the bound, the fewest
layouts) come from the policy the record was derived with."""
import re
from dataclasses import dataclass

from .cells import CHANCES, level
from .render import ratio


@dataclass(frozen=True)
class Term:
    name: str          # as the pages say it, and the key it is linked by
    definition: str    # a format: {chance}, {bound}, {low}, {high}, {least}


TERMS = (
    Term("build", "the programs compiled with one set of flags, one CMake preset "
                  "([each one](building.md#configurations))."),
    Term("round", "every build's programs run once each, one after another, so that builds "
                  "compared ran in the same minutes."),
    Term("clean", "left alone by the shared machine: a fixed piece of work, timed just before "
                  "and after each timed line, ran at full speed. Only clean runs count."),
    Term("typical time", "the geometric mean of a line's clean figures (multiplied together, "
                         "then the n-th root) over its layouts: a run twice as slow and one "
                         "twice as fast cancel."),
    Term("interval", "`[a–b]`: where the true typical time or ratio lies {chance}, given how "
                     "the layouts and rounds spread; not where your next run will fall."),
    Term("ratio", "`×r`: the first time over the second. A small one is also said as **N× "
                  "faster**: the other took N times as long."),
    Term("layout", "the same build relinked behind a padding, so that its code sits "
                   "elsewhere. Each build ran in 8; a ratio is taken over them, its n their "
                   "count."),
    Term("by layout", "the least and greatest ratio among the layouts."),
    Term("placement", "where a loop starts within its 64-byte line of code: 8 layouts are 4 "
                      "placements, two at each."),
    Term("straddle", "a loop's instructions run from one 64-byte line of code into the next."),
    Term("faster", "(or **slower**) the interval lies wholly below {low}, or above {high}."),
    Term("the same", "the interval lies wholly within {bound}, even where it excludes 1: two "
                     "runs on one processor put most ratios that close."),
    Term("can't tell", "the interval reaches across {bound}, or fewer than {least} layouts "
                       "gave figures."),
    Term("held back", "beyond {bound}, but of the many lines a table compares a few would be "
                      "by chance; the correction for that (Holm's) asks more of each."),
    Term("depends on the layout", "the ratio over the layouts can't tell, and the layouts, "
                                  "one by one, disagree: beyond {bound} in some, not in "
                                  "others."),
    Term("removes", "(or **reduces**) aligning the loop heads removes a line's layout effect "
                    "where the plain build's layouts reach past {bound} and the aligned "
                    "build's lie within it; reduces it where it shrinks but was within "
                    "{bound} already."),
    Term("page fault", "the system maps each 4 KiB page of fresh memory when it is first "
                       "touched."),
    Term("size and capacity", "the elements in use, and those the block has room for."),
    Term("amortised", "cheap on average: doubling moves everything only now and then."),
    Term("inlining", "the compiler puts a function's body in place of its call."),
    Term("checked subscript", "`operator[]` that tests its index against `size()` first "
                              "(`_GLIBCXX_ASSERTIONS` here, MSVC's debug library on "
                              "Windows)."),
)
BY_NAME = {term.name: term for term in TERMS}


def anchor(name):
    return "-".join("".join(c for c in name.lower() if c.isalnum() or c == " ").split())


def words_list(policy, least):
    """The Words list, each term with an anchor of its own."""
    low, high = policy.equivalence
    told = dict(chance=CHANCES.get(policy.confidence, f"{level(policy.confidence)} of the time"),
                bound=f"±{high - 1:.0%}", low=ratio(low, faster=False),
                high=ratio(high, faster=False), least=least)
    return "\n".join(f'- <a id="{anchor(term.name)}"></a>**{term.name}**: '
                     f"{term.definition.format(**told)}" for term in TERMS)


class Linker:
    """A page's links to the Words list: a word's first use links to its
    definition, later ones do not."""

    def __init__(self, to):
        self.to, self.seen = to, set()

    def __call__(self, name, text=None):
        if name not in BY_NAME:
            raise KeyError(f"{name!r} is not in the Words list")
        text = text or name
        if name in self.seen:
            return text
        self.seen.add(name)
        return f"[{text}]({self.to}#{anchor(name)})"


# The terms whose first use on a page links to the list, in the forms the
# pages say them in (regular expressions).
FORMS = {"typical time": r"typical times?", "interval": r"intervals?",
         "layout": r"layouts?", "placement": r"placements?", "straddle": r"straddl\w*",
         "held back": r"held back", "can't tell": r"can't tell",
         "depends on the layout": r"depends on the layout", "page fault": r"page faults?",
         "inlining": r"inlin\w*", "checked subscript": r"checked subscripts?",
         "clean": r"clean", "round": r"rounds?"}

# What a first use is never looked for in: code, headings, links (their
# text and target), HTML tags, and the Words list itself.
SKIPPED = re.compile(r"(?s:```.*?```)|`[^`\n]*`|^#[^\n]*$|\[[^\]\n]*\]\([^)\n]*\)|<[^>\n]*>",
                     re.M)


def link_first_uses(text, to):
    """A page with each term's first use (outside code, headings, links and
    tags, and before its Words) made a link to the Words list at to."""
    body, words, rest = text.partition("## Words")
    for name, form in FORMS.items():
        kept = [(m.start(), m.end()) for m in SKIPPED.finditer(body)]
        pattern = re.compile(rf"(?<![\w/#-])(?:{form})\b", re.I)
        for found in pattern.finditer(body):
            inside = next(((a, b) for a, b in kept if a <= found.start() < b), None)
            if inside is None:
                body = (body[:found.start()] + f"[{found.group(0)}]({to}#{anchor(name)})"
                        + body[found.end():])
                break
            if re.match(rf"\[[^\]]*\]\({re.escape(to)}#{anchor(name)}\)",
                        body[inside[0]:inside[1]]):
                break  # its first use is a link to it already
    return body + words + rest
