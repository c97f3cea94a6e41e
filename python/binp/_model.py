"""The model: `Model`, its records (`LoadStep`, `Link`, `ElementGroup`,
`TrussTable`, `Body`) and `load`.

Every field of the file layout is an attribute of the class that holds it,
driven by the run-time schema (`_schema`): values are converted to the
field's type when they are set, counts follow the arrays and lists they size,
and a field that is not given holds zeros.
"""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any, ClassVar, Optional, Sequence, TypeVar, Union

import numpy as np
import numpy.typing as npt

from . import _binp
from ._codes import Dialect, LoadStepKind
from ._records import _FileRecords
from ._schema import (_RECORD_ENTRIES, _SCHEMA, _as_int32, _as_numbers, _as_real, _Field, _frozen, _help, _holds,
                      _layout_of, _Place, _things)

if TYPE_CHECKING:
    from ._mesh_import import ImportReport

# A file name as load, save, check and convert take it.
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

T = TypeVar("T")
F = TypeVar("F", bound="_Fields")


def _exported(thing: T) -> T:
    """Shows a name the package exports as binp's own (in reprs, tracebacks
    and help), wherever in the package it is defined."""
    thing.__module__ = "binp"
    return thing


@_exported
class ModelFileError(ValueError):
    """A model file that mkdeck rejects.

    str(error) is the line `binp check` prints for the file ("PATH: invalid:
    byte 308, load step 3: item_node: cut short: needs 40 bytes, 12 left").

    Attributes
    ----------
    path : str
        The file.
    offset : int
        Where the failing field starts (bytes from the start of the file).
    field : str
        The failing field's name, with its record.
    reason : str
        The loader's account of what is wrong.
    """

    path: Union[str, bytes] = ""
    offset = 0
    field = ""
    reason = ""


def _path(path: PathArg) -> Union[str, bytes]:
    """`path` (str, bytes or os.PathLike) as the C++ half takes it. A NUL
    character would end the name the system sees early: refused."""
    name = os.fspath(path)
    if ("\0" in name) if isinstance(name, str) else (b"\0" in name):
        raise ValueError(f"{name!r}: a path cannot hold a NUL character")
    return name


class _Fields:
    """Fields of the file layout as attributes, driven by the C++ description."""

    _layout: ClassVar[dict[str, _Field]] = {}  # name -> _Field, in file order
    _sized_by: ClassVar[dict[str, list[str]]] = {}  # count name -> names of the fields it sizes
    _flags: ClassVar[dict[str, str]] = {}  # block -> the flag that opens it
    _label: ClassVar[str] = ""  # prefix of messages ("load step: ")
    _given: set[str]  # sized fields given (set, assigned or loaded)
    _pinned: set[str]  # counts set by hand

    def __init__(self, **values: Any) -> None:
        set_ = object.__setattr__
        set_(self, "_given", set())
        set_(self, "_pinned", set())
        for field in self._layout.values():
            if field.kind == "magic":
                assert field.prefix is not None
                set_(self, field.name, field.prefix.ljust(8, b"\0"))
            elif field.kind in ("scalar", "count"):
                assert field.dtype is not None
                set_(self, field.name, 0.0 if field.dtype.kind == "f" else 0)
            elif field.kind == "fixed":
                assert field.size is not None and field.dtype is not None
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
    def _from_fields(cls: type[F], fields: dict[str, Any]) -> F:
        """An object of the values a loaded file holds (already of their types)."""
        self = cls.__new__(cls)
        _Fields.__init__(self)
        set_ = object.__setattr__
        for name, value in fields.items():
            field = cls._layout.get(name)
            if field is None:
                continue
            if field.kind == "records":
                record = _RECORDS[field.record or ""]
                value = [record._from_fields(r) for r in value]
            set_(self, name, value)
            if field.count is not None and field.kind != "scalar":
                self._given.add(name)
            if field.opens:
                self._pinned.add(name)  # as the file holds it
        return self

    def __getattr__(self, name: str) -> Any:
        # Only reached for an array that is not given: zeros of its size.
        field = type(self)._layout.get(name)
        if field is None or field.kind != "array":
            raise AttributeError(f"{type(self).__name__!s} has no field {name!r}")
        return _frozen(np.zeros(field.shape(self._rows_for(field)), field.dtype))

    def __setattr__(self, name: str, value: Any) -> None:
        field = self._layout.get(name)
        if field is None:
            raise AttributeError(f"{type(self).__name__} has no field {name!r}")
        label = self._label
        if field.kind == "magic":
            assert field.prefix is not None
            if isinstance(value, str):
                value = value.encode("latin-1")
            if not isinstance(value, (bytes, bytearray)) or len(value) > 8:
                raise ValueError(f"{label}magic: expected at most 8 bytes")
            value = bytes(value).ljust(8, b"\0")
            if not value.startswith(field.prefix):
                raise ValueError(f'{label}magic: must start with "{field.prefix.decode("latin-1")}"')
        elif field.kind in ("scalar", "count"):
            assert field.dtype is not None
            if field.dtype.kind == "i":
                value = _as_int32(label, name, value)
            else:
                value = _as_real(label, name, value, field.dtype)
            if name in self._sized_by or field.opens:
                self._pinned.add(name)
        elif field.kind == "fixed":
            assert field.dtype is not None
            value = _frozen(_as_numbers(label, name, value, field.dtype, (), rows=field.size))
        elif field.kind == "slots":
            assert field.dtype is not None and field.size is not None
            value = _frozen(_as_numbers(label, name, value, field.dtype, ()))
            if len(value) > field.size:
                raise ValueError(f"{label}{name}: at most {field.size} values, got {len(value)}")
        elif field.kind == "array":
            assert field.dtype is not None
            if value is None:
                self.__dict__.pop(name, None)
                self._given.discard(name)
                return
            value = _as_numbers(label, name, value, field.dtype, (field.per,) if field.per > 1 else ())
        elif field.kind == "records":
            record = _RECORDS[field.record or ""]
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

    def _place(self, field: _Field, ignore_count: bool = False) -> Optional[_Place]:
        """The place where the file holds `field` with the values as they are
        (a condition on its own count not counted when `ignore_count`), or None."""
        for place in field.places:
            if _holds(self, place.when, place.count if ignore_count else None):
                return place
        return None

    def _sizes_count(self, field: _Field) -> bool:
        """Whether `field`, when given, decides its count."""
        place = self._place(field, ignore_count=True)
        return place is not None and place.count is not None

    def _rows_for(self, field: _Field) -> int:
        """Rows the file holds for an array that is not given."""
        place = self._place(field)
        if place is None:
            return 0
        if place.count is None:
            assert place.exactly is not None  # a place without a count holds a fixed number
            return int(place.exactly)
        rows = _things(getattr(self, place.count))
        return min(rows, place.most) if place.most is not None else rows

    def _check_records(self) -> None:
        for field in self._layout.values():
            if field.kind == "records":
                record_class = _RECORDS[field.record or ""]
                records = getattr(self, field.name)
                # Records of a loaded file not made yet are as the file holds them.
                made = records.made() if isinstance(records, _FileRecords) else records
                for record in made:
                    if not isinstance(record, record_class):
                        raise TypeError(f"{self._label}{field.name}: expected {record_class.__name__} records, "
                                        f"got {type(record).__name__}")
                    record._check_records()

    def update_counts(self) -> None:
        """Brings every count in step with the arrays and lists it sizes.

        The counts are made as the model file writer will see them (mkdeck's
        completion of a partial model): a count left out is taken from what
        it sizes, a flag that opens a block follows what is given of it. A
        count whose arrays are all left out keeps its value.

        Raises
        ------
        ValueError
            A count set by hand that disagrees with the arrays it sizes.
        TypeError
            A record list holding something other than its records.
        """
        self._check_records()
        done = _binp.complete(self._completion_fields())
        self._take_counts(done["counts"], done["lists"])

    def _completion_fields(self) -> dict[str, Any]:
        """The values for the C++ completion, with the fields left out named."""
        out: dict[str, Any] = {}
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

    def _take_counts(self, counts: dict[str, Any], lists: dict[str, Any]) -> None:
        for name, field in self._layout.items():
            if (field.is_count or field.opens) and name in counts:
                object.__setattr__(self, name, counts[name])
            elif field.kind == "records":
                records = getattr(self, name)
                done = lists.get(name, [])
                for i, record_counts in enumerate(done):
                    if record_counts is not None:
                        records[i]._take_counts(record_counts, {})

    def _fields(self) -> dict[str, Any]:
        """The values for the C++ encoder."""
        out: dict[str, Any] = {}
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

    def _summary(self, names: Sequence[str]) -> str:
        return ", ".join(f"{n}={getattr(self, n)}" for n in names)


R = TypeVar("R", bound="_Record")


def _bind(record_class: type[R], name: str) -> type[R]:
    """Gives a record class the fields of its record in the file layout."""
    entry = _RECORD_ENTRIES[name]
    record_class._layout, record_class._sized_by, record_class._flags = _layout_of(entry["fields"])
    record_class._label = entry["record_name"] + ": "
    record_class._list = entry["name"]  # the Model's list of such records
    record_class.__doc__ = (record_class.__doc__ or "") + _RECORD_SECTIONS + _help(record_class._layout)
    return record_class


# How a record is made, in the help of each record class.
_RECORD_SECTIONS = """

Parameters
----------
**values
    Fields by name (below); those not given hold zeros, and the counts
    follow the arrays.

Raises
------
TypeError
    A name that is no field of the record, or a value of the wrong type.
ValueError
    A value of the wrong shape or outside its field's type."""


class _Record(_Fields):
    _list: ClassVar[str] = ""  # the Model's list of such records

    def update_counts(self) -> None:
        """Brings every count of the record in step with the arrays it sizes
        (see Model.update_counts)."""
        self._check_records()
        done = _binp.complete({self._list: [self._completion_fields()], "_left_out": [self._list]})
        self._take_counts(done["lists"][self._list][0], {})

    def __repr__(self) -> str:
        counts = [n for n in self._layout if self._layout[n].kind in ("count", "scalar")]
        return f"{type(self).__name__}({self._summary(counts)})"


# The table of a load step unless given: a ramp from 0 to 1.
_RAMP = (0.0, 1.0)


@_exported
class LoadStep(_Record):
    """A load step: its table (point_a, point_b) and its items (item_node)
    with their values, laid out by its kind (the fields below say which)."""

    @classmethod
    def pressure(cls, item_node: npt.ArrayLike, value: float, point_a: Sequence[float] = _RAMP,
                 point_b: Sequence[float] = _RAMP) -> LoadStep:
        """A pressure step (LoadStepKind.PRESSURE).

        Parameters
        ----------
        item_node : array_like of int
            0-based node indices: the step loads the surface faces whose
            three nodes are all among them.
        value : float
            The pressure.
        point_a, point_b : sequence of float
            The step's table.

        Returns
        -------
        LoadStep
        """
        return cls(kind=LoadStepKind.PRESSURE, item_node=item_node, item_val1=[value], point_a=point_a,
                   point_b=point_b)

    @classmethod
    def force(cls, item_node: npt.ArrayLike, values: npt.ArrayLike, point_a: Sequence[float] = _RAMP,
              point_b: Sequence[float] = _RAMP, kind: int = LoadStepKind.FORCE) -> LoadStep:
        """A nodal force (LoadStepKind.FORCE) or prescribed displacement
        (LoadStepKind.DISPLACEMENT) step.

        Parameters
        ----------
        item_node : array_like of int
            0-based node indices, one per item.
        values : array_like of float
            Shape (nItem, 6), or (nItem, 3) for the first three.
        point_a, point_b : sequence of float
            The step's table.
        kind : LoadStepKind
            FORCE or DISPLACEMENT.

        Returns
        -------
        LoadStep

        Raises
        ------
        ValueError
            `values` of another shape.
        """
        rows = np.asarray(values, dtype=np.float32)
        if rows.ndim != 2 or rows.shape[1] not in (3, 6):
            raise ValueError(f"load step: values: expected shape (n, 3) or (n, 6), got {rows.shape}")
        columns = {f"item_val{k + 1}": rows[:, k] for k in range(rows.shape[1])}
        return cls(kind=kind, item_node=item_node, point_a=point_a, point_b=point_b, **columns)

    @classmethod
    def displacement(cls, item_node: npt.ArrayLike, values: npt.ArrayLike, point_a: Sequence[float] = _RAMP,
                     point_b: Sequence[float] = _RAMP) -> LoadStep:
        """A prescribed displacement step (LoadStepKind.DISPLACEMENT).

        Parameters
        ----------
        item_node, values, point_a, point_b
            As for `force`.

        Returns
        -------
        LoadStep
        """
        return cls.force(item_node, values, point_a, point_b, kind=LoadStepKind.DISPLACEMENT)


@_exported
class Link(_Record):
    """A link: link_nodes and the six dof flags."""


@_exported
class ElementGroup(_Record):
    """An element group: tag, vel (3 reals), group_solids and group_shells."""


@_exported
class TrussTable(_Record):
    """A truss table: table_points, (nPoint, 2) float64 pairs (a, b)."""


@_exported
class Body(_Record):
    """A body of the body block: body_id and body_faces, (body_nface, 3)."""


_RECORDS: dict[str, type[_Record]] = {"LoadStep": LoadStep, "Link": Link, "ElementGroup": ElementGroup,
                                      "TrussTable": TrussTable, "Body": Body}
for _name, _class in _RECORDS.items():
    _bind(_class, _name)


@_exported
class Model(_Fields):
    """A model file's contents.

    Build one with Model(field=value, ...), or load one with binp.load(path);
    write it with save(path). Every field below is an attribute.

    Parameters
    ----------
    **values
        Fields by name; those not given hold zeros (an array of zeros of the
        size its count asks for), and the counts follow the arrays and lists
        they size. Lists of records take the records or dicts of their
        fields.

    Raises
    ------
    TypeError
        A name that is no field, or a value of the wrong type.
    ValueError
        A value of the wrong shape or outside its field's type.
    """

    _layout, _sized_by, _flags = _layout_of(_SCHEMA)
    _label = ""
    # What from_meshio or from_gmsh made of the mesh (an ImportReport); None
    # for a model made otherwise.
    report: Optional[ImportReport] = None
    _mapped: Optional[_binp.MappedModel]
    _mapped_path: Union[str, bytes]
    _trailing: npt.NDArray[np.uint8]

    def __init__(self, **values: Any) -> None:
        object.__setattr__(self, "_mapped", None)
        object.__setattr__(self, "_mapped_path", "")
        object.__setattr__(self, "_trailing", _frozen(np.zeros(0, np.uint8)))
        super().__init__(**values)

    def __setattr__(self, name: str, value: Any) -> None:
        if name == "trailing_bytes":
            object.__setattr__(self, "_trailing", _frozen(_as_numbers("", name, value, np.dtype(np.uint8), ())))
            return
        super().__setattr__(name, value)

    @property
    def trailing_bytes(self) -> npt.NDArray[np.uint8]:
        """Bytes after the last field of a loaded file (the loader never reads
        them); saved again after the model, so a file comes back byte for byte."""
        return self._trailing

    @property
    def mapped(self) -> bool:
        """Whether the arrays view a loaded file (mapped, or read whole into one
        buffer when it cannot be mapped: not a regular file, or many files
        held at once)."""
        return self._mapped is not None

    @property
    def file_mapped(self) -> bool:
        """Whether the loaded file is mapped rather than read into a buffer."""
        return self._mapped is not None and self._mapped.file_mapped()

    @property
    def intact(self) -> bool:
        """False when the loaded file was changed or cut while held: values read
        since may be zeros. Always True for a model built in memory."""
        return self._mapped is None or self._mapped.intact()

    @property
    def warnings(self) -> list[str]:
        """What `binp check` warns about the loaded file (node indices out of
        range, nRubb outside 0..nSolid, ...); [] for a model built in memory."""
        return [] if self._mapped is None else list(self._mapped.warnings())

    def _fields(self) -> dict[str, Any]:
        """The values for the C++ encoder, counts brought in step first."""
        self.update_counts()
        return super()._fields()

    def _require_intact(self) -> None:
        if not self.intact:
            error = ModelFileError(f"{self._mapped_path!s}: changed or cut since it was loaded: "
                                   "the model is not intact")
            error.path, error.reason = self._mapped_path, "changed since it was loaded"
            raise error

    def to_bytes(self) -> bytes:
        """The model file's bytes, as `save` would write them.

        Returns
        -------
        bytes

        Raises
        ------
        ModelFileError
            A loaded model whose file changed or was cut since it was loaded
            (intact is False).
        ValueError, TypeError
            A count that disagrees with what it sizes, a record list holding
            something other than its records.
        """
        self._require_intact()
        fields = self._fields()
        fields["trailing_bytes"] = self._trailing
        return _binp.encode(fields)

    def save(self, path: PathArg) -> None:
        """Writes the model file to `path`, replacing the file as a whole.

        The bytes are checked by mkdeck's loader first, and written beside
        the target under a temporary name that is renamed into place when it
        is complete. A model may be saved over the file it was loaded from,
        which is replaced whole (its arrays keep viewing the old file), but
        not written into it in place (through standard output leading to it).

        Parameters
        ----------
        path : str, bytes or os.PathLike
            The file to write.

        Raises
        ------
        ModelFileError
            A model mkdeck's loader would reject (nothing is written), or a
            loaded model whose file changed or was cut since it was loaded
            (intact is False).
        ValueError
            `path` is a file the model's values are read from (the file of
            another loaded model whose arrays it uses, whatever name leads to
            it), naming both; or `path` holds a NUL character.
        OSError
            A file that cannot be written, of its kind (no space left, file
            too large, name too long, ...).
        """
        name = _path(path)
        self._require_intact()
        fields = self._fields()
        fields["trailing_bytes"] = self._trailing
        fields["_loaded_from"] = self._mapped
        _binp.save(fields, name)

    def __repr__(self) -> str:
        dialect = next((d.name for d in Dialect if d == self.solver_type), "?")
        return (f"<binp.Model {dialect}: "
                f"{self._summary(['nNodes', 'nSolid', 'nRubb', 'nShell', 'nGap', 'nGap6', 'nTruss'])}, "
                f"{len(self.load_steps)} load steps, {len(self.links)} links, {len(self.groups)} groups, "
                f"{len(self.bodies)} bodies>")


Model.__doc__ = (Model.__doc__ or "") + _help(Model._layout)  # None under python3 -OO


@_exported
def load(path: PathArg) -> Model:
    """Loads a model file with mkdeck's loader.

    Every array views the mapped file (read-only, no copy); the mapping lives
    as long as any of them. The records (load_steps, links, groups,
    truss_tables, bodies) are made as they are used.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The model file.

    Returns
    -------
    Model

    Raises
    ------
    ModelFileError
        A file that mkdeck rejects, with binp check's diagnosis.
    OSError
        A file that cannot be opened or read, of its kind
        (FileNotFoundError, PermissionError, IsADirectoryError, ...) naming
        it.
    ValueError
        `path` holds a NUL character.
    """
    name = _path(path)
    fields, mapped, _used, _trailing = _binp.load(name)
    trailing = fields.pop("trailing_bytes")
    # The lists the file holds, by their lengths.
    lists = {list_name: fields.pop(list_name) for list_name, field in Model._layout.items()
             if field.kind == "records" and list_name in fields}
    model = Model._from_fields(fields)
    for list_name, count in lists.items():
        records = _FileRecords(mapped, list_name, _RECORDS[Model._layout[list_name].record or ""], count)
        object.__setattr__(model, list_name, records)
        model._given.add(list_name)
    object.__setattr__(model, "_mapped", mapped)
    object.__setattr__(model, "_mapped_path", name)
    object.__setattr__(model, "_trailing", trailing)
    return model
