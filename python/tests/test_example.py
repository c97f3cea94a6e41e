"""The gmsh example: a cylinder meshed by gmsh, read by meshio, made into a
model by binp.from_meshio with a pressure on its top face, converted by mkdeck."""

import os
import subprocess
import sys

import meshio
import numpy as np

import binp
from conftest import SOURCE_DIR, read_bytes

SCRIPT = os.path.join(SOURCE_DIR, "examples", "python", "cylinder_pressure.py")


def cards(deck, keyword):
    return [c.decode() for c in read_bytes(deck).split(b"\r\n") if c.startswith(keyword)]


def test_the_cylinder_example_converts_with_its_pressure_on_the_top(tmp_path):
    done = subprocess.run([sys.executable, SCRIPT, "--out", str(tmp_path)], capture_output=True, text=True,
                          env=dict(os.environ))
    assert done.returncode == 0, done.stdout + done.stderr
    model = binp.load(tmp_path / "EXEC.BINP")
    deck = tmp_path / "EXEC.INP"
    assert read_bytes(deck).endswith(b"\r\nEND  \r\n")  # complete

    # The deck's counts are the model's.
    assert int(cards(deck, b"CNTND")[0][5:]) == model.nNodes
    assert len(cards(deck, b"NODE ")) == model.nNodes
    assert len(cards(deck, b"SOLID")) == model.nSolid > 0
    assert model.solver_type == 1 and len(model.load_steps) == 2
    # from_meshio's KUKAN pairs, the start point and one interval: one card.
    assert [card[:30] for card in cards(deck, b"KUKAN")] == ["KUKAN  0.1000000E+01        10"]

    # Every PRESS card is a triangle of the top face, and every triangle of
    # the top face has one.
    mesh = meshio.read(tmp_path / "cylinder.msh")
    top = {tuple(sorted(int(n) + 1 for n in tri)) for tri in _cells(mesh, "top")}
    press = cards(deck, b"PRESS")
    faces = [tuple(int(card[k:k + 10]) for k in (5, 15, 25)) for card in press]
    assert {tuple(sorted(f)) for f in faces} == top and len(faces) == len(top)
    z = model.node_xyz[:, 2]
    height = float(z.max())
    for face in faces:
        assert all(z[n - 1] == height for n in face)
    assert {float(card[35:50]) for card in press} == {1.5}
    # The bottom held: one DISP card per node of the bottom face.
    bottom = {int(n) for tri in _cells(mesh, "bottom") for n in tri}
    assert len(cards(deck, b"DISP")) == len(bottom) == model.load_steps[1].nItem


def _cells(mesh, name):
    out = []
    for block, members in zip(mesh.cells, mesh.cell_sets[name]):
        if members is not None and len(members):
            out.extend(np.asarray(block.data)[members])
    return out
