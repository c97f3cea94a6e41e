"""The format's code numbers as enums, made from the run-time schema: the sets
it gives with the fields that hold codes (a load step's kind, solver_type) and
with the connectivity arrays (the kinds of their elements)."""

from __future__ import annotations

import enum
from typing import Any

from . import _binp


def _code_sets(entries: list[dict[str, Any]], sets: dict[str, dict[int, dict[str, Any]]]
               ) -> dict[str, dict[int, dict[str, Any]]]:
    for entry in entries:
        for key in ("codes", "elements"):
            if key in entry:
                codes = entry[key]
                sets.setdefault(codes["name"], {}).update({v["value"]: v for v in codes["values"]})
        if entry["kind"] == "records":
            _code_sets(entry["fields"], sets)
    return sets


def _enum(name: str, codes: dict[int, dict[str, Any]], what: str) -> type[enum.IntEnum]:
    members = [(code["name"].upper(), value) for value, code in sorted(codes.items())]
    made = enum.IntEnum(name, members, module="binp")
    lines = [what, ""]
    for value, code in sorted(codes.items()):
        card = f" ({code['card']} cards)" if code["card"] else ""
        lines.append(f"    {code['name'].upper()} = {value}{card}: {code['meaning']}")
    made.__doc__ = "\n".join(lines)
    return made


_SETS = _code_sets(_binp.schema(), {})

LoadStepKind = _enum("LoadStepKind", _SETS["LoadStepKind"],
                     "The kind of a load step (LoadStep.kind), as the model file numbers it. A negative kind is "
                     "laid out like a force;\nabove the last, the file is invalid.")
Dialect = _enum("Dialect", _SETS["Dialect"], "The dialect of a model file (Model.solver_type): the deck it converts to.")
ElementKind = _enum("ElementKind", _SETS["ElementKind"],
                    "The kind of an element: the digit of its PROPT cards, and the number binp.to_meshio (cell "
                    "data \"binp:kind\")\nand binp vtk (cell data \"element_kind\") give its cells.")
