"""A process as Linux's /proc/PID/stat shows it."""


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name, numbered as in
    proc(5) from 3 (the state) on; None once the process has ended."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            text = stat.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    # The name is in parentheses and may itself hold spaces and ")".
    return dict(enumerate(text.rpartition(")")[2].split(), start=3))


def state_of(pid):
    """A process's state letter: S while it sleeps (in a read, say), T when
    it is stopped; None once it has ended."""
    fields = stat_fields(pid)
    return fields[3] if fields else None
