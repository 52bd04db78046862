"""report.md and the pages it links to, written from what analysis derived
(derived.Derived) alone: each section is a function of the derived record
and the charts drawn, in the module of its part of the page, after the
helpers that only it uses."""
from .against import against_page, against_section
from .crosscheck import cross_check_page, cross_check_section
from .figures import comparisons_section, elapsed_section, steps_page, steps_section
from .front import (PAGE_TWO_ENDS, findings_section, ladder_section, limits_section,
                    placement_summary_section, reserve_section, run_section)
from .goals import goals_section, goals_summary_section
from .guards import guards_section
from .host import heading_section, host_page, host_summary_section
from .inside import code_section, counters_section, growth_section
from .method import configurations_section, intro_section
from .placement import layouts_page, placement_section
from .plan import plan_page, plan_section
from .sureness import chance_section, noise_section
from ..words import link_first_uses

__all__ = ["PAGES", "PAGE_TWO_ENDS", "SECTIONS", "pages", "report"]

# report.md, section by section. Page 1: the run in a box and the
# findings; page 2: the ladder, where the code sits, reserve and first
# touch, the run's limits, ended by PAGE_TWO_ENDS; then how it was
# measured and every figure.
SECTIONS = (heading_section, run_section, findings_section, ladder_section,
            placement_summary_section, reserve_section, limits_section,
            intro_section, host_summary_section, configurations_section, plan_section,
            elapsed_section,
            steps_section, comparisons_section, placement_section, goals_summary_section,
            growth_section, counters_section, code_section, chance_section, guards_section,
            noise_section,
            against_section, cross_check_section)

# The pages beside report.md, each linked from it: each step's figures,
# line by line; the detail of where the
# code sits (and the goals it is held to), the host's figures, the tables
# against earlier runs, the cross-check with Google Benchmark.
LAYOUTS = (layouts_page, goals_section)
PAGES = {"report.md": SECTIONS, "steps.md": (steps_page,), "layouts.md": LAYOUTS, "host.md": (host_page,),
         "against.md": (against_page,), "crosscheck.md": (cross_check_page,),
         "plan.md": (plan_page,)}


# Where the one Words list is, from the report's pages.
WORDS = "../lesson.md"


def report(derived, charts):
    """report.md: its sections in order, each from what analysis derived and
    the charts drawn, each term's first use linked to the Words list."""
    return link_first_uses("".join(section(derived, charts) for section in SECTIONS), WORDS)


def pages(derived, charts):
    """{file name: its text}: report.md and each page beside it that has
    something to say (against.md only where earlier runs were given), each
    term's first use on it linked to the Words list."""
    written = {name: link_first_uses("".join(section(derived, charts) for section in sections),
                                     WORDS)
               for name, sections in PAGES.items()}
    return {name: text for name, text in written.items() if text.strip()}
