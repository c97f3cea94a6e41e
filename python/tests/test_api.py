"""The package as its callers and their type checkers see it: its types (the
package and the examples pass mypy --strict; a caller's script is checked
against them; the stubs agree with the modules they describe), its help (numpy
style sections) and its keywords."""

import os
import pydoc
import re
import subprocess
import sys
import textwrap
import traceback

import pytest

import binp
from conftest import SOURCE_DIR

MYPY = "/usr/bin/mypy"
CONFIG = os.path.join(SOURCE_DIR, "python", "mypy.ini")
PACKAGE = os.path.dirname(binp.__file__)


@pytest.fixture(scope="module")
def mypy_cache(tmp_path_factory):
    if not os.access(MYPY, os.X_OK):
        pytest.fail(f"{MYPY} is missing: bash tools/ensure_deps.sh python installs Debian's mypy")
    return tmp_path_factory.mktemp("mypy_cache")


def mypy(cache, *args, cwd=None, env=None):
    done = subprocess.run([MYPY, "--cache-dir", str(cache), *args], capture_output=True, text=True, cwd=cwd,
                          env=env)
    return done.returncode, done.stdout + done.stderr


def test_the_package_and_the_examples_pass_mypy_strict(mypy_cache):
    # The package as it is laid out for use: the compiled module beside its
    # stub, the marker py.typed with them.
    for name in ("py.typed", "_binp.pyi", "_codes.pyi"):
        assert os.path.isfile(os.path.join(PACKAGE, name)), name
    examples = os.path.join(SOURCE_DIR, "examples", "python")
    scripts = sorted(os.path.join(examples, n) for n in os.listdir(examples) if n.endswith(".py"))
    assert scripts
    status, text = mypy(mypy_cache, "--strict", "--config-file", CONFIG, PACKAGE, *scripts,
                        cwd=os.path.dirname(PACKAGE))
    assert status == 0, text
    assert "Success: no issues found" in text


# A caller's script, checked as the package is found on the path (PEP 561:
# its py.typed): uses that the types allow, and misuses each of which mypy
# tells by its error code.
CALLER_GOOD = """\
    import numpy as np

    import binp

    model = binp.load("EXEC.BINP")
    step = binp.LoadStep.pressure(np.arange(3), 1.5)
    model.load_steps = [step]
    kind: binp.LoadStepKind = binp.LoadStepKind.PRESSURE
    dialect: int = binp.Dialect.V2
    status, log = binp.convert("EXEC.BINP", "EXEC.INP", threads=2)
    result = binp.check("EXEC.BINP")
    inverted: int = result.mesh.inverted_solids.count if result.mesh is not None else 0
    owners, faces = binp.surface(model)
    differ: bool = binp.diff("a.inp", "b.inp", limit=3).differ or binp.diff("a.inp", "b.inp", max=3).differ
    mesh = binp.to_meshio(binp.read_deck("EXEC.INP"))
    made = binp.from_meshio(mesh, "V2", pressure={"top": 1.5})
    report = made.report
"""
CALLER_BAD = [
    ("binp.load(3)", "arg-type"),
    ("binp.convert('a', 'b', threads='2')", "arg-type"),
    ("binp.diff('a', 'b', limit='3')", "arg-type"),
    ("text: str = binp.check('a').status", "assignment"),
    ("binp.LoadStepKind.PRESSED", "attr-defined"),
    ("binp.from_meshio(None, 'V2', n_rubber='1')", "arg-type"),
    ("binp.Model().save(None)", "arg-type"),
]


def test_a_callers_script_is_checked_against_the_packages_types(mypy_cache, tmp_path):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(PACKAGE))
    good = tmp_path / "good.py"
    good.write_text(textwrap.dedent(CALLER_GOOD))
    status, text = mypy(mypy_cache, "--strict", str(good), cwd=tmp_path, env=env)
    assert status == 0, text
    bad = tmp_path / "bad.py"
    bad.write_text("import binp\n" + "".join(line + "\n" for line, _ in CALLER_BAD))
    status, text = mypy(mypy_cache, "--strict", str(bad), cwd=tmp_path, env=env)
    assert status == 1, text
    for number, (line, code) in enumerate(CALLER_BAD, start=2):
        assert re.search(rf"^bad\.py:{number}: error: .*\[{code}\]$", text, re.M), (line, text)
    assert len(re.findall(r"^bad\.py:\d+: error:", text, re.M)) == len(CALLER_BAD), text


def test_the_stubs_agree_with_the_modules_they_describe(tmp_path):
    # stubtest imports the modules and compares every name (and the enums'
    # members) with the stubs. The compiled module's class is pybind11's:
    # its metaclass, and an __init__ that refuses every call (it has no
    # constructor), are pybind11's own.
    allowlist = tmp_path / "allowlist"
    allowlist.write_text("binp._binp.MappedModel\nbinp._binp.MappedModel.__init__\n")
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "binp._binp", "binp._codes",
                           "--mypy-config-file", CONFIG, "--allowlist", str(allowlist)],
                          capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


# What help() shows of each public function and method: the numpy style
# sections it must have.
SECTIONS = [
    (binp.from_meshio, ("Parameters", "Returns", "Raises", "Warns")),
    (binp.from_gmsh, ("Parameters", "Returns", "Raises", "Warns")),
    (binp.to_meshio, ("Parameters", "Returns", "Raises")),
    (binp.load, ("Parameters", "Returns", "Raises")),
    (binp.Model.save, ("Parameters", "Raises")),
    (binp.Model.to_bytes, ("Returns", "Raises")),
    (binp.Model.update_counts, ("Raises",)),
    (binp.check, ("Parameters", "Returns", "Raises")),
    (binp.mesh_quality, ("Parameters", "Returns", "Raises")),
    (binp.surface, ("Parameters", "Returns", "Raises")),
    (binp.pressure_faces, ("Parameters", "Returns", "Raises")),
    (binp.convert, ("Parameters", "Returns", "Raises")),
    (binp.read_deck, ("Parameters", "Returns", "Raises", "Warns")),
    (binp.diff, ("Parameters", "Returns", "Raises", "Warns")),
    (binp.unfit, ("Parameters", "Returns")),
    (binp.LoadStep.pressure, ("Parameters", "Returns")),
    (binp.LoadStep.force, ("Parameters", "Returns", "Raises")),
    (binp.Model, ("Parameters", "Raises")),
    (binp.LoadStep, ("Parameters", "Raises")),
    (binp.ModelFileError, ("Attributes",)),
    (binp.DeckError, ("Attributes",)),
    (binp.CheckResult, ("Attributes",)),
    (binp.MeshQuality, ("Attributes",)),
    (binp.DiffResult, ("Attributes",)),
    (binp.ImportReport, ("Attributes",)),
]


@pytest.mark.parametrize("thing, sections", SECTIONS, ids=[t.__qualname__ for t, _ in SECTIONS])
def test_help_shows_numpy_style_sections(thing, sections):
    shown = pydoc.render_doc(thing, renderer=pydoc.plaintext)
    for section in sections:
        # A section's name underlined by as many dashes.
        assert re.search(rf"^[ |]*{section}\n[ |]*-{{{len(section)}}}$", shown, re.M), (section, shown)


def test_names_defined_in_the_packages_modules_show_as_binps():
    # As when __init__.py held them: in reprs and tracebacks.
    with pytest.raises(binp.ModelFileError) as caught:
        binp.load("/dev/zero")
    assert traceback.format_exception_only(caught.value)[0].startswith("binp.ModelFileError: /dev/zero")
    assert repr(binp.Model) == "<class 'binp.Model'>"
    assert repr(binp.MeshQuality.Finding(3, [1, 2, 3])) == "Finding(count=3, first=[1, 2, 3])"
    assert binp.MeshQuality.Finding(3, [1, 2, 3]).count == 3


@pytest.fixture(scope="module")
def decks(tmp_path_factory, model_path):
    """Two decks whose nodes differ in three places."""
    folder = tmp_path_factory.mktemp("decks")
    a = binp.load(model_path("sample_v2"))
    b = binp.load(model_path("sample_v2"))
    xyz = b.node_xyz.copy()
    xyz[[2, 4, 6], 2] += 0.5
    b.node_xyz = xyz
    paths = []
    for name, model in (("a", a), ("b", b)):
        model.save(folder / f"{name}.binp")
        status, log = binp.convert(folder / f"{name}.binp", folder / f"{name}.inp")
        assert status == 0, log
        paths.append(folder / f"{name}.inp")
    return paths


@pytest.mark.parametrize("keywords, listed", [
    ({}, 3),
    ({"limit": 1}, 1),
    ({"max": 1}, 1),  # the old spelling, kept for old callers
    ({"limit": 0}, 0),
    ({"max": 2}, 2),
])
def test_diff_lists_as_many_differences_as_asked(decks, keywords, listed):
    nodes = binp.diff(*decks, **keywords).family("nodes")
    assert nodes["changed"] == 3 and len(nodes["differences"]) == listed


def test_diff_positional_limit_and_refused_keywords(decks):
    assert len(binp.diff(*decks, 0.0, 0.0, 2).family("nodes")["differences"]) == 2
    with pytest.raises(TypeError, match="both limit and max"):
        binp.diff(*decks, limit=1, max=1)
    with pytest.raises(TypeError, match="unexpected keyword argument 'maximum'"):
        binp.diff(*decks, maximum=1)


def test_help_of_diff_tells_the_old_spelling():
    assert "max: limit's old name, kept for old callers" in " ".join(binp.diff.__doc__.split())


def test_import_and_help_under_python_OO():
    # Docstrings stripped: the package's own help texts remain.
    script = ("import binp, pydoc; pydoc.render_doc(binp.Model); pydoc.render_doc(binp.Deck); "
              "print(binp.diff.__doc__, 'Fields, in file order' in binp.Model.__doc__, "
              "binp.LoadStepKind.PRESSURE.name)")
    done = subprocess.run([sys.executable, "-OO", "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["None", "True", "PRESSURE"]

