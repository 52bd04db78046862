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
