"""Meshes made into models: what from_meshio and from_gmsh share.

Each reader turns its mesh into a `_Source`: the points, the cell blocks (the
mesher's cell type, its family and every cell's nodes as point indices) and the
sets (point sets, and groups of cells: gmsh's physical groups, named or known
by their tag, and plain cell sets). `build_model` makes the model of a source:

- the solids: the tetrahedra, as numbered; with split=True every volume cell,
  hexahedra, wedges and pyramids cut into tetrahedra so that two cells sharing
  a quadrilateral face cut it along the same diagonal (the one through the
  face's smallest point index), second-order cells reduced to their corners;
- the shells: the triangles that `shells` asks for (with split=True also
  quadrilaterals, cut along the same diagonal);
- one load step per pressure and displacement set, on the set's nodes;
- the nodes: the points, less those only second-order cells used (from_meshio)
  or those that neither an element nor a set of the model uses (from_gmsh);
- a report (`ImportReport`) that compares, for every pressure set, the faces
  the V2 deck will load with the set's own surface cells, and warns
  (`LoadWarning`) when they differ or when the set holds nodes inside the mesh.
"""

from __future__ import annotations

import dataclasses
import re
import warnings
from typing import Any, Iterable, Mapping, Optional, Sequence, Tuple, Union, cast

import numpy as np
import numpy.typing as npt

from . import _binp
from ._codes import Dialect
from ._model import LoadStep, Model
from ._tools import surface

IntArray = npt.NDArray[np.int64]
FloatArray = npt.NDArray[np.float64]
# A set as the caller names it: a name, a physical tag, or (dim, tag).
SetKey = Union[str, int, Tuple[int, int]]


class LoadWarning(UserWarning):
    """A pressure set on which the deck will not load exactly the set's faces:
    the V2 deck loads every boundary face whose three nodes all lie on the set,
    so faces of a neighbouring surface may be loaded, faces of the set that are
    not on the boundary are not, and nodes of the set inside the mesh carry
    nothing. The figures are in the model's `report`."""


@dataclasses.dataclass
class PressureReport:
    """What the V2 deck will load for one pressure step made from a set.

    Faces are triangles: the set's triangles, and its quadrilaterals cut along
    the diagonal through their smallest node (as split=True cuts them).

    Attributes
    ----------
    set : str, int or (int, int)
        The set as it was named (a name, a physical tag or (dim, tag)).
    step : int
        The step's index in the model's load_steps.
    set_faces : int
        Faces of the set's own surface cells (0 for a set without any).
    loaded_faces : int
        Boundary faces the deck loads (all three nodes on the set).
    loaded_outside : int
        Faces loaded that are not faces of the set.
    unloaded : int
        Faces of the set that the deck leaves unloaded (not boundary faces of
        the solids).
    interior_nodes : int
        Nodes of the set on no boundary face (inside the mesh).
    """

    set: SetKey
    step: int
    set_faces: int
    loaded_faces: int
    loaded_outside: int
    unloaded: int
    interior_nodes: int

    @property
    def exact(self) -> bool:
        """True when the deck loads exactly the set's faces (a set without
        surface cells: when none of its nodes lies inside the mesh)."""
        faces_agree = self.set_faces == 0 or (self.loaded_outside == 0 and self.unloaded == 0)
        return faces_agree and self.interior_nodes == 0

    def message(self) -> str:
        head = f"pressure set {self.set!r}: the V2 deck loads {self.loaded_faces} boundary faces"
        if self.set_faces:
            head += (f", the set has {self.set_faces} faces: {self.loaded_outside} loaded faces are not in the "
                     f"set, {self.unloaded} faces of the set are left unloaded")
        else:
            head += " (the set has no surface cells)"
        if self.interior_nodes:
            head += f"; {self.interior_nodes} nodes of the set lie inside the mesh and carry no pressure"
        return head


@dataclasses.dataclass
class ImportReport:
    """What from_meshio or from_gmsh did to the mesh.

    Attributes
    ----------
    pressure : list of PressureReport
        One per pressure step made from a set (V2 models only; a V1 deck
        writes pressure steps as DISP cards on the nodes).
    split : dict of str to int
        Cells cut into tetrahedra, by cell type ({"hexahedron": 120}).
    reduced : dict of str to int
        Second-order cells reduced to their corner nodes, by cell type.
    nodes_left_out : int
        Points of the mesh that are not nodes of the model.
    added_nodes : int
        Nodes split added, after the mesh's: one inside each cell that no cut
        along its face diagonals makes into positive tetrahedra (a thin cell
        with warped faces), its tetrahedra reaching from it to the cell's
        boundary triangles.
    """

    pressure: list[PressureReport] = dataclasses.field(default_factory=list)
    split: dict[str, int] = dataclasses.field(default_factory=dict)
    reduced: dict[str, int] = dataclasses.field(default_factory=dict)
    nodes_left_out: int = 0
    added_nodes: int = 0


# Cell families: dimension and corner count. A cell type is a family's name,
# with the node count of its second- (or higher-) order form after it
# ("tetra10", "hexahedron27", "triangle6"); the corners come first.
_FAMILIES = {"vertex": (0, 1), "line": (1, 2), "triangle": (2, 3), "quad": (2, 4),
             "tetra": (3, 4), "pyramid": (3, 5), "wedge": (3, 6), "hexahedron": (3, 8)}

# The quadrilateral faces of the cells that have them, each in cyclic order of
# its corners (the corner numbering of gmsh and VTK alike).
_QUADS = {
    "hexahedron": ((0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)),
    "wedge": ((0, 1, 4, 3), (1, 2, 5, 4), (2, 0, 3, 5)),
    "pyramid": ((0, 1, 2, 3),),
    "quad": ((0, 1, 2, 3),),
}


# The triangular faces of the cells that have them, and the base of the
# pyramid, oriented outwards like the quadrilaterals above (for a cell
# numbered as gmsh numbers it).
_OUTWARD_TRIANGLES = {"hexahedron": (), "wedge": ((0, 2, 1), (3, 4, 5)),
                      "pyramid": ((0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4))}
_OUTWARD_QUADS = {"hexahedron": _QUADS["hexahedron"], "wedge": _QUADS["wedge"], "pyramid": ((0, 3, 2, 1),)}


def cell_family(cell_type: str, nodes_per_cell: int) -> Optional[Tuple[str, int, int]]:
    """(family, dimension, corners) of a cell type; None for a type that is no
    cell of a family (polygons, polyhedra, ...)."""
    match = re.fullmatch(r"([a-z]+?)(\d*)", cell_type)
    if match is None or match.group(1) not in _FAMILIES:
        return None
    family = match.group(1)
    dim, corners = _FAMILIES[family]
    if nodes_per_cell < corners or (match.group(2) and int(match.group(2)) != nodes_per_cell):
        return None
    return family, dim, corners


@dataclasses.dataclass
class Block:
    """One block of cells of one type: `nodes` (cells, nodes per cell) point
    indices, corners first; `codes`: per-cell arrays that come with it
    ("binp:code1", "binp:code2" of a mesh made by to_meshio)."""

    type: str
    family: str
    dim: int
    nodes: IntArray
    codes: dict[str, npt.NDArray[Any]] = dataclasses.field(default_factory=dict)

    @property
    def corners(self) -> IntArray:
        return self.nodes[:, :_FAMILIES[self.family][1]]

    @property
    def higher_order(self) -> bool:
        return self.nodes.shape[1] > _FAMILIES[self.family][1]


@dataclasses.dataclass
class Group:
    """A set of cells: a physical group (its tag and dimension known, its name
    None when it has none) or a plain cell set (tag and dim None). `cells`:
    (block index, member positions) pairs."""

    name: Optional[str]
    tag: Optional[int]
    dim: Optional[int]
    cells: list[Tuple[int, IntArray]]

    def label(self) -> str:
        if self.tag is None:
            return f"{self.name!r} (cell set)"
        if self.name is None:
            return f"{self.tag} (dim {self.dim}, unnamed)"
        return f"{self.name!r} (dim {self.dim}, tag {self.tag})"


@dataclasses.dataclass
class Source:
    """A mesh as the model builder takes it (see the module's description).
    `compact`: leave out every point that no element or set of the model uses
    (else only those that second-order cells alone used)."""

    caller: str
    points: npt.NDArray[np.floating[Any]]
    blocks: list[Block]
    groups: list[Group]
    point_sets: dict[str, npt.ArrayLike]
    compact: bool = False


# ---------------------------------------------------------------------------
# Cutting cells into tetrahedra.

def _volume6(p: npt.NDArray[np.floating[Any]], q: npt.NDArray[np.integer[Any]]) -> FloatArray:
    """Six times the signed volumes of the tetrahedra q (m, 4) over points p."""
    a, b, c, d = (p[q[:, k]] for k in range(4))
    volume: FloatArray = np.einsum("ij,ij->i", np.cross(b - a, c - a), d - a)
    return volume


# The ways to fill a cell with tetrahedra, its quadrilateral faces cut along
# given diagonals, by the diagonals' bits (see diagonal_configs): each way is
# a list of tetrahedra of four local corner numbers, positive on the
# reference cell, and ways are separated by "|", fewest tetrahedra first. Only
# the choices that the smallest-index rule can make are listed (42 of the
# hexahedron's 64, 6 of the wedge's 8: the others admit no way without a new
# point), with every way for each (5 or 6 tetrahedra for a hexahedron, 3 for a
# wedge, 2 for a pyramid). The tests find every entry again by a search over
# all sets of corner tetrahedra of the reference cells.
_CUT_TEXT = {
    "hexahedron": {
        4: "0124 0234 1246 1456 2347 2467",
        5: "0134 1234 1246 1456 2347 2467 | 0134 1237 1627 1347 1456 1467",
        7: "0134 1237 1627 1347 1457 1567",
        8: "0125 0234 0245 2347 2456 2467",
        10: "0125 0234 0245 2347 2457 2567 | 0125 0235 0345 2357 2567 3457",
        11: "0135 0345 1235 2357 2567 3457",
        12: "0124 0234 1245 2347 2456 2467",
        13: "0134 1234 1245 2347 2456 2467",
        14: "0124 0234 1245 2347 2457 2567",
        16: "0126 0516 0236 0346 0456 3467",
        17: "0135 0345 1236 1356 3456 3467 | 0136 0516 0346 0456 1236 3467",
        19: "0135 0345 1236 1356 3457 3567",
        20: "0124 0234 1246 1456 2346 3467 | 0126 0416 0236 0346 1456 3467",
        21: "0134 1236 1346 1456 3467 | 0134 1234 1246 1456 2346 3467 | 0134 1236 1345 1356 3456 3467 | 0134 1236 1347 1637 1456 1467 | 0136 0416 0346 1236 1456 3467",
        23: "0134 1236 1345 1356 3457 3567 | 0134 1236 1347 1637 1457 1567",
        25: "0135 0345 1235 2356 3456 3467",
        26: "0125 0235 0345 2356 3457 3567",
        27: "0135 0345 1235 2356 3457 3567",
        28: "0124 0234 1245 2346 2456 3467",
        29: "0134 1234 1245 2346 2456 3467 | 0134 1235 1345 2356 3456 3467",
        31: "0134 1235 1345 2356 3457 3567",
        32: "0126 0516 0237 0627 0456 0467",
        34: "0126 0516 0237 0627 0457 0567 | 0127 0517 0237 0457 1627 1567",
        35: "0137 0517 0457 1237 1627 1567",
        37: "0137 0417 1237 1627 1456 1467",
        38: "0127 0417 0237 1627 1457 1567",
        39: "0137 0417 1237 1627 1457 1567",
        40: "0125 0237 0245 0427 2456 2467 | 0125 0237 0526 0627 0456 0467",
        42: "0125 0237 0527 0457 2567 | 0125 0235 0537 0457 2357 2567 | 0125 0237 0245 0427 2457 2567 | 0125 0237 0526 0627 0457 0567 | 0127 0517 0237 0457 1527 2567",
        43: "0135 0537 0457 1235 2357 2567 | 0137 0517 0457 1237 1527 2567",
        44: "0124 0237 0427 1245 2456 2467",
        46: "0124 0237 0427 1245 2457 2567 | 0127 0417 0237 1527 1457 2567",
        47: "0137 0417 1237 1527 1457 2567",
        48: "0126 0516 0236 0637 0456 0467",
        49: "0136 0516 0637 0456 0467 1236",
        50: "0126 0516 0236 0637 0457 0567",
        52: "0126 0416 0236 0637 0467 1456",
        53: "0136 0416 0637 0467 1236 1456 | 0137 0417 1236 1637 1456 1467",
        55: "0137 0417 1236 1637 1457 1567",
        56: "0125 0236 0526 0637 0456 0467",
        58: "0125 0235 0537 0457 2356 3567 | 0125 0236 0526 0637 0457 0567",
        59: "0135 0537 0457 1235 2356 3567",
    },
    "wedge": {
        1: "0123 1235 1345",
        2: "0124 0234 2345",
        3: "0123 1234 2345",
        4: "0125 0415 0345",
        5: "0125 0315 1345",
        6: "0124 0425 0345",
    },
    "pyramid": {
        0: "0124 0234",
        1: "0134 1234",
    },
}


def cut_tables(family: str, config: int) -> list[IntArray]:
    """Every way to cut `family` for the diagonal bits `config`: a list of
    arrays of local corner numbers (tetrahedra, 4), fewest tetrahedra first;
    [] for a choice the rule never makes."""
    text = _CUT_TEXT[family].get(int(config))
    if text is None:
        return []
    return [np.array([[int(c) for c in tet] for tet in way.split()], dtype=np.int64) for way in text.split("|")]


def diagonal_configs(family: str, corners: npt.NDArray[np.integer[Any]]) -> IntArray:
    """Per cell, the bits of its quadrilateral faces' diagonals: bit f is set
    when face f's smallest point index is its second or fourth corner."""
    config = np.zeros(len(corners), np.int64)
    for f, quad in enumerate(_QUADS[family]):
        config |= (np.argmin(corners[:, list(quad)], axis=1) % 2).astype(np.int64) << f
    return config


def _centre_cut(family: str, corners: IntArray, points: FloatArray) -> Tuple[IntArray, FloatArray]:
    """Each cell cut into tetrahedra from a new point, the mean of its corners,
    to every triangle of its boundary (its quadrilaterals cut along the
    diagonal through their smallest point index, as the cell's neighbours cut
    them): (tetrahedra (cells, per cell, 4) with the new point as -1 - k for
    cell k, the new points)."""
    faces = [np.asarray(t) for t in _OUTWARD_TRIANGLES[family]]
    triangles = [corners[:, t] for t in faces]
    for quad in _OUTWARD_QUADS[family]:
        q = corners[:, list(quad)]
        p = np.argmin(q, axis=1)
        rolled = q[np.arange(len(q))[:, None], (p[:, None] + np.arange(4)) % 4]
        triangles += [rolled[:, [0, 1, 2]], rolled[:, [0, 2, 3]]]
    centre = -1 - np.arange(len(corners))
    # An outward triangle (a, b, c) and a point inside: (a, c, b, inside) is
    # positive.
    tets = np.stack([np.column_stack([t[:, 0], t[:, 2], t[:, 1], centre]) for t in triangles], axis=1)
    return tets, points[corners].mean(axis=1)


def split_cells(family: str, corners: IntArray, points: npt.NDArray[np.floating[Any]],
                next_point: int) -> Tuple[IntArray, FloatArray]:
    """The tetrahedra of cells of a family, cell after cell in order, and the
    points they add: for each cell, of the ways its face diagonals allow, the
    one whose smallest tetrahedron is largest (the first of equals), each
    tetrahedron oriented so that the cell's volume is positive. A cell that no
    way cuts into positive tetrahedra (a thin cell with warped faces) is cut
    from a new point, the mean of its corners, numbered from `next_point` on,
    when that gives positive ones."""
    if family == "tetra":
        return corners, np.zeros((0, 3))
    points = np.asarray(points, dtype=np.float64)
    config = diagonal_configs(family, corners)
    chosen = []  # (cells, their tetrahedra (cells, per cell, 4))
    added: list[FloatArray] = []
    for c in np.unique(config):
        ways = cut_tables(family, c)
        if not ways:  # not reached with the smallest-index rule
            raise ValueError(f"no cut of a {family} without a new point for face diagonals {int(c)}")
        rows = np.nonzero(config == c)[0]
        candidates = [corners[rows][:, way] for way in ways]
        volumes = [_volume6(points, t.reshape(-1, 4)).reshape(len(rows), -1) for t in candidates]
        # Meshers number corners in either sense (VTK's wedge is gmsh's
        # mirrored): the cell's volume decides for all of its tetrahedra.
        sign = np.where(volumes[0].sum(axis=1) < 0, -1.0, 1.0)
        smallest = np.stack([(v * sign[:, None]).min(axis=1) for v in volumes])
        best = np.argmax(smallest, axis=0)  # the first of equals
        inverted = smallest.max(axis=0) <= 0
        if inverted.any():
            tets, centres = _centre_cut(family, corners[rows[inverted]], points)
            coords = np.concatenate([points, centres])
            numbered = np.where(tets < 0, len(points) - 1 - tets, tets)
            v = _volume6(coords, numbered.reshape(-1, 4)).reshape(len(centres), -1) * sign[inverted][:, None]
            better = v.min(axis=1) > 0
            if better.any():
                cells = rows[inverted][better]
                number = np.full(len(centres), -1, np.int64)  # the new points of the cells cut so
                number[better] = next_point + sum(len(a) for a in added) + np.arange(len(cells), dtype=np.int64)
                tets = tets[better]
                tets = np.where(tets < 0, number[np.maximum(-1 - tets, 0)], tets)
                flip = sign[inverted][better] < 0
                tets[flip] = tets[flip][:, :, [0, 2, 1, 3]]
                chosen.append((cells, tets))
                added.append(centres[better])
                best[np.nonzero(inverted)[0][better]] = -1
        for w, t in enumerate(candidates):
            picked = best == w
            if picked.any():
                tets = t[picked]
                flip = sign[picked] < 0
                tets[flip] = tets[flip][:, :, [0, 2, 1, 3]]
                chosen.append((rows[picked], tets))
    per_cell = np.zeros(len(corners), np.int64)
    for rows, tets in chosen:
        per_cell[rows] = tets.shape[1]
    first = np.concatenate([[0], np.cumsum(per_cell)[:-1]]).astype(np.int64)
    out = np.empty((int(per_cell.sum()), 4), np.int64)
    for rows, tets in chosen:
        positions = first[rows][:, None] + np.arange(tets.shape[1])
        out[positions.ravel()] = tets.reshape(-1, 4)
    return out, (np.concatenate(added) if added else np.zeros((0, 3)))


def split_quads(corners: IntArray) -> IntArray:
    """Two triangles per quadrilateral, cut along the diagonal through its
    smallest point index (as the volume cells' faces are cut), orientation
    kept."""
    p = np.argmin(corners, axis=1)
    rolled = corners[np.arange(len(corners))[:, None], (p[:, None] + np.arange(4)) % 4]
    triangles: IntArray = np.concatenate([rolled[:, [0, 1, 2]], rolled[:, [0, 2, 3]]], axis=1).reshape(-1, 3)
    return triangles


# ---------------------------------------------------------------------------
# Sets.

def _listing(source: Source) -> str:
    parts = []
    if source.point_sets:
        parts.append("point sets " + ", ".join(repr(n) for n in source.point_sets))
    physical = [g.label() for g in source.groups if g.tag is not None]
    if physical:
        parts.append("physical groups " + ", ".join(physical))
    plain = [g.label() for g in source.groups if g.tag is None]
    if plain:
        parts.append("cell sets " + ", ".join(plain))
    return "; ".join(parts) or "no sets"


def _groups_named(source: Source, key: object, what: str) -> list[Group]:
    """The groups a set key names: a name (str), a physical tag (int) or
    (dim, tag). KeyError when none, ValueError when a tag names groups of
    several dimensions."""
    if isinstance(key, str):
        found = [g for g in source.groups if g.name == key]
    elif isinstance(key, (int, np.integer)) and not isinstance(key, (bool, np.bool_)):
        found = [g for g in source.groups if g.tag == int(key)]
        dims = sorted({g.dim for g in found if g.dim is not None})
        if len(dims) > 1:
            raise ValueError(f"{source.caller}: {what}: tag {int(key)} names physical groups of dimensions "
                             f"{', '.join(map(str, dims))}: name the group as (dim, tag)")
    elif _is_set_key(key) and isinstance(key, tuple):
        found = [g for g in source.groups if g.tag is not None and (g.dim, g.tag) == (int(key[0]), int(key[1]))]
    else:
        raise TypeError(f"{source.caller}: {what}: a set is named by a name (str), a physical tag (int) or "
                        f"(dim, tag), not {key!r}")
    if not found:
        raise KeyError(f"{source.caller}: {what}: the mesh has no set {key!r} (it has: {_listing(source)})")
    return found


def _is_set_key(key: object) -> bool:
    """Whether `key` names one set (rather than being a list of them)."""
    if isinstance(key, (str, int, np.integer)):
        return True
    return isinstance(key, tuple) and len(key) == 2 and all(
        isinstance(v, (int, np.integer)) and not isinstance(v, bool) for v in key)


@dataclasses.dataclass
class _Set:
    nodes: IntArray  # point indices, sorted, unique
    cells: list[Tuple[Block, IntArray]]  # (block, members) of the set's cells


def find_set(source: Source, key: object, what: str) -> _Set:
    """The nodes and cells of a set: a point set by its name, else the groups
    the key names (see _groups_named)."""
    if isinstance(key, str) and key in source.point_sets:
        nodes = np.unique(np.asarray(source.point_sets[key], dtype=np.int64))
        return _Set(nodes, [])
    cells = []
    for group in _groups_named(source, key, what):
        cells += [(source.blocks[b], np.asarray(m, dtype=np.int64)) for b, m in group.cells if len(m) > 0]
    if not cells:
        return _Set(np.zeros(0, np.int64), [])
    nodes = np.unique(np.concatenate([block.corners[members].ravel() for block, members in cells]))
    return _Set(nodes.astype(np.int64), cells)


def _set_triangles(found: _Set) -> IntArray:
    """The triangles of a set's surface cells (quadrilaterals cut)."""
    parts = []
    for block, members in found.cells:
        corners = block.corners[members]
        if block.family == "triangle":
            parts.append(corners)
        elif block.family == "quad":
            parts.append(split_quads(corners))
    return np.concatenate(parts) if parts else np.zeros((0, 3), np.int64)


def _pairs(value: Union[Mapping[Any, Any], Iterable[Tuple[Any, Any]], None], what: str) -> list[Tuple[Any, Any]]:
    """A mapping, or an iterable of (set, value) pairs, as a list of pairs."""
    if value is None:
        return []
    if hasattr(value, "items"):
        return list(value.items())
    pairs = list(value)
    if not all(isinstance(p, tuple) and len(p) == 2 for p in pairs):
        raise TypeError(f"{what}: expected a mapping or (set, value) pairs")
    return pairs


# ---------------------------------------------------------------------------
# The model.

def _solver_type(dialect: object, caller: str) -> int:
    solver_type = {"V1": 0, "V2": 1, 0: 0, 1: 1}.get(dialect) if not isinstance(dialect, bool) else None
    if solver_type is None:
        raise ValueError(f"{caller}: dialect must be 'V1' or 'V2', got {dialect!r}")
    return solver_type


def build_model(source: Source, dialect: Union[str, int] = "V2", *, split: bool = False,
                shells: Union[bool, SetKey, Sequence[SetKey], None] = False,
                solid: Optional[Mapping[str, Any]] = None, shell: Optional[Mapping[str, Any]] = None,
                n_rubber: int = 0, controls: Optional[Mapping[str, Any]] = None,
                kukan: Optional[Sequence[Tuple[float, int]]] = None,
                pressure: Union[Mapping[Any, float], Iterable[Tuple[Any, float]], None] = None,
                displacement: Union[Mapping[Any, Sequence[float]], Iterable[Tuple[Any, Sequence[float]]], None] = None,
                load_steps: Sequence[Any] = (), table: Optional[Tuple[Sequence[float], Sequence[float]]] = None,
                **fields: Any) -> Model:
    """The model of a source; see from_meshio for the keywords."""
    from ._meshio import DEFAULT_CONTROLS, DEFAULT_KUKAN, DEFAULT_TABLE

    caller = source.caller
    solver_type = _solver_type(dialect, caller)
    kukan = DEFAULT_KUKAN if kukan is None else kukan
    table = DEFAULT_TABLE if table is None else table
    report = ImportReport()
    points = source.points

    # What the mesh holds that only split=True makes into elements.
    awkward: dict[str, int] = {}
    for block in source.blocks:
        if block.dim == 3 and (block.family != "tetra" or block.higher_order):
            awkward[block.type] = awkward.get(block.type, 0) + len(block.nodes)
    if awkward and not split:
        listed = ", ".join(f"{n} {t}" for t, n in awkward.items())
        raise ValueError(f"{caller}: the mesh has volume cells that are not 4-node tetrahedra ({listed}): "
                         "split=True cuts hexahedra, wedges and pyramids into tetrahedra and reduces "
                         "second-order cells to their corners")
    for block in source.blocks:
        if block.higher_order:
            report.reduced[block.type] = report.reduced.get(block.type, 0) + len(block.nodes)

    # Solids: the tetrahedra as numbered; with split, every volume cell in order.
    parts: list[IntArray] = []
    codes: dict[str, list[Optional[npt.NDArray[Any]]]] = {"binp:code1": [], "binp:code2": []}
    added: list[FloatArray] = []
    for block in source.blocks:
        if block.dim != 3 or (block.family != "tetra" and not split):
            continue
        tets, centres = split_cells(block.family, block.corners, points, len(points) + sum(map(len, added)))
        parts.append(tets)
        added.append(centres)
        if block.family != "tetra":
            report.split[block.type] = report.split.get(block.type, 0) + len(block.nodes)
        for key in codes:
            codes[key].append(block.codes.get(key) if block.family == "tetra" else None)
    solid_nodes = np.concatenate(parts) if parts else np.zeros((0, 4), np.int64)
    report.added_nodes = int(sum(map(len, added)))
    if report.added_nodes:
        points = np.concatenate([np.asarray(points, dtype=np.float64)] + added)

    # Shells: the triangles that `shells` asks for.
    if shells is True:
        shell_cells = [(b, np.arange(len(b.nodes))) for b in source.blocks if b.dim == 2]
    elif shells is not False and shells is not None:
        keys = [cast(SetKey, shells)] if _is_set_key(shells) else list(cast(Sequence[SetKey], shells))
        shell_cells = []
        for set_key in keys:
            shell_cells += [(b, m) for b, m in find_set(source, set_key, "shells").cells if b.dim == 2]
    else:
        shell_cells = []
    triangles = []
    for block, members in shell_cells:
        if (block.family == "quad" or block.higher_order) and not split:
            raise ValueError(f"{caller}: shells: {len(members)} cells of type {block.type!r} are not 3-node "
                             "triangles: split=True cuts quadrilaterals into triangles and reduces "
                             "second-order cells to their corners")
        corners = block.corners[members]
        triangles.append(split_quads(corners) if block.family == "quad" else corners)
    shell_nodes = np.concatenate(triangles) if triangles else np.zeros((0, 3), np.int64)

    # The sets of the load steps.
    pressure_sets = [(key, value, find_set(source, key, "pressure")) for key, value in _pairs(pressure, "pressure")]
    displacement_sets = [(key, value, find_set(source, key, "displacement"))
                         for key, value in _pairs(displacement, "displacement")]

    # Nodes: which points stay, and their new numbers.
    keep = _kept_points(source, len(points), solid_nodes, shell_nodes,
                        [s for _, _, s in pressure_sets + displacement_sets])
    if keep is None:
        number = None
        node_xyz = points
    else:
        number = np.cumsum(keep) - 1
        node_xyz = points[keep]
        report.nodes_left_out = int(len(points) - keep.sum())

    def renumber(a: npt.ArrayLike) -> npt.NDArray[np.int32]:
        index = np.asarray(a, dtype=np.int64)
        renumbered: npt.NDArray[np.int32] = (index if number is None else number[index]).astype(np.int32)
        return renumbered

    n_solid, n_shell = len(solid_nodes), len(shell_nodes)
    values = dict(DEFAULT_CONTROLS)
    values.update(controls or {})
    values.update(solver_type=solver_type, node_xyz=node_xyz, solid_nodes=renumber(solid_nodes).reshape(-1, 4),
                  nRubb=int(n_rubber))
    for key, name in (("binp:code1", "solid_code1"), ("binp:code2", "solid_code2")):
        given_codes = [c for c in codes[key] if c is not None]
        if given_codes and len(given_codes) == len(codes[key]):
            values[name] = np.concatenate(given_codes)
    for given, count, prefix in ((solid or {}, n_solid, "solid_"), (shell or {}, n_shell, "shell_")):
        for name, value in given.items():
            if not name.startswith(prefix):
                raise ValueError(f"{caller}: {name}: not a per-{prefix[:-1]} field")
            given_value = np.asarray(value)
            values[name] = np.full(count, given_value) if given_value.ndim == 0 else given_value
    if n_shell > 0:
        values["shell_nodes"] = renumber(shell_nodes).reshape(-1, 3)
    pairs = list(kukan or ())
    values["kukan_value"] = [float(v) for v, _ in pairs]
    values["kukan_step"] = [int(s) for _, s in pairs]

    steps = []
    point_a, point_b = table
    for key, value, found in pressure_sets:
        if len(found.nodes) == 0:
            raise ValueError(f"{caller}: pressure: the set {key!r} holds no nodes")
        steps.append(LoadStep.pressure(renumber(found.nodes), value, point_a=point_a, point_b=point_b))
    for key, given, found in displacement_sets:
        row = np.asarray(given, dtype=np.float32).ravel()
        if row.size not in (3, 6):
            raise ValueError(f"{caller}: displacement {key!r}: expected 3 or 6 values, got {row.size}")
        steps.append(LoadStep.displacement(renumber(found.nodes), np.tile(row, (len(found.nodes), 1)),
                                           point_a=point_a, point_b=point_b))
    steps += list(load_steps)
    values["load_steps"] = steps
    values.update(fields)
    model = Model(**values)

    if solver_type == Dialect.V2 and pressure_sets:
        report.pressure = _pressure_reports(model, [(k, renumber(_set_triangles(s)).reshape(-1, 3))
                                                    for k, _, s in pressure_sets])
        for entry in report.pressure:
            if not entry.exact:
                warnings.warn(LoadWarning(entry.message()), stacklevel=3)
    object.__setattr__(model, "report", report)
    return model


def _kept_points(source: Source, n: int, solid_nodes: IntArray, shell_nodes: IntArray,
                 sets: Sequence[_Set]) -> Optional[npt.NDArray[np.bool_]]:
    """A mask of the n points (the source's and those split added) that
    become nodes, or None for all of them."""
    if source.compact:
        keep = np.zeros(n, bool)
        for a in (solid_nodes, shell_nodes):
            keep[np.asarray(a, dtype=np.int64).ravel()] = True
        for found in sets:
            keep[found.nodes] = True
        return None if keep.all() else keep
    # Points that only second-order cells used: referenced by a cell, but by
    # no cell's corners and no point set.
    if not any(b.higher_order for b in source.blocks):
        return None
    referenced = np.zeros(n, bool)
    needed = np.zeros(n, bool)
    for block in source.blocks:
        referenced[block.nodes.ravel()] = True
        needed[block.corners.ravel()] = True
    for nodes in source.point_sets.values():
        needed[np.asarray(nodes, dtype=np.int64)] = True
    keep = ~referenced | needed
    return None if keep.all() else keep


def _rows(a: npt.ArrayLike) -> npt.NDArray[np.void]:
    """Rows of sorted node triples as comparable scalars."""
    a = np.ascontiguousarray(np.sort(np.asarray(a, dtype=np.int32).reshape(-1, 3), axis=1))
    return a.view(np.dtype((np.void, 12))).ravel()


def _pressure_reports(model: Model, set_faces: Sequence[Tuple[SetKey, npt.NDArray[np.integer[Any]]]]
                      ) -> list[PressureReport]:
    _owners, faces = surface(model)
    boundary = np.zeros(int(model.nNodes), bool)
    boundary[faces.ravel()] = True
    face_rows = _rows(faces)
    reports = []
    steps = model.load_steps
    for i, (key, triangles) in enumerate(set_faces):
        step = steps[i]
        loaded = _binp.pressure_faces(np.ascontiguousarray(step.item_node, dtype=np.int32), faces)
        loaded_rows = np.unique(face_rows[loaded])
        own = np.unique(_rows(triangles))
        reports.append(PressureReport(
            set=key, step=i, set_faces=len(own), loaded_faces=len(loaded),
            loaded_outside=int(np.count_nonzero(~np.isin(loaded_rows, own))) if len(own) else len(loaded),
            unloaded=int(np.count_nonzero(~np.isin(own, loaded_rows))),
            interior_nodes=int(np.count_nonzero(~boundary[np.asarray(step.item_node)]))))
    return reports
