"""binp: mkdeck model files from Python.

Reads and writes model files with mkdeck's own loader and writer, and reads
solver decks back (read_deck, diff):

    model = binp.load("EXEC.BINP")     # arrays view the mapped file (no copy)
    model.node_xyz                      # (nNodes, 3) float32, read-only
    model.load_steps[2].item_node       # records, made as they are used
    model.save("copy.BINP")             # the same bytes again
    binp.check("EXEC.BINP").mesh        # binp check's findings, the mesh's as data

    model = binp.Model(solver_type=binp.Dialect.V2, node_xyz=xyz, solid_nodes=tets)
    model.load_steps = [binp.LoadStep.pressure(top_nodes, 1.5)]
    model.save("EXEC.BINP")
    status, log = binp.convert("EXEC.BINP", "EXEC.INP")

Every field of the model file is an attribute under its name in the file
layout (header counts and control values as ints and floats, fixed groups of
control values and every array as numpy arrays shaped by their meaning, lists
of records as lists of LoadStep, Link, ElementGroup, TrussTable and Body). Node
and element references are 0-based, as in the file; the deck prints them plus
1.

Counts follow the arrays: a count is brought in step with the arrays and lists
it sizes when the model is saved (or update_counts() is called); a count set by
hand must agree with them. A field that is not given holds zeros (an array of
zeros of the size its count asks for). Arrays are taken as they are when they
already have the file's type and are contiguous, and converted otherwise:
integer fields take integer arrays whose values fit in int32, real fields take
any real or integer array (rounded to the file's precision).

A file that mkdeck rejects raises ModelFileError (a ValueError) with binp
check's diagnosis, and so does saving a loaded model whose file changed or was
cut since it was loaded; a field of the wrong shape or type raises ValueError
or TypeError naming it. A file that cannot be opened or written raises the
OSError of its kind (FileNotFoundError, PermissionError, ...) with its errno,
strerror and filename; a path holding a NUL character raises ValueError
before anything is opened.
"""

import collections.abc
import os
import sys

from . import _version

__version__ = _version.version


def _import_failed(error):
    """The ImportError of a module built for another interpreter, saying so."""
    here = ".".join(str(v) for v in sys.version_info[:2])
    return ImportError(
        f"binp was built for {_version.python} (Python {_version.python_version}, with Debian's numpy); "
        f"this is {sys.executable or 'an unknown interpreter'} (Python {here}): run it with {_version.python} "
        f"({type(error).__name__}: {error})")


try:
    import numpy as np

    from . import _binp
    from ._codes import Dialect, ElementKind, LoadStepKind
except ImportError as _error:
    raise _import_failed(_error) from None

__all__ = [
    "ModelFileError", "Model", "LoadStep", "Link", "ElementGroup", "TrussTable", "Body",
    "load", "check", "CheckResult", "MeshQuality", "mesh_quality", "surface", "pressure_faces", "convert",
    "to_meshio", "from_meshio", "from_gmsh", "LoadWarning", "ImportReport", "PressureReport", "__version__",
    "read_deck", "Deck", "DeckError", "DeckWarning", "diff", "DiffResult", "UNFIT_INT", "unfit",
    "LoadStepKind", "Dialect", "ElementKind",
]


class ModelFileError(ValueError):
    """A model file that mkdeck rejects.

    str(error) is the line `binp check` prints for the file ("PATH: invalid:
    byte 308, load step 3: item_node: cut short: needs 40 bytes, 12 left").
    The loader's account is also in `offset` (where the failing field starts),
    `field` (its name, with its record) and `reason`; `path` is the file.
    """

    path = ""
    offset = 0
    field = ""
    reason = ""


def _path(path):
    """`path` (str, bytes or os.PathLike) as the C++ half takes it. A NUL
    character would end the name the system sees early: refused."""
    path = os.fspath(path)
    if ("\0" if isinstance(path, str) else b"\0") in path:
        raise ValueError(f"{path!r}: a path cannot hold a NUL character")
    return path


_INT32 = np.dtype("<i4")
_INFO = np.iinfo(np.int32)


class _Place:
    """One place where the file holds a field: the condition under which it
    does (tests of fields read before it), and the count that sizes it there
    (or a fixed number of values)."""

    def __init__(self, entry):
        self.when = [tuple(test) for test in entry.get("when", [])]
        self.count = entry.get("count")
        self.exactly = entry.get("exactly")
        self.most = entry.get("most")
        self.meaning = entry.get("meaning", "")
        self.deck = [tuple(place) for place in entry.get("deck", [])]


class _Field:
    """One field of the file layout, as the C++ description gives it."""

    def __init__(self, entry):
        self.name = entry["name"]
        self.kind = entry["kind"]  # magic scalar count fixed slots array records
        self.dtype = np.dtype(entry["dtype"]) if entry["dtype"] and self.kind != "magic" else None
        self.block = entry.get("block", "")
        self.per = int(entry.get("per", 1))
        self.count = entry.get("count")  # the field that sizes this one
        self.exactly = entry.get("exactly")
        self.size = entry.get("size")  # fixed and slots: values held in the model
        self.record = entry.get("record")  # records: the class name
        self.fields = entry.get("fields")
        self.prefix = entry.get("prefix")  # magic: what the file starts with
        self.opens = entry.get("opens")  # a flag: the block it opens
        self.is_count = entry.get("is_count", False)  # another field is sized by it
        self.type = entry.get("type", "")  # as the file layout names it: int32, real32, ...
        self.meaning = entry.get("meaning", "")
        self.codes = entry.get("codes") or entry.get("elements")  # the set of codes it holds or names
        self.places = [_Place(entry)]

    def shape(self, rows):
        return (rows, self.per) if self.per > 1 else (rows,)

    def describe(self):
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


def _count_text(field, place):
    if place.count is None:
        return str(place.exactly if place.exactly is not None else field.size or 1)
    text = f"{field.per} x {place.count}" if field.per > 1 else place.count
    return text + (f" (at most {place.most})" if place.most is not None else "")


def _condition_text(when):
    return " and ".join(f"{name} {op} {value}" for name, op, value in when)


_TESTS = {">": lambda a, b: a > b, "==": lambda a, b: a == b, "!=": lambda a, b: a != b}


def _holds(obj, when, ignore=None):
    """Whether the tests of a condition hold for `obj` (those of `ignore` aside)."""
    return all(_TESTS[op](getattr(obj, name), value) for name, op, value in when if name != ignore)


def _things(count):
    return max(int(count), 0)


def _as_int32(owner, name, value):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{owner}{name}: expected an integer, got {type(value).__name__}")
    value = int(value)
    if value < _INFO.min or value > _INFO.max:
        raise ValueError(f"{owner}{name}: {value} is outside int32")
    return value


def _as_real(owner, name, value, dtype):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{owner}{name}: expected a real number, got {type(value).__name__}")
    value = float(value)
    if np.isfinite(value) and abs(value) > np.finfo(dtype).max:
        raise ValueError(f"{owner}{name}: {value} is outside {dtype.name}")
    return float(dtype.type(value))


def _as_numbers(owner, name, value, dtype, shape_tail, rows=None):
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


def _frozen(a):
    a.setflags(write=False)
    return a


class _Fields:
    """Fields of the file layout as attributes, driven by the C++ description."""

    _layout = {}  # name -> _Field, in file order
    _sized_by = {}  # count name -> names of the fields it sizes
    _flags = {}  # block -> the flag that opens it
    _label = ""  # prefix of messages ("load step: ")

    def __init__(self, **values):
        set_ = object.__setattr__
        set_(self, "_given", set())  # sized fields given (set, assigned or loaded)
        set_(self, "_pinned", set())  # counts set by hand
        for field in self._layout.values():
            if field.kind == "magic":
                set_(self, field.name, field.prefix.ljust(8, b"\0"))
            elif field.kind in ("scalar", "count"):
                set_(self, field.name, 0.0 if field.dtype.kind == "f" else 0)
            elif field.kind == "fixed":
                set_(self, field.name, _frozen(np.zeros(field.size, field.dtype)))
            elif field.kind == "slots":
                set_(self, field.name, _frozen(np.zeros(0, field.dtype)))
            elif field.kind == "records":
                set_(self, field.name, [])
        unknown = [name for name in values if name not in self._layout]
        if unknown:
            raise TypeError(f"{type(self).__name__}: no field {unknown[0]!r}")
        counts = {name: v for name, v in values.items() if name in self._sized_by}
        for name, value in values.items():
            if name not in counts:
                setattr(self, name, value)
        for name, value in counts.items():
            setattr(self, name, value)

    @classmethod
    def _from_fields(cls, fields):
        """An object of the values a loaded file holds (already of their types)."""
        self = cls.__new__(cls)
        _Fields.__init__(self)
        set_ = object.__setattr__
        for name, value in fields.items():
            field = cls._layout.get(name)
            if field is None:
                continue
            if field.kind == "records":
                record = _RECORDS[field.record]
                value = [record._from_fields(r) for r in value]
            set_(self, name, value)
            if field.count is not None and field.kind != "scalar":
                self._given.add(name)
            if field.opens:
                self._pinned.add(name)  # as the file holds it
        return self

    def __getattr__(self, name):
        # Only reached for an array that is not given: zeros of its size.
        field = type(self)._layout.get(name)
        if field is None or field.kind != "array":
            raise AttributeError(f"{type(self).__name__!s} has no field {name!r}")
        return _frozen(np.zeros(field.shape(self._rows_for(field)), field.dtype))

    def __setattr__(self, name, value):
        field = self._layout.get(name)
        if field is None:
            raise AttributeError(f"{type(self).__name__} has no field {name!r}")
        label = self._label
        if field.kind == "magic":
            if isinstance(value, str):
                value = value.encode("latin-1")
            if not isinstance(value, (bytes, bytearray)) or len(value) > 8:
                raise ValueError(f"{label}magic: expected at most 8 bytes")
            value = bytes(value).ljust(8, b"\0")
            if not value.startswith(field.prefix):
                raise ValueError(f'{label}magic: must start with "{field.prefix.decode("latin-1")}"')
        elif field.kind in ("scalar", "count"):
            if field.dtype.kind == "i":
                value = _as_int32(label, name, value)
            else:
                value = _as_real(label, name, value, field.dtype)
            if name in self._sized_by or field.opens:
                self._pinned.add(name)
        elif field.kind == "fixed":
            value = _frozen(_as_numbers(label, name, value, field.dtype, (), rows=field.size))
        elif field.kind == "slots":
            value = _frozen(_as_numbers(label, name, value, field.dtype, ()))
            if len(value) > field.size:
                raise ValueError(f"{label}{name}: at most {field.size} values, got {len(value)}")
        elif field.kind == "array":
            if value is None:
                self.__dict__.pop(name, None)
                self._given.discard(name)
                return
            value = _as_numbers(label, name, value, field.dtype, (field.per,) if field.per > 1 else ())
        elif field.kind == "records":
            record = _RECORDS[field.record]
            items = []
            for item in value:
                if isinstance(item, dict):
                    item = record(**item)
                if not isinstance(item, record):
                    raise TypeError(f"{label}{name}: expected {record.__name__} records, got {type(item).__name__}")
                items.append(item)
            value = items
        object.__setattr__(self, name, value)
        if field.count is not None and field.kind in ("array", "slots", "records"):
            self._given.add(name)
            self._pinned.discard(field.count)
            if self._sizes_count(field):
                object.__setattr__(self, field.count, len(value))
        # A flag that opens this field's block follows what is given of it.
        flag = self._flags.get(field.block)
        if flag is not None and flag != name and flag not in self._pinned and getattr(self, flag) == 0:
            object.__setattr__(self, flag, 1)

    # -- counts ----------------------------------------------------------------

    def _place(self, field, ignore_count=False):
        """The place where the file holds `field` with the values as they are
        (a condition on its own count not counted when `ignore_count`), or None."""
        for place in field.places:
            if _holds(self, place.when, place.count if ignore_count else None):
                return place
        return None

    def _sizes_count(self, field):
        """Whether `field`, when given, decides its count."""
        place = self._place(field, ignore_count=True)
        return place is not None and place.count is not None

    def _rows_for(self, field):
        """Rows the file holds for an array that is not given."""
        place = self._place(field)
        if place is None:
            return 0
        if place.count is None:
            return int(place.exactly)
        rows = _things(getattr(self, place.count))
        return min(rows, place.most) if place.most is not None else rows

    def _check_records(self):
        for field in self._layout.values():
            if field.kind == "records":
                record_class = _RECORDS[field.record]
                records = getattr(self, field.name)
                # Records of a loaded file not made yet are as the file holds them.
                made = records.made() if isinstance(records, _FileRecords) else records
                for record in made:
                    if not isinstance(record, record_class):
                        raise TypeError(f"{self._label}{field.name}: expected {record_class.__name__} records, "
                                        f"got {type(record).__name__}")
                    record._check_records()

    def update_counts(self):
        """Brings every count in step with the arrays and lists it sizes, as
        the model file writer will see them (mkdeck's completion of a partial
        model: a count left out is taken from what it sizes, a flag that opens
        a block follows what is given of it).

        A count set by hand that disagrees with them raises ValueError; a count
        whose arrays are all left out keeps its value.
        """
        self._check_records()
        done = _binp.complete(self._completion_fields())
        self._take_counts(done["counts"], done["lists"])

    def _completion_fields(self):
        """The values for the C++ completion, with the fields left out named."""
        out = {}
        left_out = []
        for field in self._layout.values():
            name = field.name
            if field.kind == "records":
                records = getattr(self, name)
                if isinstance(records, _FileRecords):
                    out[name] = records._encoding(completing=True)
                else:
                    out[name] = [record._completion_fields() for record in records]
                if name not in self._given:
                    left_out.append(name)
            elif field.kind == "array":
                out[name] = self.__dict__.get(name)
            else:
                out[name] = getattr(self, name)
                sized = field.kind == "slots" and name not in self._given
                if sized or ((field.is_count or field.opens) and name not in self._pinned):
                    left_out.append(name)
        out["_left_out"] = left_out
        return out

    def _take_counts(self, counts, lists):
        for name, field in self._layout.items():
            if (field.is_count or field.opens) and name in counts:
                object.__setattr__(self, name, counts[name])
            elif field.kind == "records":
                records = getattr(self, name)
                done = lists.get(name, [])
                for i, record_counts in enumerate(done):
                    if record_counts is not None:
                        records[i]._take_counts(record_counts, {})

    def _fields(self):
        """The values for the C++ encoder."""
        out = {}
        for field in self._layout.values():
            if field.kind == "records":
                records = getattr(self, field.name)
                if isinstance(records, _FileRecords):
                    out[field.name] = records._encoding()
                else:
                    out[field.name] = [record._fields() for record in records]
            elif field.kind == "array":
                out[field.name] = self.__dict__.get(field.name)
            else:
                out[field.name] = getattr(self, field.name)
        return out

    def _summary(self, names):
        return ", ".join(f"{n}={getattr(self, n)}" for n in names)


def _layout_of(entries):
    """The fields of a record type (or the model) by name, in file order, a
    field the file holds in several places with each of them; the counts with
    the fields they size; the flags by the block they open."""
    layout = {}
    for entry in entries:
        field = layout.get(entry["name"])
        if field is None:
            layout[entry["name"]] = _Field(entry)
        else:
            field.places.append(_Place(entry))
    sized_by = {}
    for field in layout.values():
        if field.count is not None and field.kind in ("array", "slots", "records"):
            sized_by.setdefault(field.count, []).append(field.name)
    flags = {field.opens: field.name for field in layout.values() if field.opens}
    return layout, sized_by, flags


def _help(layout):
    """The fields of a layout, one line each, for help()."""
    lines = [line for field in layout.values() for line in field.describe()]
    return "\n\nFields, in file order:\n\n" + "\n".join("    " + line for line in lines) + "\n"


_SCHEMA = _binp.schema()
_RECORD_ENTRIES = {e["record"]: e for e in _SCHEMA if e["kind"] == "records"}


def _bind(record_class, name):
    """Gives a record class the fields of its record in the file layout."""
    entry = _RECORD_ENTRIES[name]
    record_class._layout, record_class._sized_by, record_class._flags = _layout_of(entry["fields"])
    record_class._label = entry["record_name"] + ": "
    record_class._list = entry["name"]  # the Model's list of such records
    record_class.__doc__ = (record_class.__doc__ or "") + _help(record_class._layout)
    return record_class


class _Record(_Fields):
    def update_counts(self):
        """Brings every count of the record in step with the arrays it sizes
        (see Model.update_counts)."""
        self._check_records()
        done = _binp.complete({self._list: [self._completion_fields()], "_left_out": [self._list]})
        self._take_counts(done["lists"][self._list][0], {})

    def __repr__(self):
        counts = [n for n in self._layout if self._layout[n].kind in ("count", "scalar")]
        return f"{type(self).__name__}({self._summary(counts)})"


class LoadStep(_Record):
    """A load step: its table (point_a, point_b) and its items (item_node)
    with their values, laid out by its kind (the fields below say which)."""

    @classmethod
    def pressure(cls, item_node, value, point_a=(0.0, 1.0), point_b=(0.0, 1.0)):
        """A pressure step (LoadStepKind.PRESSURE): `value` on the surface
        faces whose three nodes are all among `item_node`."""
        return cls(kind=LoadStepKind.PRESSURE, item_node=item_node, item_val1=[value], point_a=point_a,
                   point_b=point_b)

    @classmethod
    def force(cls, item_node, values, point_a=(0.0, 1.0), point_b=(0.0, 1.0), kind=LoadStepKind.FORCE):
        """A nodal force (LoadStepKind.FORCE) or prescribed displacement
        (LoadStepKind.DISPLACEMENT) step: `values` of shape (nItem, 6), or
        (nItem, 3) for the first three."""
        values = np.asarray(values, dtype=np.float32)
        if values.ndim != 2 or values.shape[1] not in (3, 6):
            raise ValueError(f"load step: values: expected shape (n, 3) or (n, 6), got {values.shape}")
        columns = {f"item_val{k + 1}": values[:, k] for k in range(values.shape[1])}
        return cls(kind=kind, item_node=item_node, point_a=point_a, point_b=point_b, **columns)

    @classmethod
    def displacement(cls, item_node, values, point_a=(0.0, 1.0), point_b=(0.0, 1.0)):
        """A prescribed displacement step (LoadStepKind.DISPLACEMENT); see force()."""
        return cls.force(item_node, values, point_a, point_b, kind=LoadStepKind.DISPLACEMENT)


class Link(_Record):
    """A link: link_nodes and the six dof flags."""



class ElementGroup(_Record):
    """An element group: tag, vel (3 reals), group_solids and group_shells."""



class TrussTable(_Record):
    """A truss table: table_points, (nPoint, 2) float64 pairs (a, b)."""



class Body(_Record):
    """A body of the body block: body_id and body_faces, (body_nface, 3)."""



for _name, _class in [("LoadStep", LoadStep), ("Link", Link), ("ElementGroup", ElementGroup),
                      ("TrussTable", TrussTable), ("Body", Body)]:
    _bind(_class, _name)

_RECORDS = {"LoadStep": LoadStep, "Link": Link, "ElementGroup": ElementGroup, "TrussTable": TrussTable,
            "Body": Body}


class _FileRecords(collections.abc.MutableSequence):
    """The records of a list of a loaded file (load_steps, links, ...), each
    made when it is first used: a record not asked for takes no memory, and
    is saved again straight from the file. Otherwise a list: records can be
    set, inserted and removed (LoadStep, ..., or dicts of their fields)."""

    def __init__(self, mapped, name, record_class, count):
        self._mapped = mapped
        self._name = name
        self._class = record_class
        self._count = count
        self._made = {}  # position -> record, for the records made or set
        self._origin = None  # file index of each position; None: position i is record i

    def __len__(self):
        return len(self._origin) if self._origin is not None else self._count

    def _index(self, i):
        n = len(self)
        if not isinstance(i, (int, np.integer)) or isinstance(i, bool):
            raise TypeError(f"{self._name} indices must be integers or slices, not {type(i).__name__}")
        i = int(i)
        if i < 0:
            i += n
        if not 0 <= i < n:
            raise IndexError(f"{self._name} index out of range")
        return i

    def __getitem__(self, i):
        if isinstance(i, slice):
            return [self[k] for k in range(*i.indices(len(self)))]
        i = self._index(i)
        record = self._made.get(i)
        if record is None:
            origin = i if self._origin is None else self._origin[i]
            record = self._class._from_fields(_binp.record(self._mapped, self._name, origin))
            self._made[i] = record
        return record

    def _checked(self, value):
        if isinstance(value, dict):
            value = self._class(**value)
        if not isinstance(value, self._class):
            raise TypeError(f"{self._name}: expected {self._class.__name__} records, got {type(value).__name__}")
        return value

    def _positions(self):
        """Positions become explicit before the list changes shape."""
        if self._origin is None:
            self._origin = list(range(self._count))

    def __setitem__(self, i, value):
        if isinstance(i, slice):
            start, stop, step = i.indices(len(self))
            values = [self._checked(v) for v in value]
            if step == 1:
                del self[start:max(start, stop)]
                for k, v in enumerate(values):
                    self.insert(start + k, v)
                return
            positions = range(start, stop, step)
            if len(positions) != len(values):
                raise ValueError(f"attempt to assign sequence of size {len(values)} to extended slice of size "
                                 f"{len(positions)}")
            self._made.update(zip(positions, values))
            return
        self._made[self._index(i)] = self._checked(value)

    def __delitem__(self, i):
        if isinstance(i, slice):
            for k in sorted(range(*i.indices(len(self))), reverse=True):
                del self[k]
            return
        i = self._index(i)
        self._positions()
        del self._origin[i]
        self._made = {(k if k < i else k - 1): r for k, r in self._made.items() if k != i}

    def insert(self, i, value):
        value = self._checked(value)
        n = len(self)
        i = max(0, min(n, i + n if i < 0 else i))
        self._positions()
        self._origin.insert(i, None)
        self._made = {(k if k < i else k + 1): r for k, r in self._made.items()}
        self._made[i] = value

    def made(self):
        """The records made or set so far."""
        return list(self._made.values())

    def _encoding(self, completing=False):
        """The records for the encoder (or the completion): the fields of each
        record made, and (loaded model, file index) for each one that is as
        the file holds it."""
        out = []
        for i in range(len(self)):
            record = self._made.get(i)
            if record is not None:
                out.append(record._completion_fields() if completing else record._fields())
            else:
                out.append((self._mapped, i if self._origin is None else self._origin[i]))
        return out

    def __eq__(self, other):
        if isinstance(other, (list, tuple, _FileRecords)):
            return len(self) == len(other) and all(a == b for a, b in zip(self, other))
        return NotImplemented

    def __repr__(self):
        made = len(self._made)
        return f"<{self._name}: {len(self)} {self._class.__name__} records of a loaded file, {made} made>"


class Model(_Fields):
    """A model file's contents. Build one with Model(field=value, ...), or load
    one with binp.load(path); write it with save(path)."""

    _layout, _sized_by, _flags = _layout_of(_SCHEMA)
    _label = ""
    # What from_meshio or from_gmsh made of the mesh (an ImportReport); None
    # for a model made otherwise.
    report = None

    def __init__(self, **values):
        object.__setattr__(self, "_mapped", None)
        object.__setattr__(self, "_mapped_path", "")
        object.__setattr__(self, "_trailing", _frozen(np.zeros(0, np.uint8)))
        super().__init__(**values)

    def __setattr__(self, name, value):
        if name == "trailing_bytes":
            object.__setattr__(self, "_trailing", _frozen(_as_numbers("", name, value, np.dtype(np.uint8), ())))
            return
        super().__setattr__(name, value)

    @property
    def trailing_bytes(self):
        """Bytes after the last field of a loaded file (the loader never reads
        them); saved again after the model, so a file comes back byte for byte."""
        return self._trailing

    @property
    def mapped(self):
        """Whether the arrays view a loaded file (mapped, or read whole into one
        buffer when it cannot be mapped: not a regular file, or many files
        held at once)."""
        return self._mapped is not None

    @property
    def file_mapped(self):
        """Whether the loaded file is mapped rather than read into a buffer."""
        return self._mapped is not None and self._mapped.file_mapped()

    @property
    def intact(self):
        """False when the loaded file was changed or cut while held: values read
        since may be zeros. Always True for a model built in memory."""
        return self._mapped is None or self._mapped.intact()

    @property
    def warnings(self):
        """What `binp check` warns about the loaded file (node indices out of
        range, nRubb outside 0..nSolid, ...); [] for a model built in memory."""
        return [] if self._mapped is None else list(self._mapped.warnings())

    def _fields(self):
        """The values for the C++ encoder, counts brought in step first."""
        self.update_counts()
        return super()._fields()

    def _require_intact(self):
        if not self.intact:
            error = ModelFileError(f"{self._mapped_path}: changed or cut since it was loaded: "
                                   "the model is not intact")
            error.path, error.reason = self._mapped_path, "changed since it was loaded"
            raise error

    def to_bytes(self):
        """The model file's bytes. A loaded model whose file changed or was cut
        since (intact is False) raises ModelFileError."""
        self._require_intact()
        fields = self._fields()
        fields["trailing_bytes"] = self._trailing
        return _binp.encode(fields)

    def save(self, path):
        """Writes the model file to `path` (replacing the file as a whole). The
        bytes are checked by mkdeck's loader first; a model it would reject is
        not written, nor is a loaded model whose file changed or was cut since
        it was loaded (intact is False): both raise ModelFileError.

        `path` may not be a file the model's values are read from (the file
        of another loaded model whose arrays it uses, whatever name leads to
        it): ValueError naming both. A model may be saved over the file it
        was loaded from, which is replaced whole (its arrays keep viewing the
        old file), but not written into it in place (through standard output
        leading to it). A file that cannot be written raises the OSError of
        its kind (no space left, file too large, name too long, ...)."""
        path = _path(path)
        self._require_intact()
        fields = self._fields()
        fields["trailing_bytes"] = self._trailing
        fields["_loaded_from"] = self._mapped
        _binp.save(fields, path)

    def __repr__(self):
        dialect = next((d.name for d in Dialect if d == self.solver_type), "?")
        return (f"<binp.Model {dialect}: "
                f"{self._summary(['nNodes', 'nSolid', 'nRubb', 'nShell', 'nGap', 'nGap6', 'nTruss'])}, "
                f"{len(self.load_steps)} load steps, {len(self.links)} links, {len(self.groups)} groups, "
                f"{len(self.bodies)} bodies>")


Model.__doc__ = (Model.__doc__ or "") + _help(Model._layout)  # None under python3 -OO


def load(path):
    """Loads a model file with mkdeck's loader. Every array views the mapped
    file (read-only, no copy); the mapping lives as long as any of them. The
    records (load_steps, links, groups, truss_tables, bodies) are made as they
    are used. A file that mkdeck rejects raises ModelFileError; one that
    cannot be opened, the OSError of its kind (FileNotFoundError,
    PermissionError, ...) naming it."""
    path = _path(path)
    fields, mapped, _used, _trailing = _binp.load(path)
    trailing = fields.pop("trailing_bytes")
    # The lists the file holds, by their lengths.
    lists = {name: fields.pop(name) for name, field in Model._layout.items()
             if field.kind == "records" and name in fields}
    model = Model._from_fields(fields)
    for name, count in lists.items():
        records = _FileRecords(mapped, name, _RECORDS[Model._layout[name].record], count)
        object.__setattr__(model, name, records)
        model._given.add(name)
    object.__setattr__(model, "_mapped", mapped)
    object.__setattr__(model, "_mapped_path", path)
    object.__setattr__(model, "_trailing", trailing)
    return model


class MeshQuality:
    """The mesh findings of binp check, as data. Each is a Finding (count,
    first): how many, and the first few by their 1-based numbers (solids and
    shells in file order, nodes as the deck numbers them).

    inverted_solids    negative volume in the deck's node order a, b, c, d:
                       (b - a) x (c - a) . (d - a) < 0
    degenerate_solids  a repeated node, or zero volume (to twelve digits)
    degenerate_shells  a repeated node
    unused_nodes       nodes that no element uses

    With a positive volume the right-hand normal of a boundary triangle (and
    so of a PRESS face) points into its solid."""

    Finding = collections.namedtuple("Finding", "count first")
    names = ("inverted_solids", "degenerate_solids", "degenerate_shells", "unused_nodes")

    def __init__(self, findings):
        for name in self.names:
            count, first = findings[name]
            setattr(self, name, self.Finding(int(count), list(first)))

    @property
    def clean(self):
        """True when nothing was found."""
        return all(getattr(self, name).count == 0 for name in self.names)

    def __repr__(self):
        found = ", ".join(f"{n}={getattr(self, n).count}" for n in self.names)
        return f"MeshQuality({found})"


def mesh_quality(model):
    """The mesh findings (MeshQuality) of a model, loaded or built in memory."""
    return MeshQuality(_binp.mesh_quality(model._fields()))


class CheckResult:
    """What `binp check PATH` says: `status` (0 valid, 1 valid with warnings,
    2 invalid), `text` (its standard output), `lines` and `warnings`; `mesh`,
    the mesh findings of a file that converts as a MeshQuality (None for a
    file mkdeck rejects)."""

    def __init__(self, status, text, error_text, mesh=None):
        self.status = status
        self.text = text
        self.error_text = error_text
        self.lines = text.splitlines()
        self.warnings = [line[len("warning: "):] for line in self.lines if line.startswith("warning: ")]
        self.mesh = None if mesh is None else MeshQuality(mesh)

    @property
    def valid(self):
        return self.status in (0, 1)

    def __repr__(self):
        return f"CheckResult(status={self.status}, text={self.text!r})"


def check(path):
    """The verdict and messages of `binp check PATH`."""
    status, text, error_text, mesh = _binp.check(_path(path))
    return CheckResult(status, text, error_text, mesh)


def _solid_nodes_of(model):
    return np.ascontiguousarray(model.solid_nodes, dtype=_INT32).reshape(-1, 4)


def surface(model):
    """The boundary triangles of the model's solids, as the V2 conversion finds
    them for its pressure loads: (owners, faces), owners (nFace,) int32 the
    0-based solid of each face, faces (nFace, 3) int32 its nodes (in the order
    a,b,c / a,c,d / a,d,b / b,d,c of the solid's nodes a,b,c,d)."""
    return _binp.surface(int(model.nNodes), _solid_nodes_of(model))


def pressure_faces(model, step):
    """The faces of surface(model) that a pressure step loads (positions into
    its arrays), as the V2 conversion selects them: those whose three nodes are
    all among the step's item_node. `step` is a LoadStep or its index."""
    if not isinstance(step, LoadStep):
        step = model.load_steps[step]
    _owners, faces = surface(model)
    return _binp.pressure_faces(np.ascontiguousarray(step.item_node, dtype=_INT32), faces)


def convert(model_path, deck_path, log_path=None, threads=0):
    """Runs mkdeck in this process: `mkdeck MODEL DECK` or, with log_path,
    `mkdeck MODEL DECK LOG`. Returns (status, log text): status 0 after a
    complete deck, -1 otherwise. As on the command line, a log name of two or
    more characters (bytes, as the system sees it) is the log file, and its
    text is returned; otherwise the messages that would go to standard error
    are collected for the call and returned. They are returned as well when
    the log file is another run's (that run holds it; it is left alone), and
    when the log file could not be written: then, for a failed run, one line
    says what failed and why the log could not be written.

    `threads` is an int from 0 to 2**31 - 1: the run's threads (0: as
    MKDECK_THREADS, or the CPUs this process may use; above 16, 16); any other
    type raises TypeError (bool and float too), a value outside the range
    ValueError. A path holding a NUL character raises ValueError before
    anything is opened. The call lets go of the GIL, so conversions in several
    Python threads run side by side. A signal (Ctrl-C) stops the conversion
    within half a second: its exception (KeyboardInterrupt) is raised, and the
    deck is left without its END card, as a killed run leaves it."""
    import operator
    import stat

    args = [_path(model_path), _path(deck_path)]
    if log_path is not None:
        args.append(_path(log_path))
    if isinstance(threads, bool):
        raise TypeError("threads must be an int, not bool")
    try:
        threads = operator.index(threads)
    except TypeError:
        raise TypeError(f"threads must be an int, not {type(threads).__name__}") from None
    if not 0 <= threads <= 2**31 - 1:
        raise ValueError(f"threads: {threads} is outside 0 to 2**31 - 1")
    status, captured, into_file = _binp.convert(args, threads)
    log = captured.decode("utf-8", "replace")
    if into_file:
        # The log file read back: a regular file; a device or a pipe
        # (/dev/null, /dev/zero) holds no text to read.
        log = ""
        try:
            if stat.S_ISREG(os.stat(args[2]).st_mode):
                with open(args[2], "rb") as f:
                    log = f.read().decode("utf-8", "replace")
        except OSError:
            pass
    return status, log


from ._meshio import from_meshio, to_meshio  # noqa: E402
from ._gmsh import from_gmsh  # noqa: E402
from ._mesh_import import ImportReport, LoadWarning, PressureReport  # noqa: E402

# Solver decks read back and compared (binp deck info, binp diff).
from ._deck import (UNFIT_INT, Deck, DeckError, DeckWarning, DiffResult, deck_to_meshio, diff,  # noqa: E402
                    read_deck, unfit)

_model_to_meshio = to_meshio


def to_meshio(source):
    """A Model or a Deck as a meshio.Mesh: for a model see
    binp._meshio.to_meshio, for a deck binp._deck.deck_to_meshio (the same
    cell blocks and cell data, from the deck's cards)."""
    if isinstance(source, Deck):
        return deck_to_meshio(source)
    return _model_to_meshio(source)
