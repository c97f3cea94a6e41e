"""The bridge between binp models and meshio meshes."""

import numpy as np

# The element kind of each cell block, as the PROPT cards number them (1 shell,
# 2 solid, 3 two-node gap, 4 rubber solid, 5 truss), and 6 for six-node gaps.
KIND_SHELL, KIND_SOLID, KIND_GAP, KIND_RUBBER, KIND_TRUSS, KIND_GAP6 = 1, 2, 3, 4, 5, 6

# Control values of a model made by from_meshio unless given: those of the
# bundled example models.
DEFAULT_CONTROLS = {
    "cntrl_i2": 1, "cntrl_digits": (2, 0, 1), "cntrl_i3": 10, "cntrl_e": 0.001,
    "cntlp_i1": 5, "cntlp_i2": 10, "prplt_d2": 1, "prplt_i": 100, "prplt_r": 0.1, "prplt_d1": 1,
    "cntrl_i10": 1000, "cntrl_d1": 1, "cntrl_i8": 500, "cntr3_i7": 7, "cntr3_i8": 8,
    "cntrl_d2": 1, "cntrl_fa": 100, "cntrl_fb": 3000.0, "cntrl_e3": 1.0, "cntrl_fc": 0.5,
    "cntr2_r": 1.5, "cntr2_i1": 100, "cntr2_i2": 10, "cntr2_i3": 20, "cntr2_i4": 1000, "cntr2_i5": 1,
    "cntr3_values": (1, 2, 3, 4, 5, 6), "prpl2_digits": (0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0),
    "prpl2_i": 5, "restart_flag": 0,
}

# The KUKAN pairs (value, step count) unless given: the start point (0, 0) and
# one interval up to 1.0 in 10 steps. The deck's KUKAN cards hold the pairs
# after the first, so a model needs two pairs at least for one KUKAN card.
DEFAULT_KUKAN = ((0.0, 0), (1.0, 10))

# The table (point_a, point_b) of the load steps that from_meshio makes: a
# ramp from 0 to 1.
DEFAULT_TABLE = ((0.0, 1.0), (0.0, 1.0))


def _group_map(count, groups, member):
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


def to_meshio(model):
    """The model as a meshio.Mesh.

    points: node_xyz itself (no copy). Cell blocks, those with elements only:
    "tetra" the solids (solid_nodes itself), "triangle" the shells, "line" the
    two-node gaps, "wedge" the six-node gaps, "line" the trusses. Cell data,
    one array per block: "binp:kind" (1 shell, 2 solid, 3 two-node gap, 4
    rubber solid, 5 truss, 6 six-node gap), "binp:code1" and "binp:code2" (the
    element codes: solid_code1/2, shell_code1/2, truss_code; 0 for gaps),
    "binp:rubber" (1 for the last nRubb solids), "binp:group" (the 1-based
    element group that lists the solid or shell last, as the V2 deck numbers
    it; 0 for none) and "binp:element" (0-based index within its kind). Point
    sets "load_step_N" hold the item nodes of load step N (1-based).
    """
    import meshio

    cells, data = [], {k: [] for k in ("binp:kind", "binp:code1", "binp:code2", "binp:rubber",
                                          "binp:group", "binp:element")}

    def block(cell_type, connectivity, kind, code1=None, code2=None, rubber=None, group=None):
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
    kinds = np.full(n_solid, KIND_SOLID, np.int32)
    kinds[n_solid - n_rubb:] = KIND_RUBBER
    block("tetra", model.solid_nodes, kinds, model.solid_code1, model.solid_code2, rubber,
          _group_map(n_solid, groups, "group_solids"))
    n_shell = len(model.shell_nodes)
    block("triangle", model.shell_nodes, KIND_SHELL, model.shell_code1, model.shell_code2, None,
          _group_map(n_shell, groups, "group_shells"))
    block("line", model.gap_nodes, KIND_GAP)
    block("wedge", model.gap6_nodes, KIND_GAP6)
    block("line", model.truss_nodes, KIND_TRUSS, model.truss_code)
    point_sets = {f"load_step_{i}": step.item_node for i, step in enumerate(model.load_steps, start=1)}
    return meshio.Mesh(model.node_xyz, cells, cell_data=data if cells else None, point_sets=point_sets)


def _cells_of_set(mesh, name):
    """The cells of a named cell set (or gmsh physical group) as a list of
    (cell block, member indices); None when the mesh has no such set."""
    if name in getattr(mesh, "cell_sets", {}):
        found = []
        for cell_block, members in zip(mesh.cells, mesh.cell_sets[name]):
            if members is not None and len(members) > 0:
                found.append((cell_block, np.asarray(members, dtype=np.int64)))
        return found
    field = getattr(mesh, "field_data", {}).get(name)
    physical = getattr(mesh, "cell_data", {}).get("gmsh:physical")
    if field is not None and physical is not None:
        tag, dim = int(field[0]), int(field[1])
        found = []
        for cell_block, tags in zip(mesh.cells, physical):
            if cell_block.dim == dim:
                members = np.nonzero(np.asarray(tags) == tag)[0]
                if len(members) > 0:
                    found.append((cell_block, members))
        return found
    return None


def node_set(mesh, name):
    """The sorted node indices of a named set of a meshio mesh: a point set, or
    the nodes of the cells of a cell set (a gmsh physical group as meshio reads
    it). KeyError when the mesh has no set of that name."""
    if name in getattr(mesh, "point_sets", {}):
        return np.unique(np.asarray(mesh.point_sets[name], dtype=np.int64)).astype(np.int32)
    found = _cells_of_set(mesh, name)
    if found is None:
        known = sorted(set(getattr(mesh, "point_sets", {})) | set(getattr(mesh, "cell_sets", {}))
                       | set(getattr(mesh, "field_data", {})))
        raise KeyError(f"the mesh has no point set or cell set {name!r} (it has: {', '.join(known) or 'none'})")
    if not found:
        return np.zeros(0, np.int32)
    nodes = np.concatenate([np.asarray(b.data)[m].ravel() for b, m in found])
    return np.unique(nodes).astype(np.int32)


def from_meshio(mesh, dialect="V2", *, shells=False, solid=None, shell=None, n_rubber=0, controls=None,
                kukan=DEFAULT_KUKAN, pressure=None, displacement=None, load_steps=(), table=DEFAULT_TABLE,
                **fields):
    """A model from a meshio mesh: its points as the nodes (all of them, in
    order, so point indices are node indices) and its tetrahedra as the
    solids.

    dialect: "V2" (solver_type 1) or "V1" (0).
    shells: False (no shells), True (every triangle a shell) or names of cell
        sets whose triangles become shells.
    solid, shell: per-element fields by name ("solid_code1", "solid_prop01",
        ...; "shell_param", "shell_prop03", ...), each a number for every
        element or an array of one value per element. Not given: zeros, except
        the codes taken from "binp:code1"/"binp:code2" cell data when the mesh
        has them (a mesh of to_meshio).
    n_rubber: how many of the last solids are rubber (nRubb).
    controls: control values by name; not given: DEFAULT_CONTROLS.
    kukan: the KUKAN pairs (value, step count), the first of them the start
        point; DEFAULT_KUKAN ((0, 0), (1.0, 10)) when not given.
    pressure: {set name: value}, one pressure step (kind 2) per entry on the
        nodes of that point set or cell set, in order.
    displacement: {set name: values}, one prescribed displacement step (kind 1)
        per entry, each node of the set given `values` (3 or 6 numbers).
    load_steps: further LoadStep records, after those.
    table: (point_a, point_b) of the steps made here.
    fields: any other model fields (links, groups, bodies, ...).

    Lines and vertices (edges and corners of the geometry) are left out;
    other cells (hexahedra, wedges, quadratic elements, ...) raise ValueError:
    they cannot be made into the model's elements. The solids are taken as
    numbered; their orientation is not changed.
    """
    from . import LoadStep, Model

    solver_type = {"V1": 0, "V2": 1, 0: 0, 1: 1}.get(dialect)
    if solver_type is None:
        raise ValueError(f"from_meshio: dialect must be 'V1' or 'V2', got {dialect!r}")
    points = np.asarray(mesh.points)
    if points.ndim != 2 or points.shape[1] not in (2, 3):
        raise ValueError(f"from_meshio: points: expected shape (n, 3), got {points.shape}")
    if points.shape[1] == 2:
        points = np.column_stack([points, np.zeros(len(points), points.dtype)])

    tets, tet_codes = [], {"binp:code1": [], "binp:code2": []}
    for k, cell_block in enumerate(mesh.cells):
        if cell_block.type == "tetra":
            tets.append(np.asarray(cell_block.data))
            for key in tet_codes:
                values = getattr(mesh, "cell_data", {}).get(key)
                tet_codes[key].append(None if values is None else np.asarray(values[k]))
        elif cell_block.type not in ("triangle", "line", "vertex"):
            raise ValueError(f"from_meshio: {len(cell_block)} cells of type {cell_block.type!r} cannot be "
                             "made into 4-node solids or shells")
    solid_nodes = np.concatenate(tets) if tets else np.zeros((0, 4), np.int32)
    n_solid = len(solid_nodes)

    if shells is True:
        triangles = [np.asarray(b.data) for b in mesh.cells if b.type == "triangle"]
    elif shells:
        names = [shells] if isinstance(shells, str) else list(shells)
        triangles = []
        for name in names:
            found = _cells_of_set(mesh, name)
            if found is None:
                raise KeyError(f"from_meshio: shells: the mesh has no cell set {name!r}")
            triangles += [np.asarray(b.data)[m] for b, m in found if b.type == "triangle"]
    else:
        triangles = []
    shell_nodes = np.concatenate(triangles) if triangles else np.zeros((0, 3), np.int32)
    n_shell = len(shell_nodes)

    values = dict(DEFAULT_CONTROLS)
    values.update(controls or {})
    values.update(solver_type=solver_type, node_xyz=points, solid_nodes=solid_nodes, nRubb=int(n_rubber))
    for key, name in (("binp:code1", "solid_code1"), ("binp:code2", "solid_code2")):
        if tet_codes[key] and all(c is not None for c in tet_codes[key]):
            values[name] = np.concatenate(tet_codes[key])
    for given, count, prefix in ((solid or {}, n_solid, "solid_"), (shell or {}, n_shell, "shell_")):
        for name, value in given.items():
            if not name.startswith(prefix):
                raise ValueError(f"from_meshio: {name}: not a per-{prefix[:-1]} field")
            given_value = np.asarray(value)
            values[name] = np.full(count, given_value) if given_value.ndim == 0 else given_value
    if n_shell > 0:
        values["shell_nodes"] = shell_nodes
    pairs = list(kukan or ())
    values["kukan_value"] = [float(v) for v, _ in pairs]
    values["kukan_step"] = [int(s) for _, s in pairs]

    steps = []
    point_a, point_b = table
    for name, value in (pressure or {}).items():
        nodes = node_set(mesh, name)
        if len(nodes) == 0:
            raise ValueError(f"from_meshio: pressure: the set {name!r} holds no nodes")
        steps.append(LoadStep.pressure(nodes, value, point_a=point_a, point_b=point_b))
    for name, given in (displacement or {}).items():
        nodes = node_set(mesh, name)
        row = np.asarray(given, dtype=np.float32).ravel()
        if row.size not in (3, 6):
            raise ValueError(f"from_meshio: displacement {name!r}: expected 3 or 6 values, got {row.size}")
        steps.append(LoadStep.displacement(nodes, np.tile(row, (len(nodes), 1)), point_a=point_a,
                                           point_b=point_b))
    steps += list(load_steps)
    values["load_steps"] = steps
    values.update(fields)
    return Model(**values)
