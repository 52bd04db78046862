"""report.md, written from what analysis derived (derived.Derived) alone:
each section is a function of the derived record and the charts drawn, in
the module of its part of the page, after the helpers that only it uses."""
from .against import against_section, against_tables_section
from .crosscheck import cross_check_section
from .figures import comparisons_section, elapsed_section, steps_section
from .goals import goals_section
from .guards import guards_section
from .findings import findings_section
from .host import heading_section, what_the_host_did_section
from .inside import code_section, counters_section, growth_section
from .method import configurations_section, intro_section
from .placement import placement_section
from .plan import plan_section
from .sureness import chance_section, noise_section

# The page, section by section: the findings first, then how they were
# measured and what the host did, the figures, and last the earlier runs'
# tables.
SECTIONS = (heading_section, findings_section, intro_section, what_the_host_did_section,
            configurations_section, plan_section, elapsed_section, steps_section, comparisons_section,
            placement_section, goals_section, growth_section, counters_section, code_section,
            chance_section, guards_section, noise_section, against_section, cross_check_section,
            against_tables_section)


def report(derived, charts):
    """report.md: its sections in order, each from what analysis derived and
    the charts drawn."""
    return "".join(section(derived, charts) for section in SECTIONS)
