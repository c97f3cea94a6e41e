"""The file layout as the C++ half describes it (the run-time schema), and the
conversion of Python values into the types of its fields.

Each field of the model file, and of each kind of record, comes from the
schema as a `_Field` with its places (`_Place`): where the file holds it, the
condition under which it does and the count that sizes it there. The help
text of the classes (`help(binp.Model)`) is made from them too.
"""

from __future__ import annotations

from typing import Any, Callable, Optional, Sequence

import numpy as np
import numpy.typing as npt

from . import _binp

# One entry of the schema, as the C++ half gives it (a dict of str keys).
SchemaEntry = dict[str, Any]
# A condition: tests (field name, operator, value) that must all hold.
Condition = list[tuple[str, str, int]]

_INT32 = np.dtype("<i4")
_INFO = np.iinfo(np.int32)


class _Place:
    """One place where the file holds a field: the condition under which it
    does (tests of fields read before it), and the count that sizes it there
    (or a fixed number of values)."""

    def __init__(self, entry: SchemaEntry) -> None:
        self.when: Condition = [(name, op, value) for name, op, value in entry.get("when", [])]
        self.count: Optional[str] = entry.get("count")
        self.exactly: Optional[int] = entry.get("exactly")
        self.most: Optional[int] = entry.get("most")
        self.meaning: str = entry.get("meaning", "")
        self.deck: list[tuple[str, str]] = [(card, columns) for card, columns in entry.get("deck", [])]


class _Field:
    """One field of the file layout, as the C++ description gives it."""

    def __init__(self, entry: SchemaEntry) -> None:
        self.name: str = entry["name"]
        self.kind: str = entry["kind"]  # magic scalar count fixed slots array records
        self.dtype: Optional[np.dtype[Any]] = (np.dtype(entry["dtype"]) if entry["dtype"] and self.kind != "magic"
                                               else None)
        self.block: str = entry.get("block", "")
        self.per = int(entry.get("per", 1))
        self.count: Optional[str] = entry.get("count")  # the field that sizes this one
        self.exactly: Optional[int] = entry.get("exactly")
        self.size: Optional[int] = entry.get("size")  # fixed and slots: values held in the model
        self.record: Optional[str] = entry.get("record")  # records: the class name
        self.fields: Optional[list[SchemaEntry]] = entry.get("fields")
        self.prefix: Optional[bytes] = entry.get("prefix")  # magic: what the file starts with
        self.opens: Optional[str] = entry.get("opens")  # a flag: the block it opens
        self.is_count: bool = entry.get("is_count", False)  # another field is sized by it
        self.type: str = entry.get("type", "")  # as the file layout names it: int32, real32, ...
        self.meaning: str = entry.get("meaning", "")
        # The set of codes it holds or names.
        self.codes: Optional[SchemaEntry] = entry.get("codes") or entry.get("elements")
        self.places = [_Place(entry)]

    def shape(self, rows: int) -> tuple[int, ...]:
        return (rows, self.per) if self.per > 1 else (rows,)

    def describe(self) -> list[str]:
        """Lines of help, one per place the file holds the field: name, type
        and count, when the file holds it there, meaning, deck cards."""
        kind = f"list of {self.record}" if self.kind == "records" else self.type
        lines = []
        for place in self.places:
            when = f"; when {_condition_text(place.when)}" if place.when else ""
            line = f"{self.name} ({kind}, {_count_text(self, place)}{when}): {place.meaning}"
            if self.codes:
                line += f"; binp.{self.codes['name']}: " + ", ".join(
                    f"{v['value']} {v['name'].upper()}" for v in self.codes["values"])
            if place.deck:
                line += " [" + "; ".join(f"{card} {columns}" for card, columns in place.deck) + "]"
            lines.append(line)
        return lines


def _count_text(field: _Field, place: _Place) -> str:
    if place.count is None:
        return str(place.exactly if place.exactly is not None else field.size or 1)
    text = f"{field.per} x {place.count}" if field.per > 1 else place.count
    return text + (f" (at most {place.most})" if place.most is not None else "")


def _condition_text(when: Condition) -> str:
    return " and ".join(f"{name} {op} {value}" for name, op, value in when)


_TESTS: dict[str, Callable[[Any, Any], bool]] = {
    ">": lambda a, b: bool(a > b), "==": lambda a, b: bool(a == b), "!=": lambda a, b: bool(a != b)}


def _holds(obj: object, when: Condition, ignore: Optional[str] = None) -> bool:
    """Whether the tests of a condition hold for `obj` (those of `ignore` aside)."""
    return all(_TESTS[op](getattr(obj, name), value) for name, op, value in when if name != ignore)


def _things(count: Any) -> int:
    return max(int(count), 0)


def _as_int32(owner: str, name: str, value: object) -> int:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{owner}{name}: expected an integer, got {type(value).__name__}")
    number = int(value)
    if number < _INFO.min or number > _INFO.max:
        raise ValueError(f"{owner}{name}: {number} is outside int32")
    return number


def _as_real(owner: str, name: str, value: object, dtype: np.dtype[Any]) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{owner}{name}: expected a real number, got {type(value).__name__}")
    number = float(value)
    if np.isfinite(number) and abs(number) > np.finfo(dtype).max:
        raise ValueError(f"{owner}{name}: {number} is outside {dtype.name}")
    return float(dtype.type(number))


def _as_numbers(owner: str, name: str, value: object, dtype: np.dtype[Any], shape_tail: Sequence[int],
                rows: Optional[int] = None) -> npt.NDArray[Any]:
    """`value` as a contiguous array of `dtype` shaped (rows,) + shape_tail."""
    where = f"{owner}{name}"
    try:
        a = np.asarray(value)
    except Exception as error:  # ragged sequences and the like
        raise ValueError(f"{where}: not an array of numbers ({error})") from None
    if a.size == 0 and a.dtype.kind in "fO":
        a = np.zeros(a.shape, dtype)  # an empty list
    if a.dtype.kind not in "iuf":
        raise TypeError(f"{where}: expected numbers of type {dtype}, got {a.dtype}")
    if dtype.kind == "i":
        if a.dtype.kind == "f":
            raise TypeError(f"{where}: expected integers (int32), got {a.dtype}")
        if a.dtype != dtype and a.size > 0:
            low, high = a.min(), a.max()
            if low < _INFO.min or high > _INFO.max:
                bad = low if low < _INFO.min else high
                raise ValueError(f"{where}: {bad} is outside int32")
    want = len(shape_tail) + 1
    if a.ndim != want:
        if a.size == 0:
            a = a.reshape((0,) + tuple(shape_tail))
        else:
            shown = "(n, " + ", ".join(str(s) for s in shape_tail) + ")" if shape_tail else "(n,)"
            raise ValueError(f"{where}: expected shape {shown}, got {a.shape}")
    if tuple(a.shape[1:]) != tuple(shape_tail):
        shown = "(n, " + ", ".join(str(s) for s in shape_tail) + ")"
        raise ValueError(f"{where}: expected shape {shown}, got {a.shape}")
    if rows is not None and a.shape[0] != rows:
        raise ValueError(f"{where}: expected {rows} values, got {a.shape[0]}")
    if a.dtype != dtype:
        with np.errstate(over="ignore"):
            converted = a.astype(dtype)
        if dtype.kind == "f" and a.dtype.kind == "f" and a.dtype.itemsize > dtype.itemsize and a.size > 0:
            beyond = np.isinf(converted) & np.isfinite(a)
            if beyond.any():
                raise ValueError(f"{where}: {a[beyond].flat[0]} is outside {dtype.name}")
        a = converted
    return np.ascontiguousarray(a)


def _frozen(a: npt.NDArray[Any]) -> npt.NDArray[Any]:
    a.setflags(write=False)
    return a


def _layout_of(entries: Sequence[SchemaEntry]) -> tuple[dict[str, _Field], dict[str, list[str]], dict[str, str]]:
    """The fields of a record type (or the model) by name, in file order, a
    field the file holds in several places with each of them; the counts with
    the fields they size; the flags by the block they open."""
    layout: dict[str, _Field] = {}
    for entry in entries:
        field = layout.get(entry["name"])
        if field is None:
            layout[entry["name"]] = _Field(entry)
        else:
            field.places.append(_Place(entry))
    sized_by: dict[str, list[str]] = {}
    for field in layout.values():
        if field.count is not None and field.kind in ("array", "slots", "records"):
            sized_by.setdefault(field.count, []).append(field.name)
    flags = {field.opens: field.name for field in layout.values() if field.opens}
    return layout, sized_by, flags


def _help(layout: dict[str, _Field]) -> str:
    """The fields of a layout, one line each, for help()."""
    lines = [line for field in layout.values() for line in field.describe()]
    return "\n\nFields, in file order:\n\n" + "\n".join("    " + line for line in lines) + "\n"


_SCHEMA: list[SchemaEntry] = _binp.schema()
_RECORD_ENTRIES: dict[str, SchemaEntry] = {e["record"]: e for e in _SCHEMA if e["kind"] == "records"}
