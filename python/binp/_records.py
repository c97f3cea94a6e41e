"""The records of a loaded file, made as they are used."""

from __future__ import annotations

import collections.abc
from typing import TYPE_CHECKING, Any, Generic, Iterable, Optional, TypeVar, Union, overload

import numpy as np

from . import _binp

if TYPE_CHECKING:
    from ._model import _Record

R = TypeVar("R", bound="_Record")


class _FileRecords(collections.abc.MutableSequence[R], Generic[R]):
    """The records of a list of a loaded file (load_steps, links, ...), each
    made when it is first used: a record not asked for takes no memory, and
    is saved again straight from the file. Otherwise a list: records can be
    set, inserted and removed (LoadStep, ..., or dicts of their fields)."""

    def __init__(self, mapped: _binp.MappedModel, name: str, record_class: type[R], count: int) -> None:
        self._mapped = mapped
        self._name = name
        self._class = record_class
        self._count = count
        self._made: dict[int, R] = {}  # position -> record, for the records made or set
        # File index of each position; None: position i is record i.
        self._origin: Optional[list[Optional[int]]] = None

    def __len__(self) -> int:
        return len(self._origin) if self._origin is not None else self._count

    def _index(self, i: object) -> int:
        n = len(self)
        if not isinstance(i, (int, np.integer)) or isinstance(i, bool):
            raise TypeError(f"{self._name} indices must be integers or slices, not {type(i).__name__}")
        k = int(i)
        if k < 0:
            k += n
        if not 0 <= k < n:
            raise IndexError(f"{self._name} index out of range")
        return k

    @overload
    def __getitem__(self, i: int) -> R: ...

    @overload
    def __getitem__(self, i: slice) -> list[R]: ...

    def __getitem__(self, i: Union[int, slice]) -> Union[R, list[R]]:
        if isinstance(i, slice):
            return [self[k] for k in range(*i.indices(len(self)))]
        k = self._index(i)
        record = self._made.get(k)
        if record is None:
            origin = k if self._origin is None else self._origin[k]
            assert origin is not None  # a position inserted holds the record set there
            record = self._class._from_fields(_binp.record(self._mapped, self._name, origin))
            self._made[k] = record
        return record

    def _checked(self, value: object) -> R:
        if isinstance(value, dict):
            value = self._class(**value)
        if not isinstance(value, self._class):
            raise TypeError(f"{self._name}: expected {self._class.__name__} records, got {type(value).__name__}")
        return value

    def _positions(self) -> list[Optional[int]]:
        """Positions become explicit before the list changes shape."""
        if self._origin is None:
            self._origin = list(range(self._count))
        return self._origin

    @overload
    def __setitem__(self, i: int, value: Union[R, dict[str, Any]]) -> None: ...

    @overload
    def __setitem__(self, i: slice, value: Iterable[Union[R, dict[str, Any]]]) -> None: ...

    def __setitem__(self, i: Union[int, slice], value: Any) -> None:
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

    def __delitem__(self, i: Union[int, slice]) -> None:
        if isinstance(i, slice):
            for k in sorted(range(*i.indices(len(self))), reverse=True):
                del self[k]
            return
        k = self._index(i)
        del self._positions()[k]
        self._made = {(j if j < k else j - 1): r for j, r in self._made.items() if j != k}

    def insert(self, i: int, value: Union[R, dict[str, Any]]) -> None:
        record = self._checked(value)
        n = len(self)
        i = max(0, min(n, i + n if i < 0 else i))
        self._positions().insert(i, None)
        self._made = {(k if k < i else k + 1): r for k, r in self._made.items()}
        self._made[i] = record

    def made(self) -> list[R]:
        """The records made or set so far."""
        return list(self._made.values())

    def _encoding(self, completing: bool = False) -> list[Any]:
        """The records for the encoder (or the completion): the fields of each
        record made, and (loaded model, file index) for each one that is as
        the file holds it."""
        out: list[Any] = []
        for i in range(len(self)):
            record = self._made.get(i)
            if record is not None:
                out.append(record._completion_fields() if completing else record._fields())
            else:
                out.append((self._mapped, i if self._origin is None else self._origin[i]))
        return out

    def __eq__(self, other: object) -> bool:
        if isinstance(other, (list, tuple, _FileRecords)):
            return len(self) == len(other) and all(a == b for a, b in zip(self, other))
        return NotImplemented

    def __repr__(self) -> str:
        made = len(self._made)
        return f"<{self._name}: {len(self)} {self._class.__name__} records of a loaded file, {made} made>"
