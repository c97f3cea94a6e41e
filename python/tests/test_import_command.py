"""`binp import`: a mesh file made into the model file the Python call with
the same options saves, from the build tree and from an installed prefix;
exit 0 written, 1 written with warnings, 2 refused."""

import os
import shutil
import subprocess
import warnings

import pytest

import gmsh
import meshio

import binp
from conftest import BINP, needs_binp, read_bytes

# Every test here runs the binp program.
pytestmark = needs_binp

BOX = """
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Physical Surface("two_faces") = {-1, 2};
Physical Surface(7) = {3};
Physical Volume("body") = {1};
Mesh.MeshSizeMax = 0.4;
"""

HEXES = """
Point(1) = {0, 0, 0}; Point(2) = {2, 0, 0}; Point(3) = {2, 1, 0}; Point(4) = {0, 1, 0};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4}; Plane Surface(1) = {1};
Transfinite Curve{1, 3} = 4; Transfinite Curve{2, 4} = 3; Transfinite Surface{1}; Recombine Surface{1};
out[] = Extrude {0, 0, 1} { Surface{1}; Layers{3}; Recombine; };
Physical Surface("bottom") = {1};
Physical Surface("top") = {out[0]};
Physical Volume("body") = {out[1]};
"""


def mesh(folder, name, text):
    geo, msh = folder / f"{name}.geo", folder / f"{name}.msh"
    geo.write_text(text)
    gmsh.initialize(["gmsh", "-v", "0"], readConfigFiles=False)
    try:
        gmsh.open(str(geo))
        gmsh.model.mesh.generate(3)
        gmsh.write(str(msh))
    finally:
        gmsh.finalize()
    return msh


@pytest.fixture(scope="module")
def meshes(tmp_path_factory):
    folder = tmp_path_factory.mktemp("meshes")
    return {"box": mesh(folder, "box", BOX), "hexes": mesh(folder, "hexes", HEXES)}


def run(binary, *args):
    done = subprocess.run([str(binary), "import", *map(str, args)], capture_output=True)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def saved(model, path):
    model.save(path)
    return read_bytes(path)


# (options, the Python call's keywords, exit status)
CASES = [
    (["--pressure", "two_faces=1.5", "--fix", "7", "--solid", "solid_prop01=2.1e5", "--solid", "solid_code1=1"],
     dict(pressure=[("two_faces", 1.5)], displacement=[(7, (0, 0, 0))],
          solid={"solid_prop01": 2.1e5, "solid_code1": 1}), 0),
    (["--dialect", "V1", "--displacement", "2:7=0,0,-0.1", "--fix", "two_faces", "--rubber", "3"],
     dict(dialect="V1", displacement=[((2, 7), (0, 0, -0.1)), ("two_faces", (0, 0, 0))], n_rubber=3), 0),
    (["--pressure", "body=2"], dict(pressure=[("body", 2)]), 1),
]


@pytest.mark.parametrize("options, keywords, status", CASES)
def test_the_same_bytes_as_the_python_call(meshes, tmp_path, options, keywords, status):
    out = tmp_path / "cli.binp"
    code, stdout, stderr = run(BINP, meshes["box"], out, *options)
    assert code == status, f"stdout: {stdout!r}\nstderr: {stderr!r}"
    assert stdout.startswith(f"wrote {out}: ")
    assert ("warning: pressure set 'body'" in stderr) == (status == 1)
    dialect = keywords.pop("dialect", "V2")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", binp.LoadWarning)
        expected = saved(binp.from_gmsh(meshes["box"], dialect, **keywords), tmp_path / "py.binp")
    assert read_bytes(out) == expected


def test_split_and_the_meshio_reader(meshes, tmp_path):
    out = tmp_path / "cli.binp"
    code, _, stderr = run(BINP, meshes["hexes"], out, "--split", "--pressure", "top=1", "--reader", "meshio")
    assert code == 0, stderr
    expected = binp.from_meshio(meshio.read(meshes["hexes"]), split=True, pressure={"top": 1})
    assert read_bytes(out) == saved(expected, tmp_path / "py.binp")
    vtu = tmp_path / "hexes.vtu"
    read = meshio.read(meshes["hexes"])
    meshio.write(vtu, meshio.Mesh(read.points, read.cells))
    code, _, stderr = run(BINP, vtu, out, "--split", "--all-shells")
    assert code == 0, stderr
    expected = binp.from_meshio(meshio.read(vtu), split=True, shells=True)
    assert read_bytes(out) == saved(expected, tmp_path / "py.binp") and expected.nShell > 0


@pytest.mark.parametrize("options, says", [
    (["--pressure", "nope=1"], "no set 'nope'"),
    (["--pressure", "two_faces"], "expected SET=VALUE"),
    (["--pressure", "two_faces=x"], "'x' is not a number"),
    (["--displacement", "7=1,2"], "expected 3 or 6 values"),
    (["--solid", "shell_param=1"], "expected solid_FIELD=VALUE"),
    (["--dialect", "V3"], "invalid choice"),
    (["--unknown"], "unrecognized arguments"),
])
def test_refused_with_a_reason(meshes, tmp_path, options, says):
    out = tmp_path / "cli.binp"
    code, stdout, stderr = run(BINP, meshes["box"], out, *options)
    assert (code, stdout) == (2, "") and says in stderr and not out.exists()


@pytest.mark.parametrize("name, text, says", [
    ("garbage.vtu", "garbage\n", "Couldn't read file"),  # meshio gives up with sys.exit(1)
    ("empty.vtu", '<?xml version="1.0"?><VTKFile type="UnstructuredGrid"></VTKFile>', "No UnstructuredGrid found"),
    ("garbage.stl", "x", "could not convert"),
])
def test_a_file_meshio_cannot_read_is_refused(tmp_path, name, text, says):
    mesh = tmp_path / name
    mesh.write_text(text)
    code, stdout, stderr = run(BINP, mesh, tmp_path / "cli.binp")
    assert (code, stdout) == (2, ""), stderr
    assert f"{mesh}: meshio cannot read it (" in stderr and says in stderr, stderr
    assert not (tmp_path / "cli.binp").exists()


@pytest.mark.parametrize("stdout, stderr, status", [
    ("closed", "pipe", 2), ("/dev/full", "pipe", 2), ("pipe", "closed", 0), ("pipe", "/dev/full", 0),
])
def test_output_that_cannot_be_written(meshes, tmp_path, stdout, stderr, status):
    """The model file is written in every case; a `wrote` line that cannot be
    written fails the command (as for every binp command), an unwritable
    standard error does not."""
    out = tmp_path / "cli.binp"
    closed = [fd for fd, how in ((1, stdout), (2, stderr)) if how == "closed"]
    streams = {name: subprocess.PIPE if how == "pipe" else None if how == "closed" else open(how, "w")
               for name, how in (("stdout", stdout), ("stderr", stderr))}
    try:
        done = subprocess.run([str(BINP), "import", str(meshes["box"]), str(out)], **streams,
                              preexec_fn=lambda: [os.close(fd) for fd in closed])
    finally:
        for stream in streams.values():
            if stream not in (subprocess.PIPE, None):
                stream.close()
    said = (done.stderr or b"").decode()
    assert done.returncode == status, said
    assert out.exists()
    if stderr == "pipe":
        assert said == ("binp import: cannot write to standard output\n" if status else ""), said
    if stdout == "pipe":
        assert done.stdout.decode().startswith(f"wrote {out}: ")


def test_volume_cells_need_split(meshes, tmp_path):
    code, _, stderr = run(BINP, meshes["hexes"], tmp_path / "cli.binp")
    assert code == 2 and "18 hexahedron" in stderr and "--split cuts" in stderr


def test_never_over_its_input(meshes, tmp_path):
    mesh_copy = tmp_path / "box.msh"
    shutil.copy(meshes["box"], mesh_copy)
    before = read_bytes(mesh_copy)
    link = tmp_path / "other-name.binp"
    os.link(mesh_copy, link)
    for out in (mesh_copy, link):
        code, _, stderr = run(BINP, mesh_copy, out)
        assert code == 2 and "is the input mesh" in stderr
    assert read_bytes(mesh_copy) == before


def test_from_an_installed_prefix(meshes, tmp_path):
    build = os.path.dirname(os.path.dirname(os.path.dirname(BINP)))  # build/tools/binp/binp
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True, capture_output=True)
    installed = prefix / "bin" / "binp"
    code, _, stderr = run(installed, meshes["box"], tmp_path / "installed.binp", "--pressure", "7=1")
    assert code == 0, stderr
    code, _, stderr = run(BINP, meshes["box"], tmp_path / "built.binp", "--pressure", "7=1")
    assert read_bytes(tmp_path / "installed.binp") == read_bytes(tmp_path / "built.binp")
    # Without the module beside it, it says so.
    shutil.rmtree(prefix / "lib")
    code, _, stderr = run(installed, meshes["box"], tmp_path / "none.binp")
    assert code == 2 and "the Python module binp is not beside this program" in stderr
