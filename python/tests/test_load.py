"""binp.load: every field of the file, arrays viewing the mapped file."""

import gc
import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import binp
from conftest import BINP, EXAMPLES, FIXTURES, anonymous_kib, example_path, needs_binp, read_bytes

# The shape of every array by its meaning: (count, values per element).
SHAPES = {
    "node_xyz": ("nNodes", 3, "<f4"), "solid_code1": ("nSolid", None, "<i4"),
    "solid_nodes": ("nSolid", 4, "<i4"), "shell_nodes": ("nShell", 3, "<i4"),
    "shell_param": ("nShell", None, "<f4"), "gap_nodes": ("nGap", 2, "<i4"), "gap_vec": ("nGap", 3, "<f4"),
    "gap6_nodes": ("nGap6", 6, "<i4"), "truss_nodes": ("nTruss", 2, "<i4"), "truss_code": ("nTruss", None, "<i4"),
    "solid_prop07": ("nSolid", None, "<i4"), "solid_prop01": ("nSolid", None, "<f4"),
    "gap_props": ("nGap", 3, "<f4"), "node_pairs": ("nNodePair", 2, "<i4"), "body_pairs": ("nBodyPair", 2, "<i4"),
    "body_pair_r1": ("nBodyPair", None, "<f4"),
}


def all_paths(model_path):
    return [model_path(n) for n in FIXTURES] + [example_path(e) for e in EXAMPLES]


def arrays_of(model):
    """Every numpy array of a loaded model and its records, with its name."""
    for name, field in binp.Model._layout.items():
        if field.kind == "array" and name in model.__dict__:
            yield name, getattr(model, name)
        if field.kind == "records":
            for i, record in enumerate(getattr(model, name)):
                for rname, rfield in type(record)._layout.items():
                    if rfield.kind == "array" and rname in record.__dict__:
                        yield f"{name}[{i}].{rname}", getattr(record, rname)


def test_shapes_and_types(model_path):
    for path in all_paths(model_path):
        m = binp.load(path)
        for name, (count, per, dtype) in SHAPES.items():
            a = getattr(m, name)
            rows = max(getattr(m, count), 0) if (count != "nNodePair" and count != "nBodyPair") or m.body_flag else 0
            assert a.shape == ((rows, per) if per else (rows,)), (path, name)
            assert a.dtype == np.dtype(dtype), (path, name)
        for header in ("solver_type", "nNodes", "nSolid", "nRubb", "nShell", "nGap", "nGap6", "nTruss"):
            assert type(getattr(m, header)) is int
        for table in m.truss_tables:
            assert table.table_points.shape == (table.nPoint, 2) and table.table_points.dtype == np.float64
        for body in m.bodies:
            assert body.body_faces.shape == (max(body.body_nface, 0), 3)
        for step in m.load_steps:
            assert step.point_a.dtype == np.float64 and step.point_a.shape == (step.nPoint,)
            assert step.item_node.shape == (step.nItem,)
            expected = {2: (1, 0), 3: (step.nItem, 0)}.get(step.kind, (step.nItem, step.nItem))
            assert step.item_val1.shape == (expected[0],) and step.item_val6.shape == (expected[1],)


def dump(path):
    done = subprocess.run([BINP, "dump", str(path)], capture_output=True, check=True)
    return json.loads(done.stdout)


def same_values(name, ours, theirs, dtype):
    expected = np.array(theirs, dtype=dtype)
    if expected.size == 0:
        assert np.asarray(ours).size == 0, name
        return
    assert np.array_equal(np.asarray(ours), expected.reshape(np.shape(ours))), name


def compare(obj, layout, members, where):
    for name, field in layout.items():
        key = "tables" if name == "truss_tables" else name
        if key not in members or members[key] is None:
            continue
        value = members[key]
        if field.kind == "records":
            records = getattr(obj, name)
            assert len(records) == len(value), where + name
            for i, (record, theirs) in enumerate(zip(records, value)):
                compare(record, type(record)._layout, theirs, f"{where}{name}[{i}].")
        elif field.kind == "magic":
            assert obj.magic == value.encode("latin-1")
        elif field.kind in ("scalar", "count"):
            assert getattr(obj, name) == field.dtype.type(value), where + name
        else:
            same_values(where + name, getattr(obj, name), value, field.dtype)


@needs_binp
def test_every_value_matches_binp_dump(model_path):
    """The values agree with the companion tool's JSON dump, field by field."""
    for path in all_paths(model_path):
        m = binp.load(path)
        for block, members in dump(path).items():
            if isinstance(members, dict):
                compare(m, binp.Model._layout, members, "")


def test_arrays_view_the_mapped_file(model_path):
    for path in all_paths(model_path):
        m = binp.load(path)
        assert m.mapped
        for name, a in arrays_of(m):
            assert not a.flags.owndata, name
            assert not a.flags.writeable, name
            assert type(a.base).__name__ == "MappedModel", name
            with pytest.raises(ValueError):
                a[...] = 0


def test_unaligned_reals_are_read_as_unaligned_views(model_path):
    """Real64 arrays at offsets that are not multiples of 8: numpy reads them
    unaligned; the values are those of the dump."""
    unaligned = 0
    for path in all_paths(model_path):
        m = binp.load(path)
        for step in m.load_steps:
            for a in (step.point_a, step.point_b):
                if a.size and a.ctypes.data % 8 != 0:
                    unaligned += 1
                    assert not a.flags.aligned
        for table in m.truss_tables:
            if table.table_points.size and table.table_points.ctypes.data % 8 != 0:
                unaligned += 1
                assert not table.table_points.flags.aligned
    assert unaligned > 0  # the fixtures have some; their values are checked against the dump above


def test_mapping_lives_as_long_as_an_array(tmp_path, model_path):
    path = tmp_path / "m.binp"
    shutil.copy(model_path("sample_v2"), path)
    expected = binp.load(path).load_steps[2].item_node.copy()
    xyz_expected = binp.load(path).node_xyz.copy()
    m = binp.load(path)
    xyz, items = m.node_xyz, m.load_steps[2].item_node
    del m
    gc.collect()
    os.unlink(path)
    assert np.array_equal(xyz, xyz_expected) and np.array_equal(items, expected)


def test_kind_two_step_holds_one_pressure(model_path):
    m = binp.load(model_path("sample_v2"))
    step = m.load_steps[2]
    assert step.kind == 2 and step.nItem == 4
    assert step.item_val1.tolist() == [4.5]
    assert step.item_val2.shape == (0,)


def test_negative_counts_read_as_absent_blocks(model_path):
    m = binp.load(model_path("negative_counts"))
    assert (m.nShell, m.nGap, m.nGap6, m.nKukan, m.nTrussTable) == (-2, -1, -7, -4, 3)
    assert m.shell_nodes.shape == (0, 3) and m.gap_vec.shape == (0, 3) and m.gap6_nodes.shape == (0, 6)
    assert m.kukan_value.shape == (0,) and m.truss_tables == []
    assert m.magic == b"EXE100x\x7f"


def test_loading_a_large_model_takes_far_less_memory_than_its_file(model_path):
    path = model_path("box_v2_30")
    size_kib = os.path.getsize(path) // 1024
    binp.load(path)  # the module's first use
    gc.collect()
    before = anonymous_kib()
    m = binp.load(path)
    grown = anonymous_kib() - before
    assert m.nSolid == 6 * 30 ** 3 and m.file_mapped
    assert grown < size_kib / 20, (grown, size_kib)


def test_trailing_bytes_are_kept(tmp_path, model_path):
    path = tmp_path / "tail.binp"
    original = read_bytes(model_path("sample_v1")) + b"\x01tail"
    path.write_bytes(original)
    m = binp.load(path)
    assert m.trailing_bytes.tobytes() == b"\x01tail"
    assert m.to_bytes() == original


def test_a_file_cut_while_mapped_reads_zeros_and_says_so(tmp_path, model_path):
    path = tmp_path / "cut.binp"
    shutil.copy(model_path("box_v2_30"), path)
    m = binp.load(path)
    assert m.intact
    with open(path, "r+b") as f:
        f.truncate(4096)
    assert float(np.abs(m.solid_prop12).sum()) == 0.0  # the pages past the end read as zeros
    assert not m.intact


def test_a_file_changed_without_losing_a_page_is_not_intact(tmp_path, model_path):
    """A cut inside the last page (no SIGBUS tells) and a rewrite in place with
    the same size and other values (as an exporter writes the file again) both
    leave the loaded model no longer intact, and it is not saved."""
    original = read_bytes(model_path("sample_v2"))
    for name, change in (("cut in the last page", lambda f: f.truncate(len(original) - 100)),
                         ("rewritten in place", lambda f: f.write(original[:100] + b"\x01" + original[101:]))):
        path = tmp_path / "changed.binp"
        path.write_bytes(original)
        os.utime(path, (1e9, 1e9))  # last changed long ago, not within the file system's clock tick
        m = binp.load(path)
        assert m.intact, name
        with open(path, "r+b") as f:
            change(f)
        assert not m.intact, name
        with pytest.raises(binp.ModelFileError, match="changed or cut"):
            m.save(tmp_path / "copy.binp")


def test_warnings_are_those_of_binp_check(tmp_path, model_path):
    m = binp.Model(solver_type=0, node_xyz=np.zeros((3, 3)), solid_nodes=[[0, 1, 2, 7]], nRubb=2)
    path = tmp_path / "w.binp"
    m.save(path)
    loaded = binp.load(path)
    assert loaded.warnings == binp.check(path).warnings
    # nRubb, the node index, no KUKAN card, control values all zero.
    assert len(loaded.warnings) == 4


def many_empty_steps(count):
    """The bytes of the smallest file with `count` load steps of no points and
    no items (12 bytes each)."""
    smallest = binp.Model().to_bytes()
    at = 264  # nLoadStep: after the header, the control block, nTrussTable, reserved_real and nKukan
    assert smallest[at:at + 4] == b"\0\0\0\0" and len(smallest) == 280
    return smallest[:at] + count.to_bytes(4, "little") + bytes(12 * count) + smallest[at + 4:]


def test_records_are_made_as_they_are_used(tmp_path):
    path = tmp_path / "steps.binp"
    original = many_empty_steps(200_000)
    path.write_bytes(original)
    before = anonymous_kib()
    m = binp.load(path)
    steps = m.load_steps
    assert len(steps) == 200_000 and m.nLoadStep == 200_000
    assert steps[150_000].kind == 0 and steps[-1].nItem == 0
    assert len(steps.made()) == 2
    # Saved again straight from the file: no record made for it, the same bytes.
    m.save(tmp_path / "again.binp")
    assert read_bytes(tmp_path / "again.binp") == original
    assert len(steps.made()) == 2
    # (It was 774 MB when every record was made at the load.)
    assert anonymous_kib() - before < 64 * 1024


def test_a_list_of_file_records_behaves_as_a_list(tmp_path, model_path):
    path = model_path("sample_v2")

    def edit(steps):
        steps.insert(1, binp.LoadStep.pressure([0, 1, 2], 2.0))
        del steps[3]
        steps[0] = dict(kind=1, item_node=[5], item_val1=[1], item_val2=[2], item_val3=[3], item_val4=[0],
                        item_val5=[0], item_val6=[0])
        steps.append(binp.LoadStep.force([7], [[1, 2, 3, 4, 5, 6]]))
        steps[-2:-1] = []
        return steps

    lazy = binp.load(path)
    edit(lazy.load_steps)
    assert len(lazy.load_steps.made()) == 3
    lazy.save(tmp_path / "lazy.binp")
    eager = binp.load(path)
    eager.load_steps = edit(list(eager.load_steps))
    eager.save(tmp_path / "eager.binp")
    assert read_bytes(tmp_path / "lazy.binp") == read_bytes(tmp_path / "eager.binp")
    assert [s.kind for s in binp.load(tmp_path / "lazy.binp").load_steps] == [1, 2, 1, 0]
    with pytest.raises(TypeError, match="load_steps: expected LoadStep records"):
        lazy.load_steps.append(binp.Link())
    with pytest.raises(IndexError):
        lazy.load_steps[4]


def test_a_model_whose_file_was_cut_is_not_saved(tmp_path, model_path):
    path = tmp_path / "cut.binp"
    shutil.copy(model_path("box_v2_30"), path)
    m = binp.load(path)
    reused = binp.Model(solver_type=1, node_xyz=m.node_xyz)  # an array that views the file
    with open(path, "r+b") as f:
        f.truncate(4096)
    assert float(np.abs(m.solid_prop12).sum()) == 0.0  # read as zeros past the new end
    assert not m.intact
    for save in (lambda: m.save(tmp_path / "copy.binp"), m.to_bytes, lambda: reused.save(tmp_path / "copy.binp")):
        with pytest.raises(binp.ModelFileError, match="changed or cut since it was loaded") as error:
            save()
        assert error.value.path == str(path)
        assert not (tmp_path / "copy.binp").exists()
    with pytest.raises(binp.ModelFileError, match="changed or cut"):
        m.load_steps[0]  # a record read from the cut file


def test_a_stream_that_is_no_model_fails_at_its_first_bytes():
    with pytest.raises(binp.ModelFileError) as error:
        binp.load("/dev/zero")
    assert (error.value.offset, error.value.field, error.value.reason) == (0, "magic", "bad magic")


def test_save_into_standard_output_a_pipe_or_a_file(tmp_path, model_path):
    import sys
    path = model_path("sample_v2")
    script = f"import binp; binp.load({path!r}).save('/dev/stdout')"
    piped = subprocess.run([sys.executable, "-c", script], capture_output=True, env=dict(os.environ))
    assert piped.returncode == 0, piped.stderr
    assert piped.stdout == read_bytes(path)
    with open(tmp_path / "out.binp", "wb") as out:
        to_file = subprocess.run([sys.executable, "-c", script], stdout=out, stderr=subprocess.PIPE,
                                 env=dict(os.environ))
    assert to_file.returncode == 0, to_file.stderr
    assert read_bytes(tmp_path / "out.binp") == read_bytes(path)


def test_imports_with_docstrings_stripped():
    """python3 -OO strips docstrings; the package's help texts are added to
    them at import and must not need them."""
    done = subprocess.run([sys.executable, "-OO", "-c", "import binp; print(binp.Model.__doc__ is not None)"],
                          capture_output=True, env=dict(os.environ))
    assert done.returncode == 0, done.stderr.decode()
