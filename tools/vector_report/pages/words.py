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
    definition: str    # a format: {chance}, {bound}, {low}, {high}, {least}, {layouts}


TERMS = (
    Term("build", "the programs compiled with one set of flags: one CMake preset "
                  "([each](building.md#configurations))."),
    Term("round", "every build's programs run once each, back to back, so that builds "
                  "compared share their minutes."),
    Term("clean", "left alone by the shared machine: a fixed piece of work timed beside each "
                  "line ran at full speed."),
    Term("typical time", "the geometric mean of a line's clean figures over its layouts (n "
                         "figures multiplied, then the n-th root): twice as slow and twice as "
                         "fast cancel."),
    Term("interval", "`[a–b]`: where the true typical time or ratio lies {chance}, given how "
                     "the layouts and rounds spread; not where your next run will fall."),
    Term("ratio", "`×r`: the first time over the second; a small one is also said as **N× "
                  "faster**. `×a to ×b by layout`: the least and greatest among the layouts."),
    Term("layout", "the same build relinked behind a padding (a multiple of 16 bytes), its "
                   "code elsewhere. {layouts} A ratio's n counts its layouts, or its groups "
                   "of rounds that share none."),
    Term("placement", "where a loop starts within its 64-byte line: paddings a multiple of 64 "
                      "bytes apart place it alike, so the layouts make 4 placements."),
    Term("straddle", "a loop's instructions run from one 64-byte line of code into the next."),
    Term("faster", "(or **slower**) the interval lies wholly below {low}, or above {high}."),
    Term("the same", "the interval lies wholly within {bound}, even where it excludes 1: two "
                     "runs on one processor put most ratios that close."),
    Term("can't tell", "the interval reaches across {bound}, or fewer than {least} layouts "
                       "gave figures."),
    Term("held back", "beyond {bound} alone, but with many lines tested at once some would "
                      "pass by chance, and the correction for that (Holm's) holds it back."),
    Term("depends on the layout", "the layouts, one by one, disagree: beyond {bound} in "
                                  "some, within it or beyond it the other way in others."),
    Term("loop head", "where each pass of a loop starts; `-falign-labels=64` starts each at a "
                      "64-byte line, padding before it with instructions that do nothing."),
    Term("removes", "(or **reduces**) aligning the loop heads brings a line's layouts from "
                    "past {bound} to within it; reduces: they spread less, but not from past "
                    "{bound} to within it."),
    Term("page fault", "the system maps each 4 KiB page of fresh memory when it is first "
                       "touched."),
    Term("size and capacity", "the elements in use, and those the block has room for."),
    Term("amortised", "cheap on average: doubling moves everything only now and then."),
    Term("inlining", "the compiler puts a function's body in place of its call."),
    Term("checked subscript", "`operator[]` that tests its index against `size()` first "
                              "(`_GLIBCXX_ASSERTIONS`; on Windows, MSVC's debug "
                              "library)."),
)
BY_NAME = {term.name: term for term in TERMS}


def anchor(name):
    return "-".join("".join(c for c in name.lower() if c.isalnum() or c == " ").split())


def layouts_words(facts):
    """How many layouts the builds ran, and how: "Some builds ran 8 every
    round, the others one of 16 a round, in turn"."""
    every = [len(facts.layouts[name]["code_offsets"]) for name in facts.every_layout
             if name in facts.layouts]
    others = [len(found["code_offsets"]) for name, found in facts.layouts.items()
              if name not in facts.every_layout]
    told = []
    if every:
        told.append(f"Some builds ran {max(every)} every round")
    if others:
        told.append(("the others" if every else "The builds") + f" one of {max(others)} a "
                    "round, in turn")
    return ", ".join(told) + "." if told else ""


def words_list(policy, least, facts):
    """The Words list, each term with an anchor of its own."""
    low, high = policy.equivalence
    told = dict(chance=CHANCES.get(policy.confidence, f"{level(policy.confidence)} of the time"),
                bound=f"±{high - 1:.0%}", low=ratio(low, faster=False),
                high=ratio(high, faster=False), least=least, layouts=layouts_words(facts))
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
         "clean": r"clean", "round": r"rounds?", "loop head": r"loop heads?"}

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
