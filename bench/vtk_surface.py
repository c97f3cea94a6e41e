#!/usr/bin/python3
"""Surface extraction against VTK's vtkDataSetSurfaceFilter on the same mesh.

    /usr/bin/python3 bench/vtk_surface.py MODEL [REPEATS]

Loads MODEL with the binp Python module (build/python on sys.path), builds a
vtkUnstructuredGrid of its solids (the same points and tetrahedra), and times,
best of REPEATS (default 3): VTK's vtkDataSetSurfaceFilter on one thread, and
binp.surface(model) (mkdeck's own extraction, as the V2 conversion calls it).
Both must find the same number of boundary triangles.
"""
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "build", "python"))

import numpy as np  # noqa: E402
import vtk  # noqa: E402
from vtk.util import numpy_support  # noqa: E402

import binp  # noqa: E402


def best_of(repeats, run):
    best = None
    result = None
    for _ in range(repeats):
        start = time.perf_counter()
        result = run()
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best, result


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    path = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(1)
    if hasattr(vtk, "vtkSMPTools"):
        vtk.vtkSMPTools.Initialize(1)

    model = binp.load(path)
    xyz = np.ascontiguousarray(model.node_xyz, dtype=np.float32)
    tets = np.asarray(model.solid_nodes, dtype=np.int64)
    points = vtk.vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(xyz, deep=True))
    cells = vtk.vtkCellArray()
    offsets = np.arange(0, 4 * len(tets) + 1, 4, dtype=np.int64)
    cells.SetData(numpy_support.numpy_to_vtkIdTypeArray(offsets, deep=True),
                  numpy_support.numpy_to_vtkIdTypeArray(tets.reshape(-1).copy(), deep=True))
    grid = vtk.vtkUnstructuredGrid()
    grid.SetPoints(points)
    grid.SetCells(vtk.VTK_TETRA, cells)

    def vtk_surface():
        f = vtk.vtkDataSetSurfaceFilter()
        f.SetInputData(grid)
        f.Update()
        return f.GetOutput().GetNumberOfCells()

    vtk_time, vtk_faces = best_of(repeats, vtk_surface)
    ours_time, ours = best_of(repeats, lambda: binp.surface(model))
    ours_faces = len(ours[0])
    print(f"{len(tets)} tetrahedra: vtkDataSetSurfaceFilter (1 thread) {vtk_time:.3f} s, "
          f"{vtk_faces} triangles; mkdeck {ours_time:.3f} s, {ours_faces} triangles; "
          f"{vtk_time / ours_time:.1f} x")
    return 0 if vtk_faces == ours_faces else 1


if __name__ == "__main__":
    sys.exit(main())
