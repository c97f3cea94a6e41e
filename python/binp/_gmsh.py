"""Models straight from gmsh: its nodes, elements and physical groups as gmsh's
own API gives them (python3-gmsh)."""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any, Iterable, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._mesh_import import _FAMILIES, Block, Group, IntArray, SetKey, Source, build_model
from ._meshio import DEFAULT_KUKAN, DEFAULT_TABLE

if TYPE_CHECKING:
    from ._model import Model

# Element families by dimension and corner count (gmsh's "primary" nodes).
_BY_CORNERS = {(dim, corners): family for family, (dim, corners) in _FAMILIES.items()}


def _element_type(gmsh: Any, code: int) -> Tuple[str, str, int]:
    """(cell type, family, dim) of a gmsh element type: the family's name, with
    the node count after it for higher orders ("tetra10", "hexahedron27")."""
    name, dim, order, nodes, _coords, corners = gmsh.model.mesh.getElementProperties(code)
    family = _BY_CORNERS.get((dim, corners))
    if family is None:
        raise ValueError(f"from_gmsh: elements of type {name!r} cannot be made into the model's elements")
    return (family if nodes == corners else f"{family}{nodes}"), family, dim


def _source(gmsh: Any, caller: str) -> Source:
    """The current gmsh model as a Source: nodes in tag order, the elements of
    every entity (a block per entity and element type, entities in gmsh's
    order), each physical group with the elements of its entities (an entity
    listed by a negative tag, reversed, is one of its entities too)."""
    tags, coords, _ = gmsh.model.mesh.getNodes()
    tags = np.asarray(tags, dtype=np.int64)
    order = np.argsort(tags, kind="stable")
    sorted_tags = tags[order]
    points = np.asarray(coords, dtype=np.float64).reshape(-1, 3)[order]
    if len(sorted_tags) > 1 and np.any(sorted_tags[1:] == sorted_tags[:-1]):
        raise ValueError(f"{caller}: gmsh lists a node tag twice")

    def point_index(node_tags: npt.ArrayLike) -> IntArray:
        node_tags = np.asarray(node_tags, dtype=np.int64)
        index = np.searchsorted(sorted_tags, node_tags)
        if len(node_tags) and (index.max() >= len(sorted_tags) or np.any(sorted_tags[index] != node_tags)):
            raise ValueError(f"{caller}: an element names a node gmsh does not list")
        return index.astype(np.int64)

    blocks: list[Block] = []
    of_entity: dict[Tuple[int, int], list[int]] = {}
    kinds: dict[int, Tuple[str, str, int]] = {}
    for dim, tag in gmsh.model.getEntities():
        element_types, _element_tags, node_tags = gmsh.model.mesh.getElements(dim, tag)
        for code, nodes in zip(element_types, node_tags):
            if int(code) not in kinds:
                kinds[int(code)] = _element_type(gmsh, int(code))
            cell_type, family, cell_dim = kinds[int(code)]
            per_cell = gmsh.model.mesh.getElementProperties(int(code))[3]
            index = point_index(nodes).reshape(-1, per_cell)
            of_entity.setdefault((dim, tag), []).append(len(blocks))
            blocks.append(Block(cell_type, family, cell_dim, index))

    groups: list[Group] = []
    for dim, tag in gmsh.model.getPhysicalGroups():
        name = gmsh.model.getPhysicalName(dim, tag) or None
        cells: list[Tuple[int, IntArray]] = []
        for entity in sorted({abs(int(e)) for e in gmsh.model.getEntitiesForPhysicalGroup(dim, tag)}):
            for b in of_entity.get((dim, entity), ()):
                cells.append((b, np.arange(len(blocks[b].nodes))))
        groups.append(Group(name, int(tag), int(dim), cells))
    return Source(caller, points, blocks, groups, {}, compact=True)


def _running(gmsh: Any) -> bool:
    """Whether a gmsh session is running: one always has a model. (Before the
    first gmsh.initialize gmsh lists none; after gmsh.finalize it raises.)"""
    try:
        return bool(gmsh.model.list())
    except Exception:  # gmsh raises a bare Exception
        return False


def _read_file(gmsh: Any, path: str) -> Source:
    """The Source of a mesh file gmsh opens, read into a model of its own: the
    caller's gmsh session, if any, keeps its current model; without one, gmsh
    is started for the read (quiet, without configuration files) and
    finalized after it."""
    started = not _running(gmsh)
    if started:
        gmsh.initialize(["binp", "-v", "0"], readConfigFiles=False)
    else:
        previous = gmsh.model.getCurrent()
        gmsh.model.add(f"binp-from-gmsh-{os.getpid()}-{id(path)}")
    try:
        try:
            gmsh.merge(path)
        except Exception as error:  # gmsh raises a bare Exception with its message
            raise ValueError(f"from_gmsh: {path}: gmsh cannot read it ({error})") from None
        source = _source(gmsh, "from_gmsh")
    finally:
        if started:
            gmsh.finalize()
        else:
            gmsh.model.remove()
            gmsh.model.setCurrent(previous)
    if len(source.points) == 0:
        raise ValueError(f"from_gmsh: {path}: holds no mesh (mesh the geometry first, e.g. gmsh -3 FILE)")
    return source


def from_gmsh(source: Union[str, bytes, os.PathLike[str], os.PathLike[bytes], None] = None,
              dialect: Union[str, int] = "V2", *,
              split: bool = False, shells: Union[bool, SetKey, Sequence[SetKey], None] = False,
              solid: Optional[Mapping[str, Any]] = None, shell: Optional[Mapping[str, Any]] = None,
              n_rubber: int = 0, controls: Optional[Mapping[str, Any]] = None,
              kukan: Sequence[Tuple[float, int]] = DEFAULT_KUKAN,
              pressure: Union[Mapping[Any, float], Iterable[Tuple[Any, float]], None] = None,
              displacement: Union[Mapping[Any, Sequence[float]], Iterable[Tuple[Any, Sequence[float]]], None] = None,
              load_steps: Sequence[Any] = (), table: Tuple[Sequence[float], Sequence[float]] = DEFAULT_TABLE,
              **fields: Any) -> Model:
    """A model straight from gmsh (python3-gmsh): a mesh file, or the mesh of
    the running gmsh session.

    Nodes come from gmsh in node-tag order, only those that the model's
    elements and the sets it uses need. The solids are the elements of every
    volume (tetrahedra as gmsh numbers and orients them; with split=True also
    hexahedra, wedges and pyramids cut into tetrahedra, and second-order
    elements reduced to their corners). Sets are gmsh's physical groups, named
    by their name (str), their tag (int) or (dim, tag); a group holds the
    elements of all of its entities, also those it lists by a negative
    (reversed) tag, and an entity of two groups belongs to both.

    Parameters
    ----------
    source : str, bytes or os.PathLike, or None
        A mesh file gmsh opens (.msh), read into a model of its own (a running
        session keeps its current model), or None for the current model of
        the running gmsh session.
    dialect, split, shells, solid, shell, n_rubber, controls, kukan, pressure,
    displacement, load_steps, table, fields
        As for `from_meshio`.

    Returns
    -------
    Model
        With a `report` attribute (ImportReport), as for `from_meshio`.

    Raises
    ------
    OSError
        `source` cannot be opened (FileNotFoundError, PermissionError, ...).
    ValueError
        A file gmsh cannot read or that holds no mesh; no gmsh session for
        source None; a NUL in the path; and everything `from_meshio` raises
        ValueError for.
    KeyError
        A physical group the mesh does not have (the message lists them all,
        names and tags with their dimension).

    Warns
    -----
    LoadWarning
        As for `from_meshio`.
    """
    import gmsh

    if source is None:
        if not _running(gmsh):
            raise ValueError("from_gmsh: no gmsh session: call gmsh.initialize() and mesh a model, "
                             "or give a mesh file")
        mesh = _source(gmsh, "from_gmsh")
    else:
        path = os.fspath(source)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        if "\0" in path:
            raise ValueError(f"from_gmsh: the path {path!r} holds a NUL character")
        with open(path, "rb"):  # FileNotFoundError, PermissionError, ... with the path
            pass
        mesh = _read_file(gmsh, path)
    return build_model(mesh, dialect, split=split, shells=shells, solid=solid, shell=shell, n_rubber=n_rubber,
                       controls=controls, kukan=kukan, pressure=pressure, displacement=displacement,
                       load_steps=load_steps, table=table, **fields)
