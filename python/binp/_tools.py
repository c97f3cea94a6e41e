"""binp's commands in process: check, the mesh findings, the surface the V2
conversion finds, and mkdeck's conversion itself."""

from __future__ import annotations

import operator
import os
import stat
from typing import Any, NamedTuple, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _binp
from ._model import LoadStep, Model, PathArg, _exported, _path
from ._schema import _INT32

Int32Array = npt.NDArray[np.int32]


@_exported
class MeshQuality:
    """The mesh findings of binp check, as data.

    Each is a Finding (count, first): how many, and the first few by their
    1-based numbers (solids and shells in file order, nodes as the deck
    numbers them). With a positive volume the right-hand normal of a boundary
    triangle (and so of a PRESS face) points into its solid.

    Attributes
    ----------
    inverted_solids : Finding
        Negative volume in the deck's node order a, b, c, d:
        (b - a) x (c - a) . (d - a) < 0.
    degenerate_solids : Finding
        A repeated node, or zero volume (to twelve digits).
    degenerate_shells : Finding
        A repeated node.
    unused_nodes : Finding
        Nodes that no element uses.
    """

    class Finding(NamedTuple):
        """How many (count), and the first few by their 1-based numbers."""

        count: int  # type: ignore[assignment]  # the field, not tuple.count
        first: list[int]

    names = ("inverted_solids", "degenerate_solids", "degenerate_shells", "unused_nodes")
    inverted_solids: Finding
    degenerate_solids: Finding
    degenerate_shells: Finding
    unused_nodes: Finding

    def __init__(self, findings: dict[str, Any]) -> None:
        for name in self.names:
            count, first = findings[name]
            setattr(self, name, self.Finding(int(count), list(first)))

    @property
    def clean(self) -> bool:
        """True when nothing was found."""
        return all(getattr(self, name).count == 0 for name in self.names)

    def __repr__(self) -> str:
        found = ", ".join(f"{n}={getattr(self, n).count}" for n in self.names)
        return f"MeshQuality({found})"


MeshQuality.Finding.__module__ = "binp"


@_exported
def mesh_quality(model: Model) -> MeshQuality:
    """The mesh findings of a model, loaded or built in memory.

    Parameters
    ----------
    model : Model

    Returns
    -------
    MeshQuality

    Raises
    ------
    ModelFileError
        A loaded model whose file changed or was cut since it was loaded.
    ValueError, TypeError
        A model whose fields do not fit together (a count that disagrees with
        what it sizes).
    """
    return MeshQuality(_binp.mesh_quality(model._fields()))


@_exported
class CheckResult:
    """What `binp check PATH` says.

    Attributes
    ----------
    status : int
        0 valid, 1 valid with warnings, 2 invalid.
    text : str
        Its standard output.
    error_text : str
        Its standard error.
    lines : list of str
        The lines of `text`.
    warnings : list of str
        The warnings among them, without their "warning: ".
    mesh : MeshQuality or None
        The mesh findings of a file that converts; None for a file mkdeck
        rejects.
    """

    def __init__(self, status: int, text: str, error_text: str, mesh: Optional[dict[str, Any]] = None) -> None:
        self.status = status
        self.text = text
        self.error_text = error_text
        self.lines = text.splitlines()
        self.warnings = [line[len("warning: "):] for line in self.lines if line.startswith("warning: ")]
        self.mesh = None if mesh is None else MeshQuality(mesh)

    @property
    def valid(self) -> bool:
        """True for status 0 and 1."""
        return self.status in (0, 1)

    def __repr__(self) -> str:
        return f"CheckResult(status={self.status}, text={self.text!r})"


@_exported
def check(path: PathArg) -> CheckResult:
    """The verdict and messages of `binp check PATH`.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The model file.

    Returns
    -------
    CheckResult
        Also for a file that cannot be opened or that mkdeck rejects (status
        2, the reason in its text).

    Raises
    ------
    ValueError
        `path` holds a NUL character.
    """
    status, text, error_text, mesh = _binp.check(_path(path))
    return CheckResult(status, text, error_text, mesh)


def _solid_nodes_of(model: Model) -> Int32Array:
    return np.ascontiguousarray(model.solid_nodes, dtype=_INT32).reshape(-1, 4)


@_exported
def surface(model: Model) -> tuple[Int32Array, Int32Array]:
    """The boundary triangles of the model's solids, as the V2 conversion
    finds them for its pressure loads.

    Parameters
    ----------
    model : Model

    Returns
    -------
    owners : numpy.ndarray
        (nFace,) int32: the 0-based solid of each face.
    faces : numpy.ndarray
        (nFace, 3) int32: its nodes, in the order a,b,c / a,c,d / a,d,b /
        b,d,c of the solid's nodes a,b,c,d.

    Raises
    ------
    MemoryError
        Storage for the faces could not be obtained.
    """
    return _binp.surface(int(model.nNodes), _solid_nodes_of(model))


@_exported
def pressure_faces(model: Model, step: Union[LoadStep, int]) -> npt.NDArray[np.int32]:
    """The faces of surface(model) that a pressure step loads, as the V2
    conversion selects them: those whose three nodes are all among the step's
    item_node.

    Parameters
    ----------
    model : Model
    step : LoadStep or int
        The step, or its index in model.load_steps.

    Returns
    -------
    numpy.ndarray
        (n,) int32: positions into the arrays surface(model) returns.

    Raises
    ------
    IndexError
        An index outside model.load_steps.
    """
    record = step if isinstance(step, LoadStep) else model.load_steps[step]
    _owners, faces = surface(model)
    return _binp.pressure_faces(np.ascontiguousarray(record.item_node, dtype=_INT32), faces)


@_exported
def convert(model_path: PathArg, deck_path: PathArg, log_path: Optional[PathArg] = None,
            threads: int = 0) -> tuple[int, str]:
    """Runs mkdeck in this process: `mkdeck MODEL DECK` or, with log_path,
    `mkdeck MODEL DECK LOG`.

    As on the command line, a log name of two or more characters (bytes, as
    the system sees it) is the log file, and its text is returned; otherwise
    the messages that would go to standard error are collected for the call
    and returned. They are returned as well when the log file is another
    run's (that run holds it; it is left alone), and when the log file could
    not be written: then, for a failed run, one line says what failed and why
    the log could not be written. The call lets go of the GIL, so conversions
    in several Python threads run side by side.

    Parameters
    ----------
    model_path, deck_path : str, bytes or os.PathLike
        The model file read and the deck written.
    log_path : str, bytes or os.PathLike, optional
        The run log.
    threads : int
        The run's threads, 0 to 2**31 - 1 (0: as MKDECK_THREADS, or the CPUs
        this process may use; above 16, 16).

    Returns
    -------
    status : int
        0 after a complete deck, -1 otherwise.
    log : str
        The run's messages.

    Raises
    ------
    TypeError
        `threads` of another type than int (bool and float too).
    ValueError
        `threads` outside its range; a path holding a NUL character (before
        anything is opened).
    KeyboardInterrupt
        A signal (Ctrl-C) stops the conversion within half a second and its
        exception is raised; the deck is left without its END card, as a
        killed run leaves it.
    """
    args = [_path(model_path), _path(deck_path)]
    if log_path is not None:
        args.append(_path(log_path))
    if isinstance(threads, bool):
        raise TypeError("threads must be an int, not bool")
    try:
        count = operator.index(threads)
    except TypeError:
        raise TypeError(f"threads must be an int, not {type(threads).__name__}") from None
    if not 0 <= count <= 2**31 - 1:
        raise ValueError(f"threads: {count} is outside 0 to 2**31 - 1")
    status, captured, into_file = _binp.convert(args, count)
    log = captured.decode("utf-8", "replace")
    if into_file:
        # The log file read back: a regular file; a device or a pipe
        # (/dev/null, /dev/zero) holds no text to read.
        log = ""
        try:
            if stat.S_ISREG(os.stat(args[2]).st_mode):
                with open(args[2], "rb") as f:
                    log = f.read().decode("utf-8", "replace")
        except OSError:
            pass
    return status, log
