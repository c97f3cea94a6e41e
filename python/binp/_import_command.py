"""`binp import MESH OUT.BINP [options]`: a mesh file made into a model file.

binp runs this module with Debian's /usr/bin/python3; the model it writes is
the one `from_gmsh` (for a .msh file) or `from_meshio` (any other format meshio
reads) makes with the same options, saved by `Model.save`.

Exit status: 0 written; 1 written, with warnings (printed on standard error);
2 refused (the message names the set, the cell type or the option).
"""

from __future__ import annotations

import argparse
import os
import re
import sys
import warnings
from typing import Any, NoReturn, Optional, TextIO, Tuple, Union

EXIT_OK, EXIT_WARNINGS, EXIT_REFUSED = 0, 1, 2


class _Refused(Exception):
    pass


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise _Refused(message)


def _set_key(text: str, option: str) -> Union[str, int, Tuple[int, int]]:
    """A set as the command line names it: a name, a physical tag (digits) or
    DIM:TAG."""
    if not text:
        raise _Refused(f"{option}: a set name or tag is missing")
    if re.fullmatch(r"\d+", text):
        return int(text)
    match = re.fullmatch(r"(\d):(\d+)", text)
    if match:
        return int(match.group(1)), int(match.group(2))
    return text


def _number(text: str, option: str) -> Union[int, float]:
    try:
        return int(text) if re.fullmatch(r"[+-]?\d+", text.strip()) else float(text)
    except ValueError:
        raise _Refused(f"{option}: {text!r} is not a number") from None


def _assignment(text: str, option: str) -> Tuple[str, str]:
    """SET=VALUE (split at the last '=', so that a name may hold one)."""
    key, sep, value = text.rpartition("=")
    if not sep:
        raise _Refused(f"{option}: expected SET=VALUE, got {text!r}")
    return key, value


def parser() -> argparse.ArgumentParser:
    p = _Parser(prog="binp import", add_help=False)
    p.add_argument("mesh")
    p.add_argument("out")
    p.add_argument("--dialect", default="V2", choices=["V1", "V2"])
    p.add_argument("--pressure", action="append", default=[], metavar="SET=VALUE")
    p.add_argument("--displacement", action="append", default=[], metavar="SET=X,Y,Z[,RX,RY,RZ]")
    p.add_argument("--fix", action="append", default=[], metavar="SET")
    p.add_argument("--split", action="store_true")
    p.add_argument("--shells", action="append", default=[], metavar="SET")
    p.add_argument("--all-shells", action="store_true")
    p.add_argument("--solid", action="append", default=[], metavar="FIELD=VALUE")
    p.add_argument("--shell", action="append", default=[], metavar="FIELD=VALUE")
    p.add_argument("--rubber", type=int, default=0, metavar="N")
    p.add_argument("--reader", choices=["gmsh", "meshio"], default=None)
    return p


def keywords(options: argparse.Namespace) -> dict[str, Any]:
    """The keywords of from_gmsh / from_meshio that the options stand for."""
    pressure: list[Tuple[Any, Union[int, float]]] = []
    for text in options.pressure:
        key, value = _assignment(text, "--pressure")
        pressure.append((_set_key(key, "--pressure"), _number(value, "--pressure")))
    # --displacement and --fix in the order given.
    displacement: list[Tuple[Any, Tuple[float, ...]]] = []
    for option, text in options.held:
        if option == "--fix":
            displacement.append((_set_key(text, "--fix"), (0.0, 0.0, 0.0)))
            continue
        key, value = _assignment(text, "--displacement")
        values = tuple(_number(v, "--displacement") for v in value.split(","))
        if len(values) not in (3, 6):
            raise _Refused(f"--displacement {key}: expected 3 or 6 values, got {len(values)}")
        displacement.append((_set_key(key, "--displacement"), values))
    fields: dict[str, dict[str, Union[int, float]]] = {}
    for option, texts, prefix in (("--solid", options.solid, "solid_"), ("--shell", options.shell, "shell_")):
        given = {}
        for text in texts:
            name, sep, value = text.partition("=")
            if not sep or not name.startswith(prefix):
                raise _Refused(f"{option}: expected {prefix}FIELD=VALUE, got {text!r}")
            given[name] = _number(value, option)
        fields[option[2:]] = given
    shells = True if options.all_shells else [_set_key(s, "--shells") for s in options.shells] or False
    return dict(split=options.split, shells=shells, solid=fields["solid"], shell=fields["shell"],
                n_rubber=options.rubber, pressure=pressure, displacement=displacement)


def _held_in_order(argv: list[str]) -> list[Tuple[str, str]]:
    """(option, value) of every --displacement and --fix, in command-line order."""
    held, i = [], 0
    while i < len(argv):
        arg = argv[i]
        for option in ("--displacement", "--fix"):
            if arg == option and i + 1 < len(argv):
                held.append((option, argv[i + 1]))
                i += 1
            elif arg.startswith(option + "="):
                held.append((option, arg[len(option) + 1:]))
        i += 1
    return held


def _read_with_meshio(path: str) -> Any:
    """meshio.read, whose failures are refusals. When no reader takes the file,
    meshio prints what its readers said (on standard output), then why it
    gave up, and calls sys.exit(1), which would end the command with the
    status of "written, with warnings"; what it prints is the refusal's reason
    instead, and what it prints on a read that succeeds goes to standard
    error."""
    import contextlib
    import io
    import meshio

    said = io.StringIO()
    try:
        with contextlib.redirect_stdout(said), contextlib.redirect_stderr(said):
            mesh = meshio.read(path)
    except OSError:
        raise
    except (Exception, SystemExit) as error:  # meshio's ReadError, the formats' own errors, its exit
        lines = [line.strip().removeprefix("Error: ") for line in said.getvalue().splitlines()]
        if not isinstance(error, SystemExit):
            lines.append(str(error))
        reason = "; ".join(line for line in lines if line)
        raise _Refused(f"{path}: meshio cannot read it ({reason})") from None
    sys.stderr.write(said.getvalue())
    return mesh


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def main(argv: list[str]) -> int:
    import binp

    try:
        options = parser().parse_args(argv)
        options.held = _held_in_order(argv)
        given = keywords(options)
        if "\0" in options.out or "\0" in options.mesh:
            raise _Refused("a file name holds a NUL character")
        if _same_file(options.mesh, options.out):
            raise _Refused(f"{options.out} is the input mesh {options.mesh}: not written over it")
        reader = options.reader or ("gmsh" if options.mesh.lower().endswith(".msh") else "meshio")
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", binp.LoadWarning)
            if reader == "gmsh":
                model = binp.from_gmsh(options.mesh, options.dialect, **given)
            else:
                mesh = _read_with_meshio(options.mesh)
                model = binp.from_meshio(mesh, options.dialect, **given)
            model.save(options.out)
    except _Refused as error:
        return _refuse(str(error))
    except KeyError as error:
        return _refuse(error.args[0] if error.args else str(error))
    except (ValueError, TypeError) as error:
        return _refuse(str(error).replace("split=True", "--split"))
    except OSError as error:
        return _refuse(f"{error.filename or options.mesh}: {error.strerror or error}")
    ours = [w for w in caught if issubclass(w.category, binp.LoadWarning)]
    for w in caught:
        _say(f"binp import: warning: {w.message}", sys.stderr)
    report = model.report
    assert report is not None  # from_gmsh and from_meshio give every model theirs
    cut = "".join(f" ({n} {t} cut)" for t, n in report.split.items())
    wrote = (f"wrote {options.out}: {_counted(model.nNodes, 'node')}, {_counted(model.nSolid, 'solid')}{cut}, "
             f"{_counted(model.nShell, 'shell')}, {_counted(len(model.load_steps), 'load step')}")
    # As every binp command: output that cannot be written is a failure.
    if not _say(wrote, sys.stderr if _is_standard_output(options.out) else sys.stdout):
        return _refuse("cannot write to standard output")
    return EXIT_WARNINGS if ours else EXIT_OK


def _say(text: str, stream: Optional[TextIO]) -> bool:
    """Whether `text` reached `stream`, flushed (None: the descriptor was
    closed when the interpreter started). A stream that fails is pointed at
    /dev/null, so that what it still holds does not fail the interpreter's
    exit after the command has ended with its own status."""
    if stream is None:
        return False
    try:
        stream.write(text + "\n")
        stream.flush()
    except OSError:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, stream.fileno())
        os.close(null)
        return False
    return True


def _counted(n: int, word: str) -> str:
    return f"{n} {word}" if n == 1 else f"{n} {word}s"


def _is_standard_output(path: str) -> bool:
    """Whether `path` is the file standard output goes to (the `wrote` line
    then goes to standard error, as every binp command does)."""
    try:
        a, b = os.stat(path), os.fstat(1)
    except OSError:
        return False
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


def _refuse(message: str) -> int:
    _say(f"binp import: {message}", sys.stderr)
    return EXIT_REFUSED


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
