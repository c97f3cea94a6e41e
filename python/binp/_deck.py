"""Solver decks read back: binp.read_deck, binp.diff and the meshio bridge of a deck."""

from __future__ import annotations

import os
import warnings
from typing import TYPE_CHECKING, Any, Callable, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _binp
from ._codes import Dialect, ElementKind, LoadStepKind

if TYPE_CHECKING:
    import meshio

# A file name as read_deck and diff take it.
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _unfit_markers() -> tuple[int, int]:
    """What a field of asterisks reads as, in an integer column and (its
    bits) in a real column, as the deck reader's schema gives it."""
    markers: dict[str, Any] = {}
    for family in _binp.deck_schema(Dialect.V1):
        for column in family["columns"]:
            markers.setdefault(column["dtype"], column["unfit"])
    return markers["<i4"], int(np.array(markers["<f8"], np.float64).view(np.uint64))


# A field of asterisks (a value that did not fit its field when the deck was
# written): this int32 in an integer array, a NaN of this bit pattern in a
# real array. No integer field is wide enough to print the int32, and no NaN
# text gives the NaN.
UNFIT_INT, UNFIT_REAL_BITS = _unfit_markers()


def unfit(values: npt.ArrayLike) -> npt.NDArray[np.bool_]:
    """A boolean mask of the values of an array of a Deck that are fields of
    asterisks (values that did not fit their field).

    Parameters
    ----------
    values : array_like
        An array of a Deck (int32 or float64).

    Returns
    -------
    numpy.ndarray
        bool, of the shape of `values`: True where the deck's field was
        asterisks (binp.UNFIT_INT in an integer array, the NaN of its own
        bits in a real array; a printed NaN is not one).
    """
    a = np.asarray(values)
    if a.dtype.kind == "f":
        mask: npt.NDArray[np.bool_] = a.astype(np.float64).view(np.uint64) == np.uint64(UNFIT_REAL_BITS)
        return mask
    marked: npt.NDArray[np.bool_] = a == UNFIT_INT
    return marked


class DeckError(ValueError):
    """A deck that cannot be read (or two that cannot be compared).

    str(error) names the deck, the line, the columns, the card and the field
    ("EXEC.INP: line 12, columns 16-30: NODE card, field x: "1.0000000xE+00"
    is not a real number").

    Attributes
    ----------
    path : str
        The deck.
    line : int
        The line (0 when the file could not be read at all).
    first_column, last_column : int
        The columns of the field.
    card : str
        The card's keyword.
    field : str
        The field's name.
    problem : str
        What is wrong with it.
    """

    path: Union[str, bytes] = ""
    line = 0
    first_column = 0
    last_column = 0
    card = ""
    field = ""
    problem = ""


class DeckWarning(UserWarning):
    """A field the solver reads otherwise than its text suggests: a field
    without a decimal point takes its edit descriptor's implied decimals
    ("1E5" in an E15.8 field is 0.001), a 1PEw.d field without an exponent is
    divided by 10, a blank field is 0, a value beyond a real32 field's range
    is an infinity to the solver. The message names the deck, the line, the
    columns, the card and the field, and what the solver reads."""


# The notes of a deck given as warnings, the rest counted in one more.
_NOTES_WARNED = 10


def _warn_notes(path: str, summary: dict[str, Any], stacklevel: int = 3) -> None:
    notes = summary["notes"]
    for note in notes[:_NOTES_WARNED]:
        warnings.warn(f"{path}: {note['text']}", DeckWarning, stacklevel=stacklevel)
    more = summary["note_count"] - min(len(notes), _NOTES_WARNED)
    if more > 0:
        warnings.warn(f"{path}: {more} more field{'s' if more != 1 else ''} the solver reads otherwise than "
                      "the text suggests (deck.notes lists the first 100)", DeckWarning, stacklevel=stacklevel)


def _path(path: PathArg, what: str) -> Union[str, bytes]:
    """A path as the module takes it; one with a NUL character names no file."""
    name = os.fspath(path)
    if ("\0" in name) if isinstance(name, str) else (b"\0" in name):
        raise ValueError(f"{what}: the path holds a NUL character, which no file name can hold: {name!r}")
    return name


def _family_doc(family: dict[str, Any]) -> str:
    lines = [f"{family['meaning']} ({family['card']} cards): one row per {family['entity']}.", "", "Arrays:"]
    for column in family["columns"]:
        shape = "(rows,)" if column["components"] == 1 else f"(rows, {column['components']})"
        kind = "int32" if column["dtype"] == "<i4" else "float64"
        lines.append(f"    {column['name']:<16} {kind} {shape}: {column['meaning']}")
    return "\n".join(lines)


class DeckFamily:
    """The rows of one card family of a deck: one numpy array per column,
    an attribute each (`deck.nodes.xyz`), shaped (rows,) or (rows, values per
    row).

    Attributes
    ----------
    name : str
        The family's name (nodes, solids, ...).
    card : str
        The keyword of its cards.
    rows : int
        Its rows.
    cards : int
        Its cards.
    first_line : int
        The line of its first card, 0 when none.
    columns : dict of str to numpy.ndarray
        The arrays by name.
    """

    _card = ""

    def __init__(self, name: str, values: dict[str, Any]) -> None:
        self.name = name
        self.card = self._card
        self.rows: int = values["rows"]
        self.cards: int = values["cards"]
        self.first_line: int = values["first_line"]
        self.columns: dict[str, npt.NDArray[Any]] = values["columns"]

    def __getattr__(self, name: str) -> npt.NDArray[Any]:
        columns: dict[str, npt.NDArray[Any]] = self.__dict__.get("columns", {})
        if name in columns:
            return columns[name]
        raise AttributeError(f"{self.name} has no column {name!r} (it has: {', '.join(columns)})")

    def __dir__(self) -> list[str]:
        return sorted(set(super().__dir__()) | set(self.columns))

    def __len__(self) -> int:
        return self.rows

    def value(self, name: str) -> Any:
        """A single card's field: deck.cntrl.value("cntrl_e").

        Parameters
        ----------
        name : str
            The column.

        Returns
        -------
        int, float or numpy.ndarray
            A number, or a small array for a field of several values.

        Raises
        ------
        ValueError
            A family of more or fewer rows than one.
        KeyError
            No such column.
        """
        a = self.columns[name]
        if len(a) != 1:
            raise ValueError(f"{self.name}: {len(a)} rows, not a single card")
        return a[0].item() if a.ndim == 1 else a[0]

    def __repr__(self) -> str:
        return f"<{self.card} cards: {self.rows} rows; {', '.join(self.columns)}>"


def _family_classes() -> dict[tuple[Dialect, str], type[DeckFamily]]:
    classes: dict[tuple[Dialect, str], type[DeckFamily]] = {}
    for dialect in Dialect:
        for family in _binp.deck_schema(dialect):
            key = (dialect, family["name"])
            name = "".join(part.capitalize() for part in family["name"].split("_")) + "Cards"
            classes[key] = type(name, (DeckFamily,), {"__doc__": _family_doc(family), "_card": family["card"]})
    return classes


_FAMILY_CLASSES = _family_classes()


def _deck_doc() -> str:
    lines = [
        "A solver deck read back (binp.read_deck): one DeckFamily per card family,",
        "an attribute each, whose numpy arrays are named for what they hold.",
        "",
        "Node references are the node numbers the cards print (1-based; a model's",
        "node index plus 1). Rows of cards that belong to another card carry the",
        "0-based row of that card (step_index, link_index, body_index,",
        "table_index). A field of asterisks (a value that did not fit) reads as",
        "binp.UNFIT_INT in an int32 array and as a NaN that binp.unfit() tells from",
        "a printed NaN in a float64 array. Reals are the nearest float64 of the",
        "printed decimal.",
        "",
        "Attributes",
        "----------",
        "dialect : str",
        "    'V1' or 'V2'.",
        "complete : bool",
        "    Its last card is END.",
        "cards, bytes : int",
        "    Its cards and bytes.",
        "incomplete : dict or None",
        "    Where an incomplete deck ends.",
        "unfit_count : int",
        "    Fields of asterisks.",
        "unfit_first : list of dict",
        "    Where the first of them are.",
        "note_count : int",
        "    Fields the solver reads otherwise than their text suggests.",
        "notes : list of dict",
        "    The first 100 of them, each with its line, columns and text",
        "    (read_deck also warns of them with DeckWarning).",
        "families : dict of str to DeckFamily",
        "    The card families by name, each an attribute too.",
        "",
        "Families of both dialects (V1 / V2 where they differ):",
    ]
    seen: dict[str, list[tuple[Dialect, dict[str, Any]]]] = {}
    for dialect in Dialect:
        for family in _binp.deck_schema(dialect):
            seen.setdefault(family["name"], []).append((dialect, family))
    for name, entries in seen.items():
        dialects = "/".join(d.name for d, _ in entries)
        family = entries[-1][1]
        columns = ", ".join(c["name"] for c in family["columns"])
        lines.append(f"  {name:<14} ({dialects}) {family['card']}: {columns}")
    lines += ["", "help(deck.<family>) describes each array."]
    return "\n".join(lines)


# The family of the item cards of each kind of load step.
_ITEM_FAMILIES: dict[int, str] = {LoadStepKind.FORCE: "force", LoadStepKind.DISPLACEMENT: "disp",
                                  LoadStepKind.PRESSURE: "press", LoadStepKind.DIRECTIONAL_FORCE: "dirfc"}


class Deck:
    __doc__ = _deck_doc()

    def __init__(self, values: dict[str, Any]) -> None:
        self.dialect: str = values["dialect"]
        self.complete: bool = values["complete"]
        self.cards: int = values["cards"]
        self.bytes: int = values["bytes"]
        self.incomplete: Optional[dict[str, Any]] = values["incomplete"]
        self.unfit_count: int = values["unfit_count"]
        self.unfit_first: list[dict[str, Any]] = values["unfit_first"]
        self.note_count: int = values["note_count"]
        self.notes: list[dict[str, Any]] = values["notes"]
        dialect = Dialect[self.dialect]
        self.families: dict[str, DeckFamily] = {}
        for name, family in values["families"].items():
            self.families[name] = _FAMILY_CLASSES[(dialect, name)](name, family)

    def __getattr__(self, name: str) -> DeckFamily:
        families: dict[str, DeckFamily] = self.__dict__.get("families", {})
        if name in families:
            return families[name]
        raise AttributeError(f"a {self.__dict__.get('dialect', '')} deck has no family {name!r}")

    def __dir__(self) -> list[str]:
        return sorted(set(super().__dir__()) | set(self.families))

    def load_step(self, k: int) -> dict[str, Any]:
        """Load step k as a dict.

        Parameters
        ----------
        k : int
            The 0-based row of load_steps.

        Returns
        -------
        dict
            number (the step's number), kind (the keyword of its items, or
            None), table (the a and b arrays of its TBLLD cards) and items (a
            dict of the item family's arrays, its rows of this step).

        Raises
        ------
        IndexError
            A row that load_steps does not have.
        """
        steps = self.load_steps
        kind = int(steps.item_kind[k])  # the LoadStepKind its items tell, -1 without items
        table = self.tblld
        rows = table.step_index == k
        step: dict[str, Any] = {"number": int(steps.number[k]), "kind": None, "table": (table.a[rows], table.b[rows]),
                                "items": {}}
        if kind in _ITEM_FAMILIES:
            family = self.families[_ITEM_FAMILIES[kind]]
            mine = family.step_index == k
            step["kind"] = family.card
            step["items"] = {name: a[mine] for name, a in family.columns.items() if name != "step_index"}
        return step

    def __repr__(self) -> str:
        state = "complete" if self.complete else "incomplete"
        return (f"<binp.Deck {self.dialect}, {state}: {self.cards} cards, {self.nodes.rows} nodes, "
                f"{self.solids.rows} solids, {self.load_steps.rows} load steps>")


def read_deck(path: PathArg, incomplete: bool = False) -> Deck:
    """Reads a solver deck of either dialect (the dialect from its TITLE card)
    with the deck reader, every field by its columns.

    The fields are read as the solver reads them: a field without a decimal
    point takes its edit descriptor's implied decimals ("1E5" in an E15.8
    field is 0.001), a blank field is 0; each such field gives a DeckWarning
    naming its line and columns (the first ten; deck.notes lists them).
    Ctrl-C stops the reading (KeyboardInterrupt).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The deck.
    incomplete : bool
        Read a deck that ends before its END card (the deck of a run that
        failed) as far as it goes; deck.complete is then False.

    Returns
    -------
    Deck

    Raises
    ------
    DeckError
        A deck that cannot be read, naming the line, the columns, the card
        and the field; also a deck that ends before its END card, unless
        incomplete=True.
    OSError
        A file that cannot be opened, of its cause (FileNotFoundError,
        PermissionError, IsADirectoryError).
    ValueError
        `path` holds a NUL character.

    Warns
    -----
    DeckWarning
        Fields the solver reads otherwise than their text suggests.
    """
    name = _path(path, "read_deck")
    deck = Deck(_binp.read_deck(name, bool(incomplete)))
    _warn_notes(os.fsdecode(name), {"notes": deck.notes, "note_count": deck.note_count})
    return deck


class DiffResult:
    """binp diff as data.

    Attributes
    ----------
    differ : bool
        Whether the decks differ.
    a, b : dict
        Dialect, complete, cards, ... of each deck.
    families : list of dict
        One per card family either deck has, in deck order, with rows_a,
        rows_b, added, removed, changed, largest (the largest change of a
        real both hold, or None), largest_at and differences (the first
        `limit` of them: change "changed", "added" (only in b) or "removed"
        (only in a), entity ("node 123"), field, and the values a and b: int,
        float, None, or "does not fit").
    """

    def __init__(self, values: dict[str, Any]) -> None:
        self.differ: bool = values["differ"]
        self.a: dict[str, Any] = values["a"]
        self.b: dict[str, Any] = values["b"]
        self.families: list[dict[str, Any]] = values["families"]

    @property
    def agree(self) -> bool:
        """Whether the decks agree (not differ)."""
        return not self.differ

    def family(self, name: str) -> dict[str, Any]:
        """The dict of one family by name.

        Parameters
        ----------
        name : str

        Returns
        -------
        dict

        Raises
        ------
        KeyError
            Neither deck has the family.
        """
        for f in self.families:
            if f["name"] == name:
                return f
        raise KeyError(name)

    def changed(self) -> list[dict[str, Any]]:
        """The families that differ."""
        return [f for f in self.families if f["added"] or f["removed"] or f["changed"]]

    def __repr__(self) -> str:
        names = ", ".join(f["name"] for f in self.changed())
        return f"<binp.DiffResult: {'differ in ' + names if self.differ else 'agree'}>"


# The differences diff lists per family unless told.
_DIFF_LIMIT = 10


def _diff_limit(limit: Optional[int], kept: dict[str, int]) -> int:
    """The limit of diff's listing, `limit` or its old name `max` (the
    option's name on binp diff's command line, kept for old callers)."""
    for name in kept:
        if name != "max":
            raise TypeError(f"diff() got an unexpected keyword argument {name!r}")
    if "max" in kept:
        if limit is not None:
            raise TypeError("diff() got both limit and max (max is limit's old name)")
        limit = kept["max"]
    return _DIFF_LIMIT if limit is None else int(limit)


def diff(a: PathArg, b: PathArg, rtol: float = 0.0, atol: float = 0.0, limit: Optional[int] = None,
         incomplete: bool = False, **kept: int) -> DiffResult:
    """Compares two decks entity by entity, as `binp diff A B` does.

    Fields the solver reads otherwise than their text suggests give
    DeckWarnings. Ctrl-C stops the comparison (KeyboardInterrupt).

    Parameters
    ----------
    a, b : str, bytes or os.PathLike
        The decks.
    rtol, atol : float
        Reals are equal when |a - b| <= atol + rtol * max(|a|, |b|).
    limit : int, optional
        The differences listed per family (default 10).
    incomplete : bool
        Compare decks that end before their END card as far as they go.
    **kept
        max: limit's old name, kept for old callers (the option's name on
        binp diff's command line); not with limit.

    Returns
    -------
    DiffResult

    Raises
    ------
    DeckError
        A deck that cannot be read or opened (with the deck's path), or one
        stream named twice.
    ValueError
        A path holding a NUL character.
    TypeError
        Both limit and max, or another keyword.

    Warns
    -----
    DeckWarning
        Fields the solver reads otherwise than their text suggests.
    """
    name_a = _path(a, "diff")
    name_b = _path(b, "diff")
    listed = _diff_limit(limit, kept)
    result = DiffResult(_binp.diff(name_a, name_b, float(rtol), float(atol), listed, bool(incomplete)))
    _warn_notes(os.fsdecode(name_a), result.a)
    _warn_notes(os.fsdecode(name_b), result.b)
    return result


def _point_indices(deck: Deck, node_numbers_given: npt.ArrayLike, what: str) -> npt.NDArray[np.int64]:
    numbers = np.asarray(node_numbers_given, dtype=np.int64)
    node_numbers = deck.nodes.number.astype(np.int64)
    n = len(node_numbers)
    if n and np.array_equal(node_numbers, np.arange(1, n + 1)):
        index = numbers - 1
        bad = (index < 0) | (index >= n)
    else:
        order = np.argsort(node_numbers, kind="stable")
        sorted_numbers = node_numbers[order]
        at = np.searchsorted(sorted_numbers, numbers)
        at_clipped = np.minimum(at, max(n - 1, 0))
        bad = (at >= n) | (sorted_numbers[at_clipped] != numbers) if n else np.ones(numbers.shape, bool)
        index = order[at_clipped] if n else numbers
    if bad.any():
        first = np.argwhere(bad)[0]
        raise ValueError(f"to_meshio: {what} {int(first[0]) + 1} names node {int(numbers[tuple(first)])}, "
                         "which no NODE card has")
    return index.astype(np.int64)


def deck_to_meshio(deck: Deck) -> meshio.Mesh:
    """A deck as a meshio.Mesh, like to_meshio(model): points the NODE cards'
    coordinates (float64); cell blocks "tetra" (SOLID, then RUBB cards),
    "triangle" (SHELL), "line" (V1 GAP), "wedge" (V2 GAP), "line" (TRUSS),
    node numbers turned into point indices. Cell data "binp:kind" (the
    element's binp.ElementKind),
    "binp:code1", "binp:code2" and "binp:group" from the elements' PROPT cards
    where they hold them (0 otherwise), "binp:rubber" and "binp:element"
    (0-based index within its kind). Point sets "load_step_N": the nodes of
    load step N's items (of its PRESS faces for a pressure step)."""
    import meshio

    cells: list[meshio.CellBlock] = []
    data: dict[str, list[npt.NDArray[Any]]] = {k: [] for k in ("binp:kind", "binp:code1", "binp:code2",
                                                               "binp:rubber", "binp:group", "binp:element")}
    fam = deck.families
    zeros: Callable[[int], npt.NDArray[np.int32]] = lambda n: np.zeros(n, np.int32)  # noqa: E731

    def column(name: str, column_name: str, n: int) -> npt.NDArray[Any]:
        family = fam.get(name)
        if family is None or column_name not in family.columns:
            return zeros(n)
        values = family.columns[column_name]
        return values[:n] if len(values) >= n else np.concatenate([values, zeros(n - len(values))])

    def block(cell_type: str, connectivity: npt.NDArray[Any], kind: Union[int, npt.NDArray[np.int32]],
              code1: Optional[npt.NDArray[Any]] = None, code2: Optional[npt.NDArray[Any]] = None,
              rubber: Optional[npt.NDArray[Any]] = None, group: Optional[npt.NDArray[Any]] = None) -> None:
        n = len(connectivity)
        if n == 0:
            return
        cells.append(meshio.CellBlock(cell_type, connectivity))
        data["binp:kind"].append(kind if isinstance(kind, np.ndarray) else np.full(n, kind, np.int32))
        data["binp:code1"].append(zeros(n) if code1 is None else code1)
        data["binp:code2"].append(zeros(n) if code2 is None else code2)
        data["binp:rubber"].append(zeros(n) if rubber is None else rubber)
        data["binp:group"].append(zeros(n) if group is None else group)
        data["binp:element"].append(np.arange(n, dtype=np.int32))

    solids = deck.solids
    rubbers = fam.get("rubbers")
    n_solid, n_rubber = solids.rows, (rubbers.rows if rubbers is not None else 0)
    tets = solids.nodes if rubbers is None or n_rubber == 0 else np.concatenate([solids.nodes, rubbers.nodes])
    if len(tets):
        kinds = np.full(n_solid + n_rubber, ElementKind.SOLID, np.int32)
        kinds[n_solid:] = ElementKind.RUBBER
        rubber = np.zeros(n_solid + n_rubber, np.int32)
        rubber[n_solid:] = 1
        code1 = np.concatenate([column("solid_propt", "code1", n_solid), column("rubber_propt", "code1", n_rubber)])
        code2 = np.concatenate([column("solid_propt", "code2", n_solid), zeros(n_rubber)])
        group = np.concatenate([column("solid_propt", "group", n_solid), column("rubber_propt", "group", n_rubber)])
        block("tetra", _point_indices(deck, tets, "solid"), kinds, code1, code2, rubber, group)
    shells = deck.shells
    block("triangle", _point_indices(deck, shells.nodes, "shell"), ElementKind.SHELL,
          column("shell_propt", "code1", shells.rows), column("shell_propt", "code2", shells.rows), None,
          column("shell_propt", "group", shells.rows))
    gaps = deck.gaps
    if deck.dialect == "V1":
        block("line", _point_indices(deck, gaps.nodes, "gap"), ElementKind.GAP)
    else:
        block("wedge", _point_indices(deck, gaps.nodes, "gap"), ElementKind.GAP6)
    trusses = fam.get("trusses")
    if trusses is not None:
        block("line", _point_indices(deck, trusses.nodes, "truss"), ElementKind.TRUSS,
              column("truss_propt", "code", trusses.rows))

    point_sets: dict[str, npt.NDArray[np.int64]] = {}
    for k in range(deck.load_steps.rows):
        step = deck.load_step(k)
        items = step["items"]
        numbers = items.get("node", items.get("nodes", np.zeros(0, np.int32)))
        nodes = np.unique(np.asarray(numbers).ravel())
        point_sets[f"load_step_{step['number']}"] = _point_indices(deck, nodes, "load step item")
    return meshio.Mesh(deck.nodes.xyz, cells, cell_data=data if cells else None, point_sets=point_sets)
