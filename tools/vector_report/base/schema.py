"""How a derived value's fields are kept in measurements.json (measurements.py
reads these marks): a field made with `optional()` is left out where it is
None, the keys that the file has always held only where they apply (a test's
p-value, a line's clusters); `key(name)` writes a field under another word
(a keyword of Python's, such as "from"). A record's values are frozen
once made: its mappings refuse changes and its lists are tuples."""
from dataclasses import field

OMIT = {"omit": True}


def optional():
    return field(default=None, metadata=OMIT)


def key(name):
    return field(metadata={"key": name})


class FrozenDict(dict):
    """A mapping of the record: reads as a dict, refuses every change."""

    def _refuse(self, *_args, **_kwargs):
        raise TypeError("the record is frozen")

    __setitem__ = __delitem__ = clear = pop = popitem = setdefault = update = _refuse
    __ior__ = _refuse


def frozen(value):
    if isinstance(value, dict):
        return FrozenDict((key, frozen(item)) for key, item in value.items())
    if isinstance(value, (list, tuple)):
        return tuple(frozen(item) for item in value)
    return value
