"""measurements.json: {"version", "record", "derived"}, the record as it was
measured and, beside it, everything analysis derived from it, whole. Each
verdict is written in its words (cells.py), its details in the fields
beside it, so that the file reads as the report does; reading the derived
part back gives the same `Derived`, field by field."""
import collections.abc
import json
from dataclasses import MISSING, asdict, fields, is_dataclass
from enum import Enum
from typing import Mapping, Union, get_args, get_origin, get_type_hints

from ..analysis.crossing import CrossingTest, PlacementTest, Residue
from .verdict_words import words
from ..analysis.derived import Derived
from ..analysis.layouts import Stack, StackModulus
from ..record.record import VERSION
from ..base.schema import frozen
from ..base.verdicts import Verdict

# The types whose reasons for making no test read "none: …".
NONE_REASONS = (CrossingTest, PlacementTest, Residue, Stack, StackModulus)


def verdict_words(kind, name, value, details):
    """A verdict field of a value of type kind, in words; details: its
    other fields, by name."""
    return words(value, noun=getattr(kind, "FAMILY_NOUN", "comparisons"),
                 none=name == "verdict" and issubclass(kind, NONE_REASONS),
                 short=getattr(kind, "SHORT_WORDS", False), **details)


def key_of(item):
    return item.metadata.get("key", item.name)


def encode(value):
    if is_dataclass(value):
        found = {}
        details = {item.name: getattr(value, item.name) for item in fields(value)}
        for item in fields(value):
            part = details[item.name]
            if part is None and item.metadata.get("omit"):
                continue
            found[key_of(item)] = (verdict_words(type(value), item.name, part, details)
                                   if isinstance(part, Verdict) else encode(part))
        return found
    if isinstance(value, Enum):
        raise TypeError(f"a verdict outside a derived value: {value}")
    if isinstance(value, Mapping):
        return {str(k) if isinstance(k, int) else k: encode(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [encode(item) for item in value]
    return value


def to_json(record, derived):
    """measurements.json: the record, and beside it what was derived (None:
    nothing yet)."""
    return json.dumps({"version": VERSION, "record": asdict(record),
                       "derived": derived and encode(derived)}, indent=2) + "\n"


def decode(kind, data):
    """A value of type kind from its JSON."""
    if data is None:
        return None
    origin, args = get_origin(kind), get_args(kind)
    if origin is Union:
        choices = [arg for arg in args if arg is not type(None)]
        if len(choices) == 1:
            return decode(choices[0], data)
        for choice in choices:  # the first dataclass whose required keys the data holds
            required = {key_of(item) for item in fields(choice)
                        if item.default is MISSING and item.default_factory is MISSING}
            if required <= set(data):
                return decode(choice, data)
        raise ValueError(f"no type of {kind} reads {sorted(data)}")
    if is_dataclass(kind):
        return decode_dataclass(kind, data)
    if origin is tuple:
        return tuple(decode(args[0], item) for item in data)
    if origin in (collections.abc.Mapping, dict) or kind is Mapping:
        if not args:
            return frozen(data)
        key, value = args
        return {(int(k) if key is int else k): decode(value, v) for k, v in data.items()}
    if kind is tuple:
        return frozen(data)
    return data


def decode_dataclass(kind, data):
    hints = get_type_hints(kind)
    values, verdicts = {}, []
    for item in fields(kind):
        if key_of(item) not in data:
            continue  # an optional field, None
        raw = data[key_of(item)]
        hint = hints[item.name]
        if Verdict in (hint, *get_args(hint)):
            verdicts.append((item.name, raw))
        else:
            values[item.name] = decode(hint, raw)
    for name, raw in verdicts:  # their words need the details beside them
        values[name] = None if raw is None else next(
            verdict for verdict in Verdict if worded(kind, name, verdict, values) == raw)
    return kind(**values)


def worded(kind, name, verdict, values):
    """verdict_words, or None where the value lacks a detail the verdict's
    words need (so it is not that verdict)."""
    try:
        return verdict_words(kind, name, verdict, values)
    except (KeyError, TypeError, ValueError):
        return None


def derived_from_json(text):
    """The derived part of a measurements.json of this version, as `Derived`."""
    data = json.loads(text)
    if data.get("version") != VERSION:
        raise ValueError(f"measurements.json of version {data.get('version')}: its derived "
                         f"part is read in version {VERSION} only; derive it again from its record")
    return decode(Derived, data["derived"])
