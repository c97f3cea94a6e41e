#!/usr/bin/python3
"""A cylinder with a pressure on its top face, from gmsh to a V2 deck.

gmsh meshes the cylinder with tetrahedra and names its top and bottom faces
(physical groups); meshio reads the mesh; binp.from_meshio makes the model,
with a pressure step on the nodes of the top face and the bottom held; the
model file is saved and mkdeck writes the deck.

    /usr/bin/python3 examples/python/cylinder_pressure.py [--out DIR] [--size H]

writes DIR/cylinder.msh, DIR/EXEC.BINP, DIR/EXEC.INP and DIR/mkdeck.log
(DIR defaults to the current folder). Needs the binp module on the path (see
the README's Python section).
"""

import argparse
import os
import sys
from typing import Optional, Sequence

import gmsh
import meshio

import binp

RADIUS = 10.0
HEIGHT = 30.0
PRESSURE = 1.5


def mesh_cylinder(path: str, size: float) -> None:
    """Meshes the cylinder into `path` (gmsh's own format): tetrahedra in the
    physical group "part", the triangles of the top and bottom faces in "top"
    and "bottom"."""
    gmsh.initialize(["gmsh", "-v", "0"])
    try:
        gmsh.model.add("cylinder")
        volume = gmsh.model.occ.addCylinder(0, 0, 0, 0, 0, HEIGHT, RADIUS)
        gmsh.model.occ.synchronize()
        faces = {}
        for dim, tag in gmsh.model.getBoundary([(3, volume)], oriented=False):
            z = gmsh.model.occ.getCenterOfMass(dim, tag)[2]
            if abs(z - HEIGHT) < 1e-6:
                faces["top"] = tag
            elif abs(z) < 1e-6:
                faces["bottom"] = tag
        for name, tag in faces.items():
            group = gmsh.model.addPhysicalGroup(2, [tag])
            gmsh.model.setPhysicalName(2, group, name)
        group = gmsh.model.addPhysicalGroup(3, [volume])
        gmsh.model.setPhysicalName(3, group, "part")
        gmsh.option.setNumber("Mesh.MeshSizeMax", size)
        gmsh.option.setNumber("Mesh.MeshSizeMin", size / 2)
        gmsh.model.mesh.generate(3)
        gmsh.write(path)
    finally:
        gmsh.finalize()


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").partition("\n")[0])
    parser.add_argument("--out", default=".", help="folder for the files (default: the current folder)")
    parser.add_argument("--size", type=float, default=4.0, help="largest element size (default 4)")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    msh = os.path.join(args.out, "cylinder.msh")
    model_file = os.path.join(args.out, "EXEC.BINP")
    deck = os.path.join(args.out, "EXEC.INP")
    log = os.path.join(args.out, "mkdeck.log")

    mesh_cylinder(msh, args.size)
    mesh = meshio.read(msh)

    model = binp.from_meshio(
        mesh, "V2",
        # One material for every solid: codes and properties as the deck's
        # PROPT cards take them.
        solid={"solid_code1": 1, "solid_code2": 1, "solid_prop01": 2.1e5, "solid_prop02": 0.3,
               "solid_prop03": 7.85e-9, "solid_prop07": 1},
        pressure={"top": PRESSURE},
        displacement={"bottom": (0.0, 0.0, 0.0)},
    )
    model.save(model_file)
    status, _text = binp.convert(model_file, deck, log)
    print(f"{msh}: {len(mesh.points)} points")
    print(f"{model_file}: {model.nNodes} nodes, {model.nSolid} solids, {len(model.load_steps)} load steps "
          f"(pressure on {model.load_steps[0].nItem} top nodes)")
    if status != 0:
        print(f"mkdeck failed (status {status}), see {log}", file=sys.stderr)
        return 1
    with open(deck, "rb") as f:
        cards = f.read().split(b"\r\n")
    print(f"{deck}: {len(cards) - 1} cards, {sum(c.startswith(b'PRESS') for c in cards)} PRESS cards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
