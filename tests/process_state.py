"""A process's state as the tests wait for it, from Linux's /proc."""

from vector_report.measure.proc import stat_fields


def state_of(pid):
    """A process's state letter: S while it sleeps (in a read, say), T when
    it is stopped; None once it has ended."""
    fields = stat_fields(pid)
    return fields[3] if fields else None
