"""Bad input: damaged files, hostile counts, wrong shapes and types, paths
that cannot be opened or written, outputs that are inputs. Each gives its
exception, none crashes the interpreter, none takes memory out of proportion
to the file."""

import errno
import os
import shutil
import struct
import subprocess
import sys

import numpy as np
import pytest

import binp
from conftest import anonymous_kib, binp_check_output, needs_binp, read_bytes


def patched(data, offset, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


def damaged_files(sample_v2, sample_v1):
    big = 2 ** 31 - 1
    # The control block starts after the element block; the step block's
    # offsets are found from the file's own load diagnostics.
    return {
        "empty": b"",
        "short magic": sample_v2[:5],
        "bad magic": b"EXE200" + sample_v2[6:],
        "no solver_type": sample_v2[:10],
        "cut in the header": sample_v2[:30],
        "cut in node_xyz": sample_v2[:60],
        "cut in the body block": sample_v1[:len(sample_v1) - 1],
        "solver_type 2": patched(sample_v2, 8, "<i", 2),
        "solver_type -1": patched(sample_v2, 8, "<i", -1),
        "nNodes huge": patched(sample_v2, 12, "<i", big),
        "nNodes negative": patched(sample_v2, 12, "<i", -5),
        "nSolid huge": patched(sample_v2, 16, "<i", big),
        "nSolid negative": patched(sample_v2, 16, "<i", -1),
        "nShell huge": patched(sample_v2, 24, "<i", big),
        "nGap6 huge": patched(sample_v2, 32, "<i", big),
        "nTruss huge": patched(sample_v2, 36, "<i", big),
        "nothing but a header of huge counts": struct.pack("<8s8i", b"EXE100\0\0", 1, *([big] * 7)),
    }


@pytest.fixture(scope="module")
def bad_files(tmp_path_factory, model_path):
    folder = tmp_path_factory.mktemp("bad")
    files = damaged_files(read_bytes(model_path("sample_v2")), read_bytes(model_path("sample_v1")))
    paths = {}
    for i, (name, data) in enumerate(files.items()):
        path = folder / f"bad{i}.binp"
        path.write_bytes(data)
        paths[name] = path
    return paths


def check_line(path):
    """The diagnosis binp check gives for an invalid file: its first line (the
    lines after it quote the messages mkdeck logs for the file)."""
    status, out = binp_check_output(path)
    assert status == 2, out
    line, *mkdeck_lines = out.splitlines()
    assert all(line.startswith('mkdeck: "') for line in mkdeck_lines), out
    return line


@needs_binp
def test_damaged_files_raise_the_diagnosis_of_binp_check(bad_files):
    for name, path in bad_files.items():
        before = anonymous_kib()
        with pytest.raises(binp.ModelFileError) as caught:
            binp.load(path)
        assert anonymous_kib() - before < 2048, name
        error = caught.value
        assert isinstance(error, ValueError)
        assert str(error) == check_line(path), name
        assert error.path == str(path)
        assert error.reason, name
        assert error.field, name


def test_the_loader_account_is_in_the_exception(bad_files):
    error = pytest.raises(binp.ModelFileError, binp.load, bad_files["nNodes negative"]).value
    assert (error.offset, error.field, error.reason) == (12, "nNodes", "negative count")
    error = pytest.raises(binp.ModelFileError, binp.load, bad_files["cut in node_xyz"]).value
    assert (error.offset, error.field, error.reason) == (40, "node_xyz", "cut short")


@needs_binp
def test_missing_file(tmp_path):
    """A file that cannot be opened is not a model file mkdeck rejects: it is
    the OSError of its kind, naming it; binp check gives its verdict."""
    path = tmp_path / "none.binp"
    error = pytest.raises(FileNotFoundError, binp.load, path).value
    assert (error.errno, error.filename) == (errno.ENOENT, str(path))
    assert check_line(path) == f"{path}: cannot open" and binp.check(path).status == 2


def test_files_that_cannot_be_opened_raise_the_oserror_of_their_kind(tmp_path):
    (tmp_path / "file").write_bytes(b"x")
    (tmp_path / "loop").symlink_to("loop")
    cases = [
        (tmp_path / "none.binp", FileNotFoundError, errno.ENOENT),
        (tmp_path / "file" / "x.binp", NotADirectoryError, errno.ENOTDIR),
        (tmp_path / ("n" * 256), OSError, errno.ENAMETOOLONG),
        (tmp_path / "loop", OSError, errno.ELOOP),
        (tmp_path, IsADirectoryError, errno.EISDIR),  # opens, but cannot be read
    ]
    if os.geteuid() != 0:  # root opens any file
        locked = tmp_path / "locked.binp"
        locked.write_bytes(b"")
        locked.chmod(0)
        cases.append((locked, PermissionError, errno.EACCES))
    for path, kind, number in cases:
        error = pytest.raises(kind, binp.load, path).value
        assert not isinstance(error, binp.ModelFileError)
        assert (error.errno, error.strerror, error.filename) == (number, os.strerror(number), str(path)), path


def test_a_nul_in_a_path_is_refused_before_anything_is_opened(tmp_path, model_path):
    """The name the system would see ends at the NUL: the file before it is
    never read or written."""
    m = binp.load(model_path("sample_v2"))
    shutil.copy(model_path("sample_v2"), tmp_path / "m.binp")
    calls = {"load": binp.load, "check": binp.check, "save": m.save}
    for name, call in calls.items():
        for path in (str(tmp_path / "m.binp") + "\0x", os.fsencode(tmp_path / "m.binp") + b"\0",
                     str(tmp_path / "new.binp") + "\0"):
            with pytest.raises(ValueError, match="a path cannot hold a NUL character") as caught:
                call(path)
            assert not isinstance(caught.value, binp.ModelFileError), name
    assert [p.name for p in tmp_path.iterdir()] == ["m.binp"]
    assert read_bytes(tmp_path / "m.binp") == read_bytes(model_path("sample_v2"))


def test_a_save_over_a_file_the_model_reads_is_refused(tmp_path, model_path):
    """A model whose arrays view another model's file may not replace that
    file, whatever name leads to it; the file stays as it was."""
    source = tmp_path / "source.binp"
    shutil.copy(model_path("box_v2_3"), source)
    os.link(source, tmp_path / "hard.binp")
    (tmp_path / "soft.binp").symlink_to("source.binp")
    loaded = binp.load(source)
    borrowed = binp.Model(solver_type=1, node_xyz=loaded.node_xyz, solid_nodes=loaded.solid_nodes)
    before = read_bytes(source)
    for name in ("source.binp", "hard.binp", "soft.binp"):
        with pytest.raises(ValueError) as caught:
            borrowed.save(tmp_path / name)
        assert str(caught.value) == f"the output {tmp_path / name} is the same file as the input {source}"
        assert not isinstance(caught.value, binp.ModelFileError)
    assert read_bytes(source) == before and loaded.intact
    assert sorted(p.name for p in tmp_path.iterdir()) == ["hard.binp", "soft.binp", "source.binp"]
    borrowed.save(tmp_path / "other.binp")  # any other file is written
    assert binp.load(tmp_path / "other.binp").nSolid == loaded.nSolid


@pytest.mark.parametrize("redirect", ["ab", "r+b"])
def test_a_model_is_not_written_into_its_own_file_through_standard_output(tmp_path, model_path, redirect):
    """Saved back over its own file a model replaces it whole (by rename); but
    standard output open on that file would write into it in place."""
    path = tmp_path / "m.binp"
    shutil.copy(model_path("sample_v2"), path)
    script = f"import binp; binp.load({str(path)!r}).save('/dev/stdout')"
    with open(path, redirect) as out:
        done = subprocess.run([sys.executable, "-c", script], stdout=out, stderr=subprocess.PIPE,
                              env=dict(os.environ))
    assert done.returncode == 1
    assert f"ValueError: the output /dev/stdout is the same file as the input {path}" in done.stderr.decode()
    assert read_bytes(path) == read_bytes(model_path("sample_v2"))


def test_write_errors_raise_the_oserror_of_their_kind(tmp_path, model_path):
    """A full disk, a name too long, the file-size limit (in a child process:
    Python ignores SIGXFSZ, so the write fails with EFBIG); a name of 250 or
    255 bytes is written (its temporary name is a short one)."""
    m = binp.load(model_path("sample_v2"))
    for path, number in (("/dev/full", errno.ENOSPC), (str(tmp_path / ("n" * 256)), errno.ENAMETOOLONG)):
        error = pytest.raises(OSError, m.save, path).value
        assert (error.errno, error.strerror, error.filename) == (number, os.strerror(number), path)
    limited = tmp_path / "limited.binp"
    script = ("import resource, binp; resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024)); "
              f"binp.load({model_path('box_v2_3')!r}).save({str(limited)!r})")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, env=dict(os.environ))
    assert done.returncode == 1
    assert f"OSError: [Errno {errno.EFBIG}] {os.strerror(errno.EFBIG)}: '{limited}'" in done.stderr.decode()
    assert list(tmp_path.iterdir()) == []
    for n in (250, 255):
        m.save(tmp_path / ("a" * n))
        assert read_bytes(tmp_path / ("a" * n)) == read_bytes(model_path("sample_v2"))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a" * 250, "a" * 255]


@needs_binp
def test_every_cut_of_a_file_is_rejected_as_binp_check_says(tmp_path, model_path):
    data = read_bytes(model_path("sample_v2"))
    path = tmp_path / "cut.binp"
    for length in range(len(data)):
        path.write_bytes(data[:length])
        with pytest.raises(binp.ModelFileError) as caught:
            binp.load(path)
        result = binp.check(path)
        assert result.status == 2 and result.lines[0] == str(caught.value), length
        if length % 151 == 0:
            assert str(caught.value) == check_line(path)


def test_every_byte_changed_either_loads_or_raises(tmp_path, model_path):
    data = read_bytes(model_path("sample_v1"))
    path = tmp_path / "changed.binp"
    for offset in range(len(data)):
        for value in (0xFF, 0x80):
            changed = bytearray(data)
            changed[offset] = value
            path.write_bytes(bytes(changed))
            try:
                m = binp.load(path)
            except binp.ModelFileError as error:
                assert binp.check(path).lines[0] == str(error)
                continue
            assert m.to_bytes() == bytes(changed)


@needs_binp
def test_hostile_counts_in_records(tmp_path, model_path):
    m = binp.load(model_path("sample_v2"))
    data = bytearray(m.to_bytes())
    # nItem of the first load step: find its value after the step's points.
    step = m.load_steps[0]
    offset = step.item_node.ctypes.data - m.node_xyz.ctypes.data + 40 - 4
    assert struct.unpack_from("<i", data, offset)[0] == step.nItem
    for value in (2 ** 31 - 1, -3):
        struct.pack_into("<i", data, offset, value)
        path = tmp_path / "record.binp"
        path.write_bytes(bytes(data))
        before = anonymous_kib()
        error = pytest.raises(binp.ModelFileError, binp.load, path).value
        assert anonymous_kib() - before < 2048
        assert error.field == "load step 1: item_node" or error.field == "load step 1: nItem"
        assert str(error) == check_line(path)


# Building: (what is given, exception, words the message holds).
BUILD_CASES = [
    (dict(node_xyz=np.zeros((5, 2))), ValueError, "node_xyz: expected shape (n, 3)"),
    (dict(node_xyz=[[0, 0, 0], [1, 1]]), ValueError, "node_xyz"),
    (dict(node_xyz=[["a", "b", "c"]]), TypeError, "node_xyz"),
    (dict(solid_nodes=np.zeros((2, 4), np.float32)), TypeError, "solid_nodes: expected integers"),
    (dict(solid_nodes=np.array([[0, 1, 2, 2 ** 40]])), ValueError, "solid_nodes: 1099511627776 is outside int32"),
    (dict(solid_nodes=np.zeros((2, 4), np.complex64)), TypeError, "solid_nodes"),
    (dict(solid_nodes=[0, 1, 2, 3]), ValueError, "solid_nodes: expected shape (n, 4)"),
    (dict(solid_code1=np.zeros((2, 2), np.int32)), ValueError, "solid_code1: expected shape (n,)"),
    (dict(cntrl_digits=[1, 2]), ValueError, "cntrl_digits: expected 3 values"),
    (dict(nNodes=2 ** 31), ValueError, "nNodes: 2147483648 is outside int32"),
    (dict(nRubb="2"), TypeError, "nRubb: expected an integer"),
    (dict(nRubb=1.5), TypeError, "nRubb"),
    (dict(cntrl_e="x"), TypeError, "cntrl_e: expected a real number"),
    (dict(magic=b"EXE200"), ValueError, "magic"),
    (dict(kukan_value=np.zeros(12)), ValueError, "kukan_value: at most 11 values"),
    (dict(load_steps=[1, 2]), TypeError, "load_steps: expected LoadStep records"),
    (dict(links=[binp.LoadStep()]), TypeError, "links: expected Link records"),
    (dict(node_xzy=np.zeros((1, 3))), TypeError, "node_xzy"),
    (dict(node_xyz=[[0, 0, 1e300]]), ValueError, "node_xyz: 1e+300 is outside float32"),
    (dict(cntrl_e3=-1e39), ValueError, "cntrl_e3: -1e+39 is outside float32"),
]


@pytest.mark.parametrize("given, error, words", BUILD_CASES)
def test_wrong_fields_are_refused_when_given(given, error, words):
    with pytest.raises(error) as caught:
        binp.Model(**given)
    assert words in str(caught.value)


# Saving: models whose fields do not agree with one another.
def save_cases():
    def model(**given):
        return lambda: binp.Model(**given)

    def pinned_nodes():
        m = binp.Model(node_xyz=np.zeros((4, 3)))
        m.nNodes = 5
        return m

    def step(**given):
        return lambda: binp.Model(load_steps=[binp.LoadStep(**given)])

    def appended_dict():
        m = binp.Model()
        m.links.append({"link_nodes": [0]})
        return m

    return [
        (appended_dict, TypeError, "links: expected Link records, got dict"),
        (model(node_xyz=np.zeros((4, 3)), nNodes=5), ValueError, "node_xyz: 4 rows, but nNodes is 5"),
        (pinned_nodes, ValueError, "node_xyz: 4 rows, but nNodes is 5"),
        (model(solid_nodes=np.zeros((2, 4), int), solid_code1=[1, 2, 3]), ValueError, "sized by nSolid"),
        (model(nNodes=-1), ValueError, "nNodes: count -1 is negative"),
        (model(solver_type=2), ValueError, "solver_type: 2 is neither 0 (V1) nor 1 (V2)"),
        (step(kind=4), ValueError, "load step 1: kind: load step kind 4 is above 3"),
        (step(kind=2, item_node=[1, 2], item_val1=[1.0], item_val2=[3.0, 4.0]), ValueError,
         "load step 1: item_val2: given, but the file holds no item_val2 here"),
        (step(kind=2, item_node=[1, 2], item_val1=[1.0, 2.0]), ValueError,
         "load step 1: item_val1: 2 values given, but the file holds 1"),
        (step(kind=0, item_node=[1], dir=[1, 2]), ValueError, "load step 1: dir: given, but the file holds no dir"),
        (model(nShell=-1, shell_code1=[3]), ValueError, None),
        (model(nKukan=3), ValueError, "kukan_value: 0 values given, but nKukan = 3 asks for 3"),
        (model(nTruss=0, truss_tables=[binp.TrussTable(table_points=[[0, 1]])]), ValueError,
         "truss_tables: given, but the file holds no truss_tables here"),
        (model(body_flag=0, nBody=2), ValueError, "nBody: given, but the file holds no nBody here"),
    ]


@pytest.mark.parametrize("make, error, words", save_cases())
def test_models_that_do_not_fit_are_not_saved(tmp_path, make, error, words):
    path = tmp_path / "never.binp"
    try:
        m = make()
    except error as caught:  # refused as soon as it was given
        assert words is None or words in str(caught)
        return
    with pytest.raises(error) as caught:
        m.save(path)
    assert words is None or words in str(caught.value), str(caught.value)
    assert not path.exists()
    assert list(tmp_path.iterdir()) == []


def test_a_model_the_loader_would_reject_is_not_written(tmp_path):
    """The saved bytes go through mkdeck's loader before they replace a file."""
    m = binp.Model(node_xyz=np.zeros((2, 3)), nTruss=1, truss_code=[1], truss_nodes=[[0, 1]], nTrussTable=-1)
    path = tmp_path / "keep.binp"
    path.write_bytes(b"old")
    for write in (lambda: m.save(path), m.to_bytes):
        error = pytest.raises(binp.ModelFileError, write).value
        assert (error.field, error.reason) == ("nTrussTable", "negative count")
    assert path.read_bytes() == b"old" and [p.name for p in tmp_path.iterdir()] == ["keep.binp"]


def test_save_to_a_device_and_to_a_missing_folder(tmp_path, model_path):
    m = binp.load(model_path("sample_v2"))
    m.save("/dev/null")
    with pytest.raises(FileNotFoundError):
        m.save(tmp_path / "no" / "such.binp")


@needs_binp
def test_files_the_conversion_refuses_raise_as_binp_check_says(tmp_path):
    """A file the loader takes but mkdeck refuses to convert: a V2 rubber count
    beyond the solids, a V2 load step of kind -1. The file can be written (its
    layout is sound) but not loaded."""
    rubber = binp.Model(solver_type=1, node_xyz=np.zeros((4, 3)), solid_nodes=[[0, 1, 2, 3]], nRubb=2)
    steps = binp.Model(solver_type=1, node_xyz=np.zeros((4, 3)), solid_nodes=[[0, 1, 2, 3]],
                       load_steps=[binp.LoadStep.force([0], [[1, 0, 0, 0, 0, 0]]),
                                   binp.LoadStep(kind=-1, item_node=[1])])
    for name, model, field in (("rubber", rubber, "nRubb"), ("steps", steps, "load step 2: kind")):
        path = tmp_path / f"{name}.binp"
        model.save(path)
        error = pytest.raises(binp.ModelFileError, binp.load, path).value
        assert str(error) == check_line(path), name
        assert "mkdeck fails" in str(error) and error.field == field, name
        value = int.from_bytes(path.read_bytes()[error.offset:error.offset + 4], "little", signed=True)
        assert value == (2 if name == "rubber" else -1), name
