"""Models built from numpy arrays and records; save and its byte-exact round trip."""


import numpy as np

import binp
from conftest import EXAMPLES, FIXTURES, example_path, read_bytes, run_mkdeck


def all_paths(model_path):
    return [model_path(n) for n in FIXTURES] + [example_path(e) for e in EXAMPLES]


def test_load_then_save_reproduces_every_file(tmp_path, model_path):
    for path in all_paths(model_path):
        out = tmp_path / "copy.binp"
        binp.load(path).save(out)
        assert read_bytes(out) == read_bytes(path), path


def plain_values(obj):
    """The fields of a loaded model or record as plain Python values (copies)."""
    values = {}
    for name, field in type(obj)._layout.items():
        value = getattr(obj, name)
        if field.kind == "records":
            value = [plain_values(r) for r in value]
        elif isinstance(value, np.ndarray):
            value = value.tolist()
        values[name] = value
    return values


def rebuilt(obj):
    values = plain_values(obj)
    for name, field in type(obj)._layout.items():
        if field.kind == "records":
            values[name] = [_record(field.record, v) for v in values[name]]
    return type(obj)(**values)


def _record(name, values):
    record = getattr(binp, name)
    for key, field in record._layout.items():
        if field.kind == "records":
            values[key] = [_record(field.record, v) for v in values[key]]
    return record(**values)


def test_a_model_built_from_lists_gives_the_same_file(model_path):
    """Every field given again as plain lists and numbers, counts included."""
    for path in all_paths(model_path):
        if "box_v2_30" in path:
            continue
        loaded = binp.load(path)
        model = rebuilt(loaded)
        assert not model.mapped
        assert model.to_bytes() == read_bytes(path), path


def test_counts_are_derived_from_the_arrays(tmp_path):
    xyz = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1]], np.float32)
    tets = np.array([[0, 1, 2, 3], [1, 2, 3, 4]], np.int32)
    m = binp.Model(solver_type=1, node_xyz=xyz, solid_nodes=tets, shell_nodes=[[0, 1, 2]],
                   load_steps=[binp.LoadStep.pressure([1, 2, 3], 2.5)],
                   links=[binp.Link(link_nodes=[0, 4], dof=[1, 1, 1, 0, 0, 0])],
                   groups=[binp.ElementGroup(tag=3, group_solids=[1], vel=[1, 0, 0])],
                   kukan_value=[0.5, 1.0], kukan_step=[5, 10],
                   bodies=[binp.Body(body_id=1, body_faces=[[0, 1, 2]])])
    m.update_counts()
    assert (m.nNodes, m.nSolid, m.nShell, m.nLoadStep, m.nLink, m.nGroup, m.nKukan, m.nBody) == (5, 2, 1, 1, 1, 1, 2, 1)
    assert m.body_flag == 1
    step = m.load_steps[0]
    assert (step.kind, step.nItem, step.nPoint) == (2, 3, 2)
    assert m.groups[0].nGroupSolid == 1 and m.groups[0].nGroupShell == 0
    m.save(tmp_path / "m.binp")
    loaded = binp.load(tmp_path / "m.binp")
    assert (loaded.nNodes, loaded.nSolid, loaded.nShell, loaded.nLoadStep, loaded.nBody) == (5, 2, 1, 1, 1)
    assert loaded.bodies[0].body_faces.tolist() == [[0, 1, 2]]


def test_saved_model_loads_and_converts(tmp_path):
    xyz = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], np.float64)
    m = binp.Model(solver_type=1, node_xyz=xyz, solid_nodes=[[0, 1, 2, 3]],
                   load_steps=[binp.LoadStep.pressure([0, 1, 2, 3], 1.5)],
                   kukan_value=[1.0], kukan_step=[10])
    path = tmp_path / "EXEC.BINP"
    m.save(path)
    again = binp.load(path)
    assert again.to_bytes() == read_bytes(path)
    assert again.node_xyz.dtype == np.float32 and np.array_equal(again.node_xyz, xyz.astype(np.float32))
    done = run_mkdeck(path, tmp_path / "EXEC.INP")
    assert done.returncode == 0, done.stderr
    deck = (tmp_path / "EXEC.INP").read_bytes().split(b"\r\n")
    assert sum(card.startswith(b"PRESS") for card in deck) == 4


def test_assigning_an_array_resizes_its_count(tmp_path, model_path):
    m = binp.load(model_path("sample_v2"))
    m.node_xyz = np.vstack([m.node_xyz, [[1, 2, 3]]])
    m.load_steps.append(binp.LoadStep(kind=0, item_node=[12], item_val1=[1], item_val2=[2], item_val3=[3],
                                      item_val4=[4], item_val5=[5], item_val6=[6], point_a=[0], point_b=[1]))
    path = tmp_path / "grown.binp"
    m.save(path)
    assert (m.nNodes, m.nLoadStep) == (13, 5)
    again = binp.load(path)
    assert again.nNodes == 13 and again.node_xyz[12].tolist() == [1, 2, 3]
    assert again.load_steps[4].item_val6.tolist() == [6]


def test_types_are_converted_when_exact():
    m = binp.Model(node_xyz=np.arange(12, dtype=np.float64).reshape(4, 3) + 0.1,
                   solid_nodes=np.array([[0, 1, 2, 3]], np.int64))
    assert m.node_xyz.dtype == np.float32 and m.solid_nodes.dtype == np.int32
    assert m.node_xyz[0, 0] == np.float32(0.1)
    m.cntrl_e3 = 0.1
    assert m.cntrl_e3 == float(np.float32(0.1))
    given = np.zeros((4, 3), np.float32)
    m.node_xyz = given
    assert m.node_xyz is given  # taken as it is: no copy


def test_fields_not_given_are_zeros_of_their_size():
    m = binp.Model(solid_nodes=[[0, 1, 2, 3], [0, 1, 2, 3]])
    assert m.solid_prop03.tolist() == [0.0, 0.0] and m.solid_code1.dtype == np.int32
    assert m.shell_nodes.shape == (0, 3)
    assert m.magic == b"EXE100\0\0"


def test_the_smallest_model_is_280_bytes(model_path):
    assert binp.Model().to_bytes() == read_bytes(model_path("minimal_v1"))
    assert binp.Model(solver_type=1).to_bytes() == read_bytes(model_path("minimal_v2"))


def test_saving_over_the_loaded_file_keeps_its_arrays(tmp_path, model_path):
    path = tmp_path / "same.binp"
    path.write_bytes(read_bytes(model_path("box_v2_3")))
    m = binp.load(path)
    xyz = m.node_xyz
    expected = xyz.copy()
    m.node_xyz = xyz * 2
    m.save(path)
    assert np.array_equal(xyz, expected) and m.intact
    assert np.array_equal(binp.load(path).node_xyz, expected * 2)
    assert [p.name for p in tmp_path.iterdir()] == ["same.binp"]


def test_generated_models_round_trip(tmp_path):
    rng = np.random.default_rng(7)
    for n in (1, 3, 17):
        xyz = rng.normal(size=(n + 3, 3)).astype(np.float32)
        tets = rng.integers(0, n + 3, size=(n, 4))
        steps = [binp.LoadStep(kind=k % 4, item_node=rng.integers(0, n + 3, size=k), point_a=rng.normal(size=k % 3),
                               point_b=rng.normal(size=k % 3), dir=[k, -k] if k % 4 == 3 else [0, 0],
                               **({"item_val1": [k * 1.5]} if k % 4 == 2 else
                                  {"item_val1": rng.normal(size=k)} if k % 4 == 3 else
                                  {f"item_val{v}": rng.normal(size=k) for v in range(1, 7)}))
                 for k in range(6)]
        m = binp.Model(solver_type=n % 2, node_xyz=xyz, solid_nodes=tets, nRubb=n // 2, load_steps=steps,
                       solid_prop05=rng.normal(size=n), nTruss=1, truss_code=[1], truss_nodes=[[0, 1]],
                       truss_tables=[binp.TrussTable(table_points=rng.normal(size=(n, 2)))],
                       reserved_real=float(rng.normal()), cntrl_fb=float(rng.normal()))
        path = tmp_path / f"gen{n}.binp"
        m.save(path)
        loaded = binp.load(path)
        assert loaded.to_bytes() == read_bytes(path) == m.to_bytes()
        assert np.array_equal(loaded.truss_tables[0].table_points, m.truss_tables[0].table_points)
        assert loaded.load_steps[3].dir.tolist() == [3, -3]
        assert binp.check(path).valid


def test_value_rows_follow_the_kind_as_the_layout_says():
    """The rows a step holds for values left out come from the file layout's
    conditions: six arrays of the items for kinds below 2 (and negative ones),
    one pressure value for kind 2, one magnitude per item for kind 3."""
    cases = [(0, [6, 6]), (1, [6, 6]), (-1, [6, 6]), (2, [1, 0]), (3, [6, 0])]
    for kind, (first, sixth) in cases:
        step = binp.LoadStep(kind=kind, item_node=range(6))
        assert (step.item_val1.shape, step.item_val6.shape) == ((first,), (sixth,)), kind
        assert step.dir.shape == (2,)
        m = binp.Model(load_steps=[step])
        m.update_counts()
        assert m.load_steps[0].nItem == 6


def test_body_flag_follows_the_body_block_unless_given():
    assert binp.Model(node_pairs=[[0, 1]]).body_flag == 1
    assert binp.Model(nBodyPair=0).body_flag == 1
    assert binp.Model(body_flag=0, node_pairs=[[0, 1]]).body_flag == 0
    assert binp.Model(node_pairs=[[0, 1]], body_flag=0).body_flag == 0
    m = binp.Model()
    m.bodies = [binp.Body(body_id=4, body_faces=[[0, 1, 2]])]
    m.update_counts()
    assert (m.body_flag, m.nBody, m.bodies[0].body_nface) == (1, 1, 1)


def test_help_lists_every_field_with_its_meaning():
    import pydoc
    text = pydoc.render_doc(binp.Model, renderer=pydoc.plaintext)
    for name, field in binp.Model._layout.items():
        assert f"{name} (" in text and field.meaning in text, name
    assert "node_xyz (real32, 3 x nNodes): x, y, z of each node [NODE 16-30, 31-45, 46-60]" in text
    assert "body_pairs (int32, 2 x nBodyPair; when body_flag != 0)" in text
    step = pydoc.render_doc(binp.LoadStep, renderer=pydoc.plaintext)
    assert "item_val1 (real32, nItem; when kind != 2 and kind != 3): value 1 of each item" in step
    assert "item_val1 (real32, 1; when kind == 2): the one pressure value of the step" in step
    assert "item_val1 (real32, nItem; when kind == 3): the magnitude for each item" in step
