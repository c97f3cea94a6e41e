"""The meshio bridge: to_meshio and from_meshio."""

import numpy as np
import pytest

import meshio

import binp
from binp._meshio import node_set


def block(mesh, cell_type, kind=None):
    for k, b in enumerate(mesh.cells):
        if b.type == cell_type and (kind is None or mesh.cell_data["binp:kind"][k][0] in kind):
            return k, b
    raise AssertionError(cell_type)


def test_to_meshio_of_a_v2_model(model_path):
    m = binp.load(model_path("sample_v2"))
    mesh = binp.to_meshio(m)
    assert mesh.points is m.node_xyz
    assert [b.type for b in mesh.cells] == ["tetra", "triangle", "wedge", "line"]
    k, tetra = block(mesh, "tetra")
    assert tetra.data is m.solid_nodes
    assert mesh.cell_data["binp:rubber"][k].tolist() == [0] * 10 + [1, 1]
    assert mesh.cell_data["binp:kind"][k].tolist() == [2] * 10 + [4, 4]
    assert mesh.cell_data["binp:code1"][k] is m.solid_code1
    # The group number as the V2 deck prints it: the last group listing the solid.
    expected = np.zeros(m.nSolid, np.int32)
    for number, group in enumerate(m.groups, start=1):
        expected[group.group_solids] = number
    assert mesh.cell_data["binp:group"][k].tolist() == expected.tolist() and expected.any()
    k, line = block(mesh, "line")
    assert line.data is m.truss_nodes and mesh.cell_data["binp:code1"][k] is m.truss_code
    assert mesh.point_sets["load_step_3"] is m.load_steps[2].item_node


def test_to_meshio_of_a_v1_model_has_gaps(model_path):
    m = binp.load(model_path("sample_v1"))
    mesh = binp.to_meshio(m)
    k, gaps = block(mesh, "line", kind=(3,))
    assert gaps.data is m.gap_nodes


def test_to_meshio_copies_no_coordinates(model_path):
    m = binp.load(model_path("box_v2_30"))
    mesh = binp.to_meshio(m)
    assert mesh.points is m.node_xyz and not mesh.points.flags.owndata
    assert mesh.cells[0].data is m.solid_nodes


def test_the_mesh_writes_and_reads_as_vtu(tmp_path, model_path):
    m = binp.load(model_path("sample_v2"))
    path = tmp_path / "m.vtu"
    binp.to_meshio(m).write(path)
    back = meshio.read(path)
    assert np.array_equal(back.points, m.node_xyz)
    assert np.array_equal(back.cells_dict["tetra"], m.solid_nodes)


def two_tets():
    points = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1]], dtype=np.float64)
    cells = [("tetra", np.array([[0, 1, 2, 3], [1, 2, 3, 4]])), ("triangle", np.array([[1, 2, 4], [0, 1, 2]])),
             ("vertex", np.array([[4]]))]
    return meshio.Mesh(points, cells, point_sets={"tip": np.array([4])},
                       cell_sets={"roof": [np.array([], int), np.array([0]), np.array([], int)]})


def test_from_meshio_makes_a_valid_model(tmp_path):
    mesh = two_tets()
    m = binp.from_meshio(mesh, pressure={"roof": 2.0}, displacement={"tip": (0.5, 0, 0)},
                         solid={"solid_prop01": [1.0, 2.0], "solid_code1": 3})
    path = tmp_path / "m.binp"
    m.save(path)
    assert binp.check(path).status == 0
    loaded = binp.load(path)
    assert (loaded.solver_type, loaded.nNodes, loaded.nSolid, loaded.nShell) == (1, 5, 2, 0)
    assert loaded.solid_prop01.tolist() == [1.0, 2.0] and loaded.solid_code1.tolist() == [3, 3]
    pressure, held = loaded.load_steps
    assert (pressure.kind, pressure.item_node.tolist(), pressure.item_val1.tolist()) == (2, [1, 2, 4], [2.0])
    assert (held.kind, held.item_node.tolist(), held.item_val1.tolist()) == (1, [4], [0.5])
    assert pressure.point_a.tolist() == [0.0, 1.0]
    assert loaded.cntr2_i4 == binp._meshio.DEFAULT_CONTROLS["cntr2_i4"]
    # The start point and one interval: one KUKAN card.
    assert (loaded.nKukan, loaded.kukan_value.tolist(), loaded.kukan_step.tolist()) == (2, [0.0, 1.0], [0, 10])
    assert binp.convert(path, tmp_path / "d.inp")[0] == 0


def test_from_meshio_shells_and_dialect():
    mesh = two_tets()
    assert binp.from_meshio(mesh, "V1", shells=True).shell_nodes.tolist() == [[1, 2, 4], [0, 1, 2]]
    m = binp.from_meshio(mesh, "V1", shells=["roof"], shell={"shell_param": 0.5})
    assert m.solver_type == 0 and m.shell_nodes.tolist() == [[1, 2, 4]] and m.shell_param.tolist() == [0.5]


def test_from_meshio_reads_gmsh_physical_groups():
    mesh = two_tets()
    mesh.cell_sets = {}
    mesh.field_data = {"roof": np.array([7, 2])}
    mesh.cell_data = {"gmsh:physical": [np.array([1, 1]), np.array([7, 9]), np.array([0])]}
    assert node_set(mesh, "roof").tolist() == [1, 2, 4]
    with pytest.raises(KeyError, match="roof"):
        node_set(meshio.Mesh(mesh.points, mesh.cells), "roof")


def test_from_meshio_refuses_what_it_cannot_make():
    mesh = meshio.Mesh(np.zeros((8, 3)), [("hexahedron", np.arange(8).reshape(1, 8))])
    with pytest.raises(ValueError, match="hexahedron"):
        binp.from_meshio(mesh)
    with pytest.raises(ValueError, match="dialect"):
        binp.from_meshio(two_tets(), "V3")
    with pytest.raises(ValueError, match="no nodes"):
        binp.from_meshio(_with_empty_set(), pressure={"empty": 1.0})


def _with_empty_set():
    mesh = two_tets()
    mesh.point_sets["empty"] = np.array([], int)
    return mesh


def test_to_meshio_and_back(model_path):
    box = binp.load(model_path("box_v2_3"))
    m = binp.Model(node_xyz=box.node_xyz, solid_nodes=box.solid_nodes, solid_code1=box.solid_code1,
                   solid_code2=box.solid_code2)
    again = binp.from_meshio(binp.to_meshio(m))
    assert np.array_equal(again.node_xyz, m.node_xyz) and np.array_equal(again.solid_nodes, m.solid_nodes)
    assert np.array_equal(again.solid_code1, m.solid_code1) and np.array_equal(again.solid_code2, m.solid_code2)
