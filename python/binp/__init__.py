"""binp: mkdeck model files from Python.

Reads and writes model files with mkdeck's own loader and writer, and reads
solver decks back (read_deck, diff):

    model = binp.load("EXEC.BINP")     # arrays view the mapped file (no copy)
    model.node_xyz                      # (nNodes, 3) float32, read-only
    model.load_steps[2].item_node       # records, made as they are used
    model.save("copy.BINP")             # the same bytes again
    binp.check("EXEC.BINP").mesh        # binp check's findings, the mesh's as data

    model = binp.Model(solver_type=binp.Dialect.V2, node_xyz=xyz, solid_nodes=tets)
    model.load_steps = [binp.LoadStep.pressure(top_nodes, 1.5)]
    model.save("EXEC.BINP")
    status, log = binp.convert("EXEC.BINP", "EXEC.INP")

Every field of the model file is an attribute under its name in the file
layout (header counts and control values as ints and floats, fixed groups of
control values and every array as numpy arrays shaped by their meaning, lists
of records as lists of LoadStep, Link, ElementGroup, TrussTable and Body). Node
and element references are 0-based, as in the file; the deck prints them plus
1.

Counts follow the arrays: a count is brought in step with the arrays and lists
it sizes when the model is saved (or update_counts() is called); a count set by
hand must agree with them. A field that is not given holds zeros (an array of
zeros of the size its count asks for). Arrays are taken as they are when they
already have the file's type and are contiguous, and converted otherwise:
integer fields take integer arrays whose values fit in int32, real fields take
any real or integer array (rounded to the file's precision).

A file that mkdeck rejects raises ModelFileError (a ValueError) with binp
check's diagnosis, and so does saving a loaded model whose file changed or was
cut since it was loaded; a field of the wrong shape or type raises ValueError
or TypeError naming it. A file that cannot be opened or written raises the
OSError of its kind (FileNotFoundError, PermissionError, ...) with its errno,
strerror and filename; a path holding a NUL character raises ValueError
before anything is opened.
"""

from __future__ import annotations

import sys

from . import _version

__version__ = _version.version


def _import_failed(error: ImportError) -> ImportError:
    """The ImportError of a module built for another interpreter, saying so."""
    here = ".".join(str(v) for v in sys.version_info[:2])
    return ImportError(
        f"binp was built for {_version.python} (Python {_version.python_version}, with Debian's numpy); "
        f"this is {sys.executable or 'an unknown interpreter'} (Python {here}): run it with {_version.python} "
        f"({type(error).__name__}: {error})")


try:
    import numpy  # noqa: F401 (its absence is told as the interpreter's)

    from . import _binp  # noqa: F401
    from ._codes import Dialect, ElementKind, LoadStepKind
except ImportError as _error:
    raise _import_failed(_error) from None

# The package's parts: _schema (the file layout from the C++ half, values
# converted to its fields' types), _model (Model, its records and load),
# _records (the records of a loaded file, made as they are used), _tools
# (check, mesh_quality, surface, pressure_faces, convert), _meshio, _gmsh and
# _mesh_import (meshes made into models and back), _deck (solver decks read
# back and compared).
from ._model import Body, ElementGroup, Link, LoadStep, Model, ModelFileError, TrussTable, load
from ._tools import CheckResult, MeshQuality, check, convert, mesh_quality, pressure_faces, surface
from ._mesh_import import ImportReport, LoadWarning, PressureReport
from ._meshio import from_meshio, to_meshio
from ._gmsh import from_gmsh
from ._deck import UNFIT_INT, Deck, DeckError, DeckWarning, DiffResult, diff, read_deck, unfit

__all__ = [
    "ModelFileError", "Model", "LoadStep", "Link", "ElementGroup", "TrussTable", "Body",
    "load", "check", "CheckResult", "MeshQuality", "mesh_quality", "surface", "pressure_faces", "convert",
    "to_meshio", "from_meshio", "from_gmsh", "LoadWarning", "ImportReport", "PressureReport", "__version__",
    "read_deck", "Deck", "DeckError", "DeckWarning", "diff", "DiffResult", "UNFIT_INT", "unfit",
    "LoadStepKind", "Dialect", "ElementKind",
]
