"""The bridge between binp models (and solver decks) and meshio meshes."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Iterable, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _binp
from ._codes import ElementKind
from ._deck import Deck, deck_to_meshio
from ._mesh_import import Block, Group, IntArray, SetKey, Source, build_model, cell_family, find_set

if TYPE_CHECKING:
    import meshio

    from ._model import Model

# Control values of a model made by from_meshio unless given: those of the
# bundled example models (binp box), as the schema gives them.
DEFAULT_CONTROLS: dict[str, Any] = {field["name"]: field["example"] for field in _binp.schema() if "example" in field}

# The KUKAN pairs (value, step count) unless given: the start point (0, 0) and
# one interval up to 1.0 in 10 steps. The deck's KUKAN cards hold the pairs
# after the first, so a model needs two pairs at least for one KUKAN card.
DEFAULT_KUKAN: Tuple[Tuple[float, int], ...] = ((0.0, 0), (1.0, 10))

# The table (point_a, point_b) of the load steps that from_meshio makes: a
# ramp from 0 to 1.
DEFAULT_TABLE: Tuple[Tuple[float, float], Tuple[float, float]] = ((0.0, 1.0), (0.0, 1.0))


def _group_map(count: int, groups: Sequence[Any], member: str) -> npt.NDArray[np.int32]:
    """1-based position of the last group that lists each element, 0 when none
    (an index outside the elements names none)."""
    result = np.zeros(max(count, 0), np.int32)
    for number, group in enumerate(groups, start=1):
        index = getattr(group, member)
        if len(index) == 0:
            continue
        if index.min() < 0 or index.max() >= count:
            index = index[(index >= 0) & (index < count)]
        result[index] = number
    return result


def to_meshio(source: Union[Model, Deck]) -> meshio.Mesh:
    """A model, or a solver deck read back, as a meshio.Mesh.

    For a model: points node_xyz itself (no copy). Cell blocks, those with
    elements only: "tetra" the solids (solid_nodes itself), "triangle" the
    shells, "line" the two-node gaps, "wedge" the six-node gaps, "line" the
    trusses. Cell data, one array per block: "binp:kind" (the element's
    binp.ElementKind: SHELL, SOLID, GAP, RUBBER, TRUSS, GAP6), "binp:code1"
    and "binp:code2" (the element codes: solid_code1/2, shell_code1/2,
    truss_code; 0 for gaps), "binp:rubber" (1 for the last nRubb solids),
    "binp:group" (the 1-based element group that lists the solid or shell
    last, as the V2 deck numbers it; 0 for none) and "binp:element" (0-based
    index within its kind). Point sets "load_step_N" hold the item nodes of
    load step N (1-based).

    For a deck: the same cell blocks and cell data, from the deck's cards
    (see binp._deck.deck_to_meshio).

    Parameters
    ----------
    source : Model or Deck

    Returns
    -------
    meshio.Mesh

    Raises
    ------
    ValueError
        A deck whose elements or load steps name a node that no NODE card
        has.
    """
    if isinstance(source, Deck):
        return deck_to_meshio(source)
    return _model_to_meshio(source)


def _model_to_meshio(model: Model) -> meshio.Mesh:
    """The model as a meshio.Mesh (see to_meshio)."""
    import meshio

    cells: list[meshio.CellBlock] = []
    data: dict[str, list[npt.NDArray[Any]]] = {k: [] for k in ("binp:kind", "binp:code1", "binp:code2",
                                                               "binp:rubber", "binp:group", "binp:element")}

    def block(cell_type: str, connectivity: npt.NDArray[Any], kind: Union[int, npt.NDArray[np.int32]],
              code1: Optional[npt.NDArray[Any]] = None, code2: Optional[npt.NDArray[Any]] = None,
              rubber: Optional[npt.NDArray[Any]] = None, group: Optional[npt.NDArray[Any]] = None) -> None:
        n = len(connectivity)
        if n == 0:
            return
        zeros = np.zeros(n, np.int32)
        cells.append(meshio.CellBlock(cell_type, connectivity))
        data["binp:kind"].append(kind if isinstance(kind, np.ndarray) else np.full(n, kind, np.int32))
        data["binp:code1"].append(zeros if code1 is None else code1)
        data["binp:code2"].append(zeros if code2 is None else code2)
        data["binp:rubber"].append(zeros if rubber is None else rubber)
        data["binp:group"].append(zeros if group is None else group)
        data["binp:element"].append(np.arange(n, dtype=np.int32))

    groups = model.groups
    n_solid = len(model.solid_nodes)
    n_rubb = min(max(int(model.nRubb), 0), n_solid)
    rubber = np.zeros(n_solid, np.int32)
    rubber[n_solid - n_rubb:] = 1
    kinds = np.full(n_solid, ElementKind.SOLID, np.int32)
    kinds[n_solid - n_rubb:] = ElementKind.RUBBER
    block("tetra", model.solid_nodes, kinds, model.solid_code1, model.solid_code2, rubber,
          _group_map(n_solid, groups, "group_solids"))
    n_shell = len(model.shell_nodes)
    block("triangle", model.shell_nodes, ElementKind.SHELL, model.shell_code1, model.shell_code2, None,
          _group_map(n_shell, groups, "group_shells"))
    block("line", model.gap_nodes, ElementKind.GAP)
    block("wedge", model.gap6_nodes, ElementKind.GAP6)
    block("line", model.truss_nodes, ElementKind.TRUSS, model.truss_code)
    point_sets = {f"load_step_{i}": step.item_node for i, step in enumerate(model.load_steps, start=1)}
    return meshio.Mesh(model.node_xyz, cells, cell_data=data if cells else None, point_sets=point_sets)


def _physical_tags(mesh: meshio.Mesh) -> Optional[list[IntArray]]:
    """gmsh's physical tag of every cell, one array per cell block (absolute
    values: a tag is written negative for a surface a group lists reversed),
    or None when the mesh has none."""
    physical = getattr(mesh, "cell_data", {}).get("gmsh:physical")
    if physical is None or len(physical) != len(mesh.cells):
        return None
    return [np.abs(np.asarray(tags, dtype=np.int64)).ravel() for tags in physical]


def _physical_field(value: object) -> Optional[Tuple[int, int]]:
    """(tag, dim) of a field_data entry that describes a gmsh physical group."""
    a = np.asarray(value)
    if a.shape != (2,) or a.dtype.kind not in "iu":
        return None
    return int(a[0]), int(a[1])


def source_of(mesh: meshio.Mesh, caller: str = "from_meshio") -> Source:
    """The mesh as the model builder takes it (binp._mesh_import.Source).

    A gmsh physical group is the union of meshio's cell set of its name and
    every cell whose gmsh:physical tag is the group's tag, negative tags
    counted as their group: meshio leaves the cells of a surface listed
    reversed out of the named set, and keeps one tag per cell. Groups without
    a name are known by their tag. Other cell sets are taken as they are.
    """
    points = np.asarray(mesh.points)
    if points.ndim != 2 or points.shape[1] not in (2, 3):
        raise ValueError(f"{caller}: points: expected shape (n, 3), got {points.shape}")
    if points.shape[1] == 2:
        points = np.column_stack([points, np.zeros(len(points), points.dtype)])
    cell_data = getattr(mesh, "cell_data", {}) or {}
    blocks = []
    for k, cell_block in enumerate(mesh.cells):
        nodes = np.asarray(cell_block.data)
        if nodes.ndim != 2:
            raise ValueError(f"{caller}: {len(cell_block)} cells of type {cell_block.type!r} cannot be made into "
                             "the model's elements")
        family = cell_family(cell_block.type, nodes.shape[1])
        if family is None:
            raise ValueError(f"{caller}: {len(cell_block)} cells of type {cell_block.type!r} cannot be made into "
                             "the model's elements")
        codes = {key: np.asarray(cell_data[key][k]) for key in ("binp:code1", "binp:code2") if key in cell_data}
        blocks.append(Block(cell_block.type, family[0], family[1], nodes.astype(np.int64, copy=False), codes))

    cell_sets = {name: sets for name, sets in (getattr(mesh, "cell_sets", {}) or {}).items()
                 if not name.startswith("gmsh:")}
    tags = _physical_tags(mesh)
    fields = {}
    if tags is not None:
        fields = {name: f for name, f in ((n, _physical_field(v)) for n, v in
                                          (getattr(mesh, "field_data", {}) or {}).items()) if f is not None}
    groups: list[Group] = []

    def members_of_tag(tag: int, dim: int) -> list[Tuple[int, IntArray]]:
        assert tags is not None
        found = []
        for b, (block, block_tags) in enumerate(zip(blocks, tags)):
            if block.dim == dim:
                members = np.nonzero(block_tags == tag)[0]
                if len(members):
                    found.append((b, members))
        return found

    for name in list(cell_sets) + [n for n in fields if n not in cell_sets]:
        cells = {}
        for b, members in enumerate(cell_sets.get(name, ())):
            if b < len(blocks) and members is not None and len(members) > 0:
                cells[b] = np.asarray(members, dtype=np.int64)
        tag = dim = None
        if name in fields:
            tag, dim = fields[name]
            for b, members in members_of_tag(tag, dim):
                cells[b] = np.union1d(cells[b], members) if b in cells else members
        groups.append(Group(name, tag, dim, sorted(cells.items())))
    if tags is not None:
        named = {(dim, tag) for tag, dim in fields.values()}
        unnamed = sorted({(block.dim, int(t)) for block, block_tags in zip(blocks, tags)
                          for t in np.unique(block_tags)} - named)
        for dim, tag in unnamed:
            if tag > 0:
                groups.append(Group(None, tag, dim, members_of_tag(tag, dim)))
    point_sets = dict(getattr(mesh, "point_sets", {}) or {})
    return Source(caller, points, blocks, groups, point_sets)


def node_set(mesh: meshio.Mesh, name: SetKey) -> npt.NDArray[np.int32]:
    """The sorted node indices of a set of a meshio mesh: a point set, or the
    nodes of the cells of a cell set or gmsh physical group (by its name, its
    tag or (dim, tag)).

    Parameters
    ----------
    mesh : meshio.Mesh
    name : str, int or (int, int)
        The set's name, its physical tag or (dim, tag).

    Returns
    -------
    numpy.ndarray
        int32 node indices, sorted.

    Raises
    ------
    KeyError
        A set the mesh does not have.
    """
    return find_set(source_of(mesh, "node_set"), name, "set").nodes.astype(np.int32)


def from_meshio(mesh: meshio.Mesh, dialect: Union[str, int] = "V2", *, split: bool = False,
                shells: Union[bool, SetKey, Sequence[SetKey], None] = False,
                solid: Optional[Mapping[str, Any]] = None, shell: Optional[Mapping[str, Any]] = None,
                n_rubber: int = 0, controls: Optional[Mapping[str, Any]] = None,
                kukan: Sequence[Tuple[float, int]] = DEFAULT_KUKAN,
                pressure: Union[Mapping[Any, float], Iterable[Tuple[Any, float]], None] = None,
                displacement: Union[Mapping[Any, Sequence[float]], Iterable[Tuple[Any, Sequence[float]]],
                                    None] = None,
                load_steps: Sequence[Any] = (), table: Tuple[Sequence[float], Sequence[float]] = DEFAULT_TABLE,
                **fields: Any) -> Model:
    """A model from a meshio mesh.

    The mesh's points become the nodes, all of them and in order (so point
    indices are node indices), unless second-order cells are reduced: then the
    points only they used are left out and the rest follow in order. Its
    tetrahedra become the solids, as numbered (their orientation is kept:
    `binp.mesh_quality` tells which are inverted).

    Sets are named by a point set's name, a cell set's name, or a gmsh physical
    group's name (str), tag (int) or (dim, tag). A gmsh physical group is the
    union of meshio's cell set and every cell whose gmsh:physical tag is the
    group's, negative (reversed) tags counted as their group. meshio keeps one
    physical tag per cell, so a surface that two groups list, one of them
    reversed, may reach the second group's set only through the tag it kept:
    for meshes made by gmsh, `from_gmsh` reads gmsh's own groups.

    Parameters
    ----------
    mesh : meshio.Mesh
        The mesh.
    dialect : {"V2", "V1"} or binp.Dialect
        The dialect of the model (its solver_type).
    split : bool
        Cut hexahedra, wedges and pyramids into tetrahedra (a face shared by
        two cells is cut along the same diagonal from both sides, the one
        through its smallest point index; every tetrahedron of a cell
        oriented with the cell's volume positive), reduce second-order cells
        to their corners, and cut quadrilateral shells into triangles.
        Without it such volume cells raise ValueError.
    shells : bool, set or list of sets
        False (no shells), True (every triangle a shell) or sets (one or a
        list) whose triangles become shells.
    solid, shell : dict, optional
        Per-element fields by name ("solid_code1", "solid_prop01", ...;
        "shell_param", "shell_prop03", ...), each a number for every element
        or an array of one value per element. Not given: zeros, except the
        codes taken from "binp:code1"/"binp:code2" cell data when the mesh
        has them (a mesh of to_meshio).
    n_rubber : int
        How many of the last solids are rubber (nRubb).
    controls : dict, optional
        Control values by name; not given: DEFAULT_CONTROLS.
    kukan : sequence of (float, int)
        The KUKAN pairs (value, step count), the first the start point.
    pressure : dict or sequence of (set, float), optional
        {set: value}: one pressure step (LoadStepKind.PRESSURE) per entry on
        the set's nodes, in order.
    displacement : dict or sequence of (set, values), optional
        {set: values}: one prescribed displacement step
        (LoadStepKind.DISPLACEMENT) per entry, each node of the set given
        `values` (3 or 6 numbers), after the pressure steps.
    load_steps : sequence of LoadStep
        Further load steps, after those.
    table : (point_a, point_b)
        The table of the steps made here.
    **fields
        Any other model fields (links, groups, bodies, ...).

    Returns
    -------
    Model
        With a `report` attribute (ImportReport): for each pressure step of a
        V2 model, the faces of the set against the faces the deck will load;
        the cells split and reduced; the points left out.

    Raises
    ------
    ValueError
        A cell type that cannot be made into elements; volume cells other than
        4-node tetrahedra without split=True (naming their types and counts);
        a pressure set without nodes; a bad dialect or displacement.
    KeyError
        A set the mesh does not have (the message lists those it has).

    Warns
    -----
    LoadWarning
        For each V2 pressure set on which the deck will not load exactly the
        set's faces (faces of a neighbouring surface whose three nodes lie on
        the set, faces of the set inside the mesh, or nodes of the set inside
        the mesh, as for a volume group): the counts and the set's name.
    """
    return build_model(source_of(mesh), dialect, split=split, shells=shells, solid=solid, shell=shell,
                       n_rubber=n_rubber, controls=controls, kukan=kukan, pressure=pressure,
                       displacement=displacement, load_steps=load_steps, table=table, **fields)
