"""Meshes from gmsh and meshio made into models: physical groups whole (named,
by tag, listed reversed, shared by two groups), mixed and second-order meshes
cut into tetrahedra, and what a pressure set will load, checked against
gmsh's own account of the mesh."""

import itertools
import os
import warnings

import numpy as np
import pytest

import gmsh
import meshio

import binp
from binp import _mesh_import as mi

# A box whose groups show each way a set can be given: a surface listed
# reversed (-1), an unnamed group (7), a surface in two groups (5), a volume.
BOX = """
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Physical Surface("two_faces") = {-1, 2};
Physical Surface(7) = {3};
Physical Surface("shared_a") = {4, 5};
Physical Surface("shared_b") = {5, 6};
Physical Volume("body") = {1};
Mesh.MeshSizeMax = 0.3;
"""

# Hexahedra: a transfinite rectangle extruded in layers, recombined.
HEXES = """
Point(1) = {0, 0, 0}; Point(2) = {2, 0, 0}; Point(3) = {2, 1, 0}; Point(4) = {0, 1, 0};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4}; Plane Surface(1) = {1};
Transfinite Curve{1, 3} = 5; Transfinite Curve{2, 4} = 3; Transfinite Surface{1}; Recombine Surface{1};
out[] = Extrude {0, 0.2, 1} { Surface{1}; Layers{4}; Recombine; };
Physical Surface("bottom") = {1};
Physical Surface("top") = {out[0]};
Physical Volume("body") = {out[1]};
"""

# A cube of hexahedra under a pyramid of tetrahedra: gmsh puts pyramids on
# the hexahedra's top faces.
PYRAMIDS = """
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Box(2) = {0, 0, 1, 1, 1, 0.6};
Coherence;
Transfinite Curve{:} = 3;
Transfinite Surface{1:6};
Recombine Surface{1:6};
Transfinite Volume{1};
Physical Surface("floor") = {5};
Physical Volume("all") = {1, 2};
Mesh.MeshSizeMax = 0.5;
"""


class Meshed:
    """A geometry meshed by gmsh in this process: its .msh file, and gmsh's
    account of each physical group (nodes as coordinates, surface faces)."""

    def __init__(self, folder, name, text=None, order=1, geo=None):
        self.path = str(folder / f"{name}.msh")
        if geo is None:
            geo = folder / f"{name}.geo"
            geo.write_text(text)
        gmsh.initialize(["gmsh", "-v", "0"], readConfigFiles=False)
        try:
            gmsh.open(str(geo))
            gmsh.model.mesh.generate(3)
            if order > 1:
                gmsh.model.mesh.setOrder(order)
            gmsh.write(self.path)
            self.groups = {}  # by name, or (dim, tag) when unnamed
            self.listed = {}  # (dim, tag): coordinates of getNodesForPhysicalGroup
            self.shared = set()  # (dim, tag) of groups with an entity that another group lists too
            owners = {}
            for dim, tag in gmsh.model.getPhysicalGroups():
                self.groups[gmsh.model.getPhysicalName(dim, tag) or (dim, tag)] = self._group(dim, tag)
                self.listed[(dim, tag)] = np.asarray(gmsh.model.mesh.getNodesForPhysicalGroup(dim, tag)[1]).reshape(-1, 3)
                for entity in gmsh.model.getEntitiesForPhysicalGroup(dim, tag):
                    owners.setdefault((dim, abs(entity)), []).append((dim, tag))
            self.shared = {g for groups in owners.values() if len(groups) > 1 for g in groups}
            self.orders = {gmsh.model.mesh.getElementProperties(t)[2] for t in gmsh.model.mesh.getElementTypes()}
            self.volume_types = {gmsh.model.mesh.getElementProperties(t)[0]
                                 for t in gmsh.model.mesh.getElementTypes(3)}
            self.volume = self._volume()
        finally:
            gmsh.finalize()

    def _group(self, dim, tag):
        """(coordinates of the corner nodes, triangles as coordinate triples,
        area) of a physical group, from its entities' elements."""
        corners, faces = [], []
        for entity in gmsh.model.getEntitiesForPhysicalGroup(dim, tag):
            types, _, node_tags = gmsh.model.mesh.getElements(dim, abs(entity))
            for t, nodes in zip(types, node_tags):
                _, _, _, per, _, primary = gmsh.model.mesh.getElementProperties(t)
                cells = np.asarray(nodes).reshape(-1, per)[:, :primary]
                corners.append(cells.ravel())
                if dim == 2:
                    faces.append(cells)
        coords = {}
        all_tags, xyz, _ = gmsh.model.mesh.getNodes()
        for t, p in zip(all_tags, np.asarray(xyz).reshape(-1, 3)):
            coords[int(t)] = p
        corner_xyz = np.array([coords[int(t)] for t in np.unique(np.concatenate(corners))])
        area = 0.0
        for cells in faces:
            p = np.array([[coords[int(t)] for t in c] for c in cells])
            area += sum(_polygon_area(q) for q in p)
        return corner_xyz, area

    def _volume(self):
        """The volume of the mesh's 3D elements: gmsh's integral of their
        Jacobians; a pyramid's as two tetrahedra (gmsh 4.8 integrates pyramids
        4/3 too large)."""
        total = 0.0
        all_tags, xyz, _ = gmsh.model.mesh.getNodes()
        order = np.argsort(all_tags)
        coords = np.asarray(xyz).reshape(-1, 3)[order]
        for t in gmsh.model.mesh.getElementTypes(3):
            name, _, _, per, _, _ = gmsh.model.mesh.getElementProperties(t)
            if name.startswith("Pyramid"):
                cells = np.asarray(gmsh.model.mesh.getElementsByType(t)[1]).reshape(-1, per)[:, :5]
                index = np.searchsorted(np.asarray(all_tags)[order], cells)
                halves = np.concatenate([index[:, [0, 1, 2, 4]], index[:, [0, 2, 3, 4]]])
                total += abs(mi._volume6(coords, halves).sum()) / 6
                continue
            local, weights = gmsh.model.mesh.getIntegrationPoints(t, "Gauss4")
            _, det, _ = gmsh.model.mesh.getJacobians(t, local)
            total += float((np.asarray(det).reshape(-1, len(weights)) @ np.asarray(weights)).sum())
        return total


def _polygon_area(p):
    """Area of a planar polygon (3 or 4 corners in cyclic order)."""
    return 0.5 * np.linalg.norm(sum(np.cross(p[i] - p[0], p[i + 1] - p[0]) for i in range(1, len(p) - 1)))


def rows(xyz):
    """Coordinates as a sorted list of float32 rows (to compare node sets)."""
    return sorted(map(tuple, np.asarray(xyz, dtype=np.float32).tolist()))


def step_nodes_xyz(model, step):
    return model.node_xyz[np.asarray(model.load_steps[step].item_node)]


def tet_volumes(model):
    return mi._volume6(np.asarray(model.node_xyz, dtype=np.float64), np.asarray(model.solid_nodes)) / 6


@pytest.fixture(scope="module")
def box(tmp_path_factory):
    return Meshed(tmp_path_factory.mktemp("box"), "box", BOX)


# --- physical groups ---------------------------------------------------------

@pytest.mark.parametrize("reader", ["gmsh", "meshio"])
@pytest.mark.parametrize("key, name", [("two_faces", "two_faces"), (7, (2, 7)), ((2, 7), (2, 7)),
                                       ("shared_a", "shared_a"),
                                       ("shared_b", "shared_b"), ("body", "body")])
def test_a_group_is_every_node_gmsh_lists(box, reader, key, name):
    """Reversed surfaces, unnamed groups (by tag) and surfaces of two groups:
    the step holds exactly the group's nodes as gmsh lists them."""
    make = binp.from_gmsh if reader == "gmsh" else lambda p, **k: binp.from_meshio(meshio.read(p), **k)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", binp.LoadWarning)
        model = make(box.path, displacement={key: (0, 0, 0)})
    assert rows(step_nodes_xyz(model, 0)) == rows(box.groups[name][0])


def test_gmsh_and_meshio_make_the_same_file(box, tmp_path):
    options = dict(pressure={"two_faces": 1.5, 7: 2.0}, displacement={"shared_b": (0, 0, 0)},
                   solid={"solid_prop01": 2.1e5})
    a = binp.from_gmsh(box.path, **options).to_bytes()
    b = binp.from_meshio(meshio.read(box.path), **options).to_bytes()
    assert a == b


def test_a_reversed_surface_in_two_groups_is_in_both_from_gmsh(tmp_path):
    """meshio keeps one tag per cell; gmsh's own groups keep both."""
    text = BOX.replace('Physical Surface("shared_a") = {4, 5};', 'Physical Surface("shared_a") = {-5, 4};') \
              .replace('Physical Surface("shared_b") = {5, 6};', 'Physical Surface("shared_b") = {-5, 6};')
    meshed = Meshed(tmp_path, "reversed", text)
    model = binp.from_gmsh(meshed.path, displacement={"shared_a": (0, 0, 0), "shared_b": (0, 0, 0)})
    for step, name in enumerate(("shared_a", "shared_b")):
        assert rows(step_nodes_xyz(model, step)) == rows(meshed.groups[name][0])


def test_an_unknown_set_lists_what_there_is(box):
    mesh = meshio.read(box.path)
    for make in (lambda k: binp.from_gmsh(box.path, pressure={k: 1.0}),
                 lambda k: binp.from_meshio(mesh, pressure={k: 1.0})):
        with pytest.raises(KeyError) as raised:
            make("nope")
        text = raised.value.args[0]
        assert "'nope'" in text and "'two_faces' (dim 2, tag 1)" in text and "7 (dim 2, unnamed)" in text
        assert "'body' (dim 3, tag 10)" in text
        with pytest.raises(KeyError, match="no set 99"):
            make(99)


def test_a_tag_of_two_dimensions_must_say_which(tmp_path):
    text = 'SetFactory("OpenCASCADE");\nBox(1) = {0, 0, 0, 1, 1, 1};\nPhysical Surface(1) = {1};\n' \
           'Physical Volume(1) = {1};\nMesh.MeshSizeMax = 0.5;\n'
    meshed = Meshed(tmp_path, "twice", text)
    with pytest.raises(ValueError, match=r"dimensions 2, 3: name the group as \(dim, tag\)"):
        binp.from_gmsh(meshed.path, pressure={1: 1.0})
    model = binp.from_gmsh(meshed.path, displacement={(2, 1): (0, 0, 0)})
    assert rows(step_nodes_xyz(model, 0)) == rows(meshed.groups[(2, 1)][0])


def test_from_gmsh_reads_the_running_session_and_keeps_its_model(box):
    gmsh.initialize(["gmsh", "-v", "0"], readConfigFiles=False)
    try:
        gmsh.model.add("mine")
        gmsh.model.occ.addBox(0, 0, 0, 3, 1, 1)
        gmsh.model.occ.synchronize()
        gmsh.model.mesh.generate(3)
        tets = len(gmsh.model.mesh.getElementsByType(4)[0])
        from_file = binp.from_gmsh(box.path)  # read into a model of its own
        assert gmsh.model.getCurrent() == "mine" and gmsh.model.list() == ["", "mine"]
        here = binp.from_gmsh()
        assert here.nSolid == tets and from_file.nSolid != tets
    finally:
        gmsh.finalize()
    with pytest.raises(ValueError, match="no gmsh session"):
        binp.from_gmsh()
    with pytest.raises(FileNotFoundError):
        binp.from_gmsh(str(box.path) + ".missing")


# --- what the deck will load ---------------------------------------------------

def test_a_set_of_faces_that_match_gives_no_warning(box):
    with warnings.catch_warnings():
        warnings.simplefilter("error", binp.LoadWarning)
        model = binp.from_gmsh(box.path, pressure={7: 1.0})
    (entry,) = model.report.pressure
    assert entry.exact and entry.set_faces == entry.loaded_faces > 0


def test_a_volume_group_as_a_pressure_set_warns(box):
    with pytest.warns(binp.LoadWarning, match="'body'") as caught:
        model = binp.from_gmsh(box.path, pressure={"body": 1.0})
    assert len(caught) == 1
    (entry,) = model.report.pressure
    owners, faces = binp.surface(model)
    boundary = np.unique(faces)
    assert entry.set_faces == 0 and entry.loaded_faces == len(faces) == entry.loaded_outside
    assert entry.interior_nodes == model.nNodes - len(boundary) > 0


# A tetrahedron whose pressure set is two of its faces: a triangle of a third
# face at a corner of the set, with a node on each of the set's faces, has all
# three nodes on the set.
CORNER = """
Point(1) = {0, 0, 0}; Point(2) = {1, 0, 0}; Point(3) = {0, 1, 0}; Point(4) = {0, 0, 1};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 1}; Line(4) = {1, 4}; Line(5) = {2, 4}; Line(6) = {3, 4};
Curve Loop(1) = {1, 2, 3}; Plane Surface(1) = {1};
Curve Loop(2) = {1, 5, -4}; Plane Surface(2) = {2};
Curve Loop(3) = {-3, 6, -4}; Plane Surface(3) = {3};
Curve Loop(4) = {2, 6, -5}; Plane Surface(4) = {4};
Surface Loop(1) = {1, 2, 3, 4}; Volume(1) = {1};
Physical Surface("corner") = {1, 2};
Physical Volume("body") = {1};
Mesh.MeshSizeMax = 0.4;
"""


def test_a_set_whose_corners_load_a_neighbouring_surface_warns(tmp_path):
    meshed = Meshed(tmp_path, "corner", CORNER)
    with pytest.warns(binp.LoadWarning) as caught:
        model = binp.from_gmsh(meshed.path, pressure={"corner": 1.0})
    (entry,) = model.report.pressure
    assert len(caught) == 1 and f"{entry.loaded_outside} loaded faces are not in the set" in str(caught[0].message)
    # Against gmsh: the loaded faces' area is the set's area and that of the
    # faces outside it.
    owners, faces = binp.surface(model)
    loaded = binp.pressure_faces(model, 0)
    xyz = np.asarray(model.node_xyz, dtype=np.float64)
    areas = [_polygon_area(xyz[f]) for f in faces[loaded]]
    assert entry.loaded_outside > 0 and entry.unloaded == 0 and entry.interior_nodes == 0
    assert entry.loaded_faces == entry.set_faces + entry.loaded_outside
    assert sum(areas) > meshed.groups["corner"][1] + 1e-6


# --- split and second order ----------------------------------------------------

def boundary_faces(cells_by_type):
    """The faces (frozensets of corner nodes) that belong to one cell only."""
    local = {"tetra": [(0, 1, 2), (0, 1, 3), (0, 2, 3), (1, 2, 3)],
             "pyramid": [(0, 1, 2, 3), (0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4)],
             "wedge": [(0, 1, 2), (3, 4, 5), (0, 1, 4, 3), (1, 2, 5, 4), (2, 0, 3, 5)],
             "hexahedron": [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]}
    count = {}
    for family, cells in cells_by_type:
        for cell in cells:
            for face in local[family]:
                key = frozenset(int(cell[i]) for i in face)
                count[key] = count.get(key, 0) + 1
    return [face for face, n in count.items() if n == 1]


def check_split(meshed, model, original, points):
    """All tetrahedra positive; every boundary face of the tetrahedra on the
    original mesh's boundary; their volume gmsh's. (A bilinear face encloses
    the mean of what its two diagonal cuts enclose, so where the boundary's
    quadrilaterals are warped the two volumes differ by up to half the
    tetrahedron of each one's corners.)"""
    volumes = tet_volumes(model)
    assert volumes.min() > 0
    xyz = lambda i: tuple(np.float32(points[i]).tolist())  # noqa: E731
    on_boundary, warp = set(), 0.0
    for face in boundary_faces(original):
        corners = sorted(face)
        on_boundary.update(frozenset(map(xyz, t)) for t in itertools.combinations(corners, 3))
        if len(corners) == 4:
            warp += abs(mi._volume6(np.asarray(points, dtype=np.float64), np.array([corners]))[0]) / 12
    _owners, faces = binp.surface(model)
    node = np.asarray(model.node_xyz)
    inside = [f for f in faces.tolist() if frozenset(tuple(node[i].tolist()) for i in f) not in on_boundary]
    assert inside == []
    assert abs(volumes.sum() - meshed.volume) <= warp + 1e-6 * meshed.volume


def original_cells(path):
    """The volume cells of a .msh file as (family, corner nodes), and the
    points they number."""
    mesh = meshio.read(path)
    cells = []
    for b in mesh.cells:
        if b.dim == 3:
            family, _, corners = mi.cell_family(b.type, b.data.shape[1])
            cells.append((family, b.data[:, :corners]))
    return cells, mesh.points


@pytest.mark.parametrize("name, text", [("hexes", HEXES), ("pyramids", PYRAMIDS)])
def test_split_cuts_conforming_positive_tetrahedra(tmp_path, name, text):
    meshed = Meshed(tmp_path, name, text)
    mesh = meshio.read(meshed.path)
    types = sorted({b.type for b in mesh.cells if b.dim == 3})
    with pytest.raises(ValueError, match=r"not 4-node tetrahedra \(.*split=True") as refused:
        binp.from_meshio(mesh)
    assert all(t in str(refused.value) for t in types if t != "tetra")
    model = binp.from_meshio(mesh, split=True)
    check_split(meshed, model, *original_cells(meshed.path))
    assert sum(model.report.split.values()) == sum(len(b.data) for b in mesh.cells if b.type != "tetra"
                                                   and b.dim == 3)
    assert binp.from_gmsh(meshed.path, split=True).to_bytes() == model.to_bytes()


def test_a_thin_warped_hexahedron_is_cut_from_a_point_inside():
    """A valid hexahedron (every corner's Jacobian positive) from gmsh's
    transfinite demo, thin, with warped top and bottom: its face diagonals
    allow one way only, with an inverted tetrahedron; cut from its centre, all
    twelve are positive and fill it."""
    cell = np.array([[7, 6, 4, 5, 2, 3, 1, 0]])
    points = np.array([[-0.29039, -0.57692, 0.57692], [-0.17643, -0.59953, 0.59953], [-0.32693, -0.47677, 0.64483],
                       [-0.20099, -0.50140, 0.67691], [-0.17739, -0.60227, 0.60227], [-0.29199, -0.57971, 0.57971],
                       [-0.20190, -0.50346, 0.67950], [-0.32847, -0.47888, 0.64748]])
    (way,) = mi.cut_tables("hexahedron", mi.diagonal_configs("hexahedron", cell)[0])
    assert mi._volume6(points, cell[0][way]).min() < 0
    model = binp.from_meshio(meshio.Mesh(points, [("hexahedron", cell)]), split=True)
    assert (model.nNodes, model.nSolid, model.report.added_nodes) == (9, 12, 1)
    assert np.allclose(model.node_xyz[8], points.mean(axis=0))
    volumes = tet_volumes(model)
    assert volumes.min() > 0
    assert volumes.sum() == pytest.approx(mi._volume6(points, cell[0][way]).sum() / 6, rel=1e-4)


def test_pressure_on_a_split_surface_covers_its_area(tmp_path):
    meshed = Meshed(tmp_path, "hexes", HEXES)
    with warnings.catch_warnings():
        warnings.simplefilter("error", binp.LoadWarning)
        model = binp.from_gmsh(meshed.path, split=True, pressure={"top": 1.0, "bottom": 2.0})
    xyz = np.asarray(model.node_xyz, dtype=np.float64)
    owners, faces = binp.surface(model)
    for step, name in enumerate(("top", "bottom")):
        area = sum(_polygon_area(xyz[f]) for f in faces[binp.pressure_faces(model, step)])
        assert area == pytest.approx(meshed.groups[name][1], rel=1e-6)
    assert all(entry.exact for entry in model.report.pressure)


def test_second_order_cells_are_reduced_to_their_corners(tmp_path):
    first = Meshed(tmp_path, "first", BOX)
    second = Meshed(tmp_path, "second", BOX, order=2)
    with pytest.raises(ValueError, match="tetra10"):
        binp.from_gmsh(second.path)
    options = dict(split=True, pressure={"two_faces": 1.0}, displacement={"body": (0, 0, 0)})
    for model in (binp.from_gmsh(second.path, **options), binp.from_meshio(meshio.read(second.path), **options)):
        assert model.report.reduced["tetra10"] == model.nSolid
        reference = binp.from_gmsh(first.path, **options)
        assert (model.nNodes, model.nSolid) == (reference.nNodes, reference.nSolid)
        assert rows(model.node_xyz) == rows(reference.node_xyz)
        assert rows(step_nodes_xyz(model, 0)) == rows(second.groups["two_faces"][0])
        assert model.report.nodes_left_out > 0
        assert tet_volumes(model).min() > 0


# --- the cutting tables ---------------------------------------------------------

REFERENCE = {
    "hexahedron": ((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)),
    "wedge": ((0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (0, 1, 1)),
    "pyramid": ((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0.5, 0.5, 1)),
}
TRIANGLES = {"hexahedron": (), "wedge": ((0, 1, 2), (3, 4, 5)),
             "pyramid": ((0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4))}
VOLUME6 = {"hexahedron": 6.0, "wedge": 3.0, "pyramid": 2.0}


def separated(a, b):
    """Whether two tetrahedra have disjoint interiors (a separating axis)."""
    def normals(t):
        return [np.cross(t[j] - t[i], t[k] - t[i]) for i, j, k in itertools.combinations(range(4), 3)]
    edges = lambda t: [t[j] - t[i] for i, j in itertools.combinations(range(4), 2)]  # noqa: E731
    for axis in normals(a) + normals(b) + [np.cross(e, f) for e in edges(a) for f in edges(b)]:
        if axis @ axis > 1e-12:
            pa, pb = a @ axis, b @ axis
            if pa.max() <= pb.min() + 1e-9 or pb.max() <= pa.min() + 1e-9:
                return True
    return False


def face_to_face(tets, boundary):
    """Whether tetrahedra cover each boundary triangle once and meet in whole
    faces inside."""
    faces = {}
    for t in tets:
        for f in itertools.combinations(sorted(t), 3):
            faces[f] = faces.get(f, 0) + 1
    return all(faces.get(f) == 1 for f in boundary) and all(n == 2 for f, n in faces.items() if f not in boundary)


@pytest.mark.parametrize("family", ["hexahedron", "wedge", "pyramid"])
def test_every_cut_fills_its_cell_face_to_face(family):
    """For every choice of diagonals the smallest-index rule can make (all
    orders of the corners tried), every way of the table holds tetrahedra that
    are positive, apart, fill the cell, cut each quadrilateral along its chosen
    diagonal and meet face to face; and no other way exists."""
    ref = np.array(REFERENCE[family], dtype=float)
    orders = np.array(list(itertools.permutations(range(len(ref)))))
    configs = sorted(set(mi.diagonal_configs(family, orders).tolist()))
    assert configs == sorted(mi._CUT_TEXT[family])
    for config in configs:
        boundary = {tuple(sorted(f)) for f in TRIANGLES[family]}
        forbidden = set()
        for q, quad in enumerate(mi._QUADS[family]):
            i, j = (quad[1], quad[3]) if config >> q & 1 else (quad[0], quad[2])
            boundary |= {tuple(sorted((i, j, k))) for k in quad if k not in (i, j)}
            forbidden.add(frozenset(k for k in quad if k not in (i, j)))
        ways = mi.cut_tables(family, config)
        for tets in ways:
            volumes = mi._volume6(ref, tets)
            assert (volumes > 0).all() and volumes.sum() == pytest.approx(VOLUME6[family])
            assert all(separated(ref[a], ref[b]) for a, b in itertools.combinations(tets.tolist(), 2))
            assert face_to_face(tets.tolist(), boundary)
        # Every way: a way is a set of corner tetrahedra that avoid the other
        # diagonals, with the cell's volume, none overlapping another.
        candidates = []
        for t in itertools.combinations(range(len(ref)), 4):
            v = mi._volume6(ref, np.array([t]))[0]
            if abs(v) > 1e-9 and not any(frozenset(e) in forbidden for e in itertools.combinations(t, 2)):
                candidates.append((frozenset(t), abs(v)))
        apart = [[separated(ref[sorted(t)], ref[sorted(u)]) for u, _ in candidates] for t, _ in candidates]
        found = []

        def search(chosen, start, volume):
            if volume >= VOLUME6[family] - 1e-9:
                if abs(volume - VOLUME6[family]) < 1e-9:
                    found.append(frozenset(candidates[k][0] for k in chosen))
                return
            for k in range(start, len(candidates)):
                if all(apart[k][j] for j in chosen):
                    search(chosen + [k], k + 1, volume + candidates[k][1])

        search([], 0, 0.0)
        found = [way for way in found if face_to_face(way, boundary)]
        assert set(found) == {frozenset(frozenset(t) for t in way.tolist()) for way in ways}


# --- gmsh's own documentation geometries ----------------------------------------

GMSH_DOC = "/usr/share/doc/gmsh-doc/doc/gmsh"
# 3D geometries of gmsh's tutorial and demos: reversed surfaces and homology
# groups (t14), unnamed groups of every dimension, embedded points and curves
# (t15), and hexahedra, wedges and pyramids from extrusions, transfinite
# volumes and revolutions.
DOC_GEOMETRIES = ["tutorial/t2.geo", "tutorial/t3.geo", "tutorial/t5.geo", "tutorial/t14.geo", "tutorial/t15.geo",
                  "demos/simple_geo/filter.geo", "demos/simple_geo/sphere.geo", "demos/simple_geo/hex.geo",
                  "demos/simple_geo/transfinite.geo", "demos/simple_geo/pripyrtet.geo",
                  "demos/boolean/compsolid.geo", "demos/boolean/revolve2.geo", "demos/boolean/import2.geo",
                  "demos/boolean/extrude2.geo"]


def doc_geometry(folder, relative):
    """A copy of a documentation geometry with its folder's other files (step
    and stl data), unzipped as gmsh-doc ships some of them."""
    import gzip
    import shutil

    source = os.path.join(GMSH_DOC, os.path.dirname(relative))
    if not os.path.isdir(source):
        pytest.skip("gmsh's documentation geometries are not installed (Debian package gmsh-doc)")
    target = folder / "geometry"
    target.mkdir()
    for name in os.listdir(source):
        path = os.path.join(source, name)
        if not os.path.isfile(path):
            continue
        if name.endswith(".gz"):
            with gzip.open(path, "rb") as f_in, open(target / name[:-3], "wb") as f_out:
                shutil.copyfileobj(f_in, f_out)
        else:
            shutil.copy(path, target / name)
    return target / os.path.basename(relative)


@pytest.mark.parametrize("relative", DOC_GEOMETRIES)
def test_documentation_geometries(tmp_path, relative):
    """Every physical group becomes a set of exactly the nodes gmsh lists for
    it, from gmsh and (where meshio kept its cells) from meshio; meshes of
    other cells split into conforming positive tetrahedra of the same volume."""
    meshed = Meshed(tmp_path, "doc", geo=doc_geometry(tmp_path, relative))
    mesh = meshio.read(meshed.path)
    split = meshed.volume_types != {"Tetrahedron 4"}
    if split:
        with pytest.raises(ValueError, match="split=True"):
            binp.from_gmsh(meshed.path)
    keys = sorted(meshed.listed)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", binp.LoadWarning)
        steps = [(key, (0, 0, 0)) for key in keys]
        from_gmsh = binp.from_gmsh(meshed.path, split=split, displacement=steps)
        whole = [key for key in keys if key not in meshed.shared]  # meshio keeps one tag per cell
        from_meshio = binp.from_meshio(mesh, split=split, displacement=[(key, (0, 0, 0)) for key in whole])
    for i, key in enumerate(keys):
        assert rows(step_nodes_xyz(from_gmsh, i)) == rows(meshed.listed[key]), key
    for i, key in enumerate(whole):
        assert rows(step_nodes_xyz(from_meshio, i)) == rows(meshed.listed[key]), key
    if split:
        check_split(meshed, from_gmsh, *original_cells(meshed.path))
    else:
        assert tet_volumes(from_gmsh).sum() == pytest.approx(meshed.volume, rel=1e-6)
