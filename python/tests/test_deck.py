"""binp.read_deck, binp.diff and to_meshio of a deck, against the models the
decks were written from, and binp deck vtk against binp vtk of the model,
both read with VTK's own reader."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

import binp
from binp._deck import DeckWarning
from conftest import BINP, EXAMPLES, FIXTURES, example_path, needs_binp, read_bytes, run_mkdeck


def deck_of(tmp_path, model_path, name="deck.inp"):
    """Converts a model file with the mkdeck program; the deck's path."""
    out = tmp_path / name
    done = run_mkdeck(model_path, out, tmp_path / "run.log")
    assert done.returncode == 0, (tmp_path / "run.log").read_text()
    return out


def printed(values, digits):
    """Reals as a field of `digits` significant digits prints them, read back
    as float64 (Python's %e is correctly rounded, ties to even)."""
    out = []
    for x in np.asarray(values, dtype=np.float64).ravel():
        if np.isnan(x) or np.isinf(x):
            out.append(x)
        else:
            out.append(float(f"{x:.{digits - 1}e}"))
    return np.array(out).reshape(np.shape(values))


def same(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and np.array_equal(a, b, equal_nan=a.dtype.kind == "f")


def all_models(model_path):
    return [model_path(n) for n in FIXTURES] + [example_path(e) for e in EXAMPLES]


def test_decks_read_back_to_their_models(tmp_path, model_path):
    for path in all_models(model_path):
        m = binp.load(path)
        deck = binp.read_deck(deck_of(tmp_path, path))
        v2 = m.solver_type == 1
        assert deck.dialect == ("V2" if v2 else "V1") and deck.complete, path
        assert deck.unfit_count == 0, path
        n = max(m.nNodes, 0)
        assert same(deck.nodes.number, np.arange(1, n + 1)), path
        assert same(deck.nodes.xyz, printed(m.node_xyz, 9)), path
        rubber = m.nRubb if v2 else 0
        ordinary = m.nSolid - rubber
        assert same(deck.solids.nodes, m.solid_nodes[:ordinary] + 1), path
        if v2:
            assert same(deck.rubbers.nodes, m.solid_nodes[ordinary:] + 1), path
            assert same(deck.rubber_propt.prop11, printed(m.solid_prop11[ordinary:], 4)), path
        assert same(deck.solid_propt.code1, m.solid_code1[:ordinary]), path
        assert same(deck.solid_propt.prop02, printed(m.solid_prop02[:ordinary], 4)), path
        if m.nShell > 0:
            # Element order, though the card prints nodes 1, 3, 2.
            assert same(deck.shells.nodes, m.shell_nodes + 1), path
            assert same(deck.shells.param, printed(m.shell_param, 3)), path
        cntel = deck.cntel
        assert cntel.value("solid_count") == ordinary and cntel.value("shell_count") == m.nShell, path
        assert deck.cntrl.value("cntrl_i3") == m.cntrl_i3, path
        assert deck.cntr3.value("cntr3_values").tolist() == m.cntr3_values.tolist(), path
        assert deck.prplt.value("prplt_r") == printed([m.prplt_r], 8)[0], path

        # The load steps: their tables, their items, and the PRESS faces of
        # each pressure step those binp.pressure_faces selects.
        _owners, faces = binp.surface(m)
        assert deck.load_steps.rows == len(m.load_steps), path
        for k, s in enumerate(m.load_steps):
            step = deck.load_step(k)
            with np.errstate(over="ignore"):
                assert same(step["table"][0], printed(np.float32(s.point_a), 7)), path
            if v2 and s.kind == 2:
                chosen = faces[binp.pressure_faces(m, s)]
                got = step["items"].get("nodes", np.zeros((0, 3), np.int32))
                assert same(got, chosen + 1), (path, k)
                assert step["kind"] == ("PRESS" if len(chosen) else None)
            elif s.kind == 0 and s.nItem > 0:
                assert step["kind"] == "FORCE"
                values = np.column_stack([getattr(s, f"item_val{j}") for j in range(1, 7)])
                assert same(step["items"]["values"], printed(values, 8)), (path, k)
                assert same(step["items"]["node"], s.item_node + 1)
        assert deck.nglk.value("count") == m.nLink


def test_deck_help_names_what_arrays_hold():
    assert "nodes" in binp.Deck.__doc__ and "step_index" in binp.Deck.__doc__
    deck_doc = binp.read_deck.__doc__
    assert "DeckError" in deck_doc


def test_families_are_documented(tmp_path, model_path):
    deck = binp.read_deck(deck_of(tmp_path, model_path("sample_v2")))
    assert "xyz" in type(deck.nodes).__doc__ and "coordinates" in type(deck.nodes).__doc__
    assert "(rows, 4)" in type(deck.solids).__doc__
    assert deck.nodes.xyz.shape == (12, 3) and deck.nodes.xyz.dtype == np.float64
    assert deck.solids.nodes.dtype == np.int32
    with pytest.raises(AttributeError, match="no column"):
        deck.nodes.zz
    with pytest.raises(AttributeError, match="no family"):
        binp.read_deck(deck_of(tmp_path, model_path("sample_v1"))).rubbers


def test_fields_that_do_not_fit(tmp_path, model_path):
    m = binp.load(model_path("sample_v2"))
    codes = m.solid_code1.copy()
    codes[3] = 12
    m.solid_code1 = codes
    m.save(tmp_path / "m.binp")
    deck = binp.read_deck(deck_of(tmp_path, tmp_path / "m.binp"))
    assert deck.solid_propt.code1[3] == binp.UNFIT_INT
    assert binp.unfit(deck.solid_propt.code1).tolist() == [k == 3 for k in range(10)]
    assert deck.unfit_count == 1 and deck.unfit_first[0]["field"] == "code1"
    assert not binp.unfit(np.array([np.nan])).any()


def test_a_damaged_deck_raises_with_line_and_columns(tmp_path, model_path):
    good = read_bytes(deck_of(tmp_path, model_path("sample_v1")))
    bad = good.replace(b"NODE          3", b"NODE          X", 1)
    (tmp_path / "bad.inp").write_bytes(bad)
    with pytest.raises(binp.DeckError) as caught:
        binp.read_deck(tmp_path / "bad.inp")
    e = caught.value
    assert isinstance(e, ValueError)
    assert (e.line, e.first_column, e.last_column, e.card, e.field) == (5, 6, 15, "NODE", "number")
    assert "line 5, columns 6-15: NODE card, field number" in str(e)

    cut = good[: good.index(b"NGLD ")]
    (tmp_path / "cut.inp").write_bytes(cut)
    with pytest.raises(binp.DeckError, match="ends before its END card"):
        binp.read_deck(tmp_path / "cut.inp")
    part = binp.read_deck(tmp_path / "cut.inp", incomplete=True)
    assert not part.complete and part.incomplete["card"] == "NGLD"
    assert part.nodes.rows == 8


@needs_binp
def test_diff_as_data(tmp_path, model_path):
    a = deck_of(tmp_path, model_path("sample_v2"), "a.inp")
    m = binp.load(model_path("sample_v2"))
    xyz = m.node_xyz.copy()
    xyz[6, 2] += 0.5
    m.node_xyz = xyz
    m.save(tmp_path / "b.binp")
    b = deck_of(tmp_path, tmp_path / "b.binp", "b.inp")
    assert binp.diff(a, a).agree
    result = binp.diff(a, b)
    assert result.differ and [f["name"] for f in result.changed()] == ["nodes"]
    nodes = result.family("nodes")
    assert (nodes["changed"], nodes["added"], nodes["removed"]) == (1, 0, 0)
    assert nodes["largest"] == pytest.approx(0.5) and nodes["largest_at"] == "node 7, z"
    assert nodes["differences"] == [{"change": "changed", "entity": "node 7", "field": "z", "a": 34.0, "b": 34.5}]
    assert binp.diff(a, b, atol=1.0).agree
    # The command says the same.
    done = subprocess.run([BINP, "diff", str(a), str(b)], capture_output=True)
    assert done.returncode == 1 and b"node 7: z 34 -> 34.5" in done.stdout
    with pytest.raises(binp.DeckError, match="cannot open"):
        binp.diff(a, tmp_path / "missing.inp")


def test_read_deck_file_errors_are_os_errors(tmp_path):
    missing = tmp_path / "missing.inp"
    with pytest.raises(FileNotFoundError) as caught:
        binp.read_deck(missing)
    assert caught.value.filename == str(missing)
    assert not isinstance(caught.value, binp.DeckError)
    with pytest.raises(IsADirectoryError):
        binp.read_deck(tmp_path)
    if os.geteuid() != 0:  # the superuser reads any file
        locked = tmp_path / "locked.inp"
        locked.write_bytes(b"TITLE\r\n")
        locked.chmod(0)
        with pytest.raises(PermissionError):
            binp.read_deck(locked)


def test_a_nul_in_a_path_is_refused_before_anything_is_opened(tmp_path, model_path):
    deck = deck_of(tmp_path, model_path("sample_v1"))
    # The path up to the NUL names a deck that reads: nothing may read it.
    for bad in (str(deck) + "\0.old", os.fsencode(deck) + b"\0.old"):
        for call in (lambda: binp.read_deck(bad), lambda: binp.diff(deck, bad), lambda: binp.diff(bad, deck)):
            with pytest.raises(ValueError, match="NUL character") as caught:
                call()
            assert type(caught.value) is ValueError


def replace_field(deck, start, first_column, text):
    """The deck's bytes with the field at `first_column` (1-based) of the
    first line that starts with `start` replaced by `text`."""
    at = deck.index(start) + first_column - 1
    return deck[:at] + text + deck[at + len(text):]


def test_hand_edited_decks_read_as_the_solver_reads_them(tmp_path, model_path):
    good = deck_of(tmp_path, model_path("sample_v2"), "a.inp")
    edited = replace_field(read_bytes(good), b"NODE          2", 16, b"1E5            ")
    edited = replace_field(edited, b"NODE          3", 16, b"1.5D+00        ")
    edited = replace_field(edited, b"NODE          3", 31, b"   -inf        ")
    path = tmp_path / "hand.inp"
    path.write_bytes(edited)
    message = (f"{path}: line 4, columns 16-30: NODE card, field x: the solver reads \"1E5            \" as 0.001: "
               "no decimal point, so 1PE15.8 implies 8 decimals")
    with pytest.warns(DeckWarning) as caught:
        deck = binp.read_deck(path)
    assert [str(w.message) for w in caught] == [message]
    assert deck.nodes.xyz[1, 0] == 0.001 and deck.nodes.xyz[2, 0] == 1.5 and deck.nodes.xyz[2, 1] == -np.inf
    assert deck.note_count == 1
    assert (deck.notes[0]["line"], deck.notes[0]["first_column"], deck.notes[0]["field"]) == (4, 16, "x")
    with pytest.warns(DeckWarning) as caught:
        result = binp.diff(good, path)
    assert [str(w.message) for w in caught] == [message]
    assert result.family("nodes")["differences"][0] == {"change": "changed", "entity": "node 2", "field": "x",
                                                         "a": 11.0, "b": 0.001}


def test_one_stream_named_twice_is_refused(tmp_path, model_path):
    deck = read_bytes(deck_of(tmp_path, model_path("sample_v1")))
    script = ("import binp\n"
              "try:\n"
              "    binp.diff('/dev/stdin', '/dev/stdin')\n"
              "except binp.DeckError as e:\n"
              "    print(e)\n")
    done = subprocess.run([sys.executable, "-c", script], input=deck, capture_output=True)
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout.decode() == ("/dev/stdin and /dev/stdin are one stream, which can be read only once: "
                                    "it cannot be compared with itself\n")


def box_model(n):
    """A V2 model of n^3 cubes of 6 solids each."""
    g = np.arange(n + 1)
    x, y, z = np.meshgrid(g, g, g, indexing="ij")
    xyz = np.stack([x.ravel(), y.ravel(), z.ravel()], 1).astype(np.float32)
    i, j, k = (a.ravel() for a in np.meshgrid(np.arange(n), np.arange(n), np.arange(n), indexing="ij"))

    def corner(a, b, c):
        return ((i + a) * (n + 1) + (j + b)) * (n + 1) + (k + c)

    tets = []
    for order in ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)):
        step, path = [0, 0, 0], [corner(0, 0, 0)]
        for axis in order[:2]:
            step[axis] = 1
            path.append(corner(*step))
        tets.append(np.stack(path + [corner(1, 1, 1)], 1))
    return binp.Model(solver_type=1, node_xyz=xyz, solid_nodes=np.concatenate(tets).astype(np.int32))


INTERRUPTED = r"""
import json, os, signal, sys, threading, time, traceback
import binp
deck, what = sys.argv[1], sys.argv[2]
call = {"read_deck": lambda: binp.read_deck(deck), "diff": lambda: binp.diff(deck, deck)}[what]
start = time.monotonic()
call()
result = {"whole": time.monotonic() - start, "interrupted": False}
sent = []
def interrupt():
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Timer(min(0.1, result["whole"] / 10), interrupt).start()
start = time.monotonic()
try:
    call()
except KeyboardInterrupt:
    stopped = time.monotonic()
    result.update(interrupted=True, took=stopped - start, after=stopped - sent[0],
                  frames=[f.name for f in traceback.extract_tb(sys.exc_info()[2])])
print(json.dumps(result))
"""


def test_ctrl_c_stops_read_deck_and_diff(tmp_path):
    box_model(60).save(tmp_path / "box.binp")  # a deck of 240 MB
    deck = deck_of(tmp_path, tmp_path / "box.binp")
    for what in ("read_deck", "diff"):
        done = subprocess.run([sys.executable, "-c", INTERRUPTED, str(deck), what], capture_output=True)
        assert done.returncode == 0, done.stderr.decode()
        result = json.loads(done.stdout)
        if result["whole"] < 0.3:
            pytest.skip(f"{what} of the deck takes {result['whole']:.2f} s here: too short to interrupt")
        # Raised from within the call, well before it would have ended, and
        # within half a second of the signal.
        assert result["interrupted"], (what, result)
        assert result["took"] < result["whole"] / 2, (what, result)
        assert result["after"] < 0.5, (what, result)
        assert result["frames"][-1] == what, (what, result)


def test_to_meshio_of_a_deck_is_that_of_its_model(tmp_path, model_path):
    for name in ("sample_v2", "box_v2_3", "sample_v1"):
        m = binp.load(model_path(name))
        deck = binp.read_deck(deck_of(tmp_path, model_path(name)))
        from_model = binp.to_meshio(m)
        from_deck = binp.to_meshio(deck)
        assert same(from_deck.points.astype(np.float32), m.node_xyz), name
        assert [c.type for c in from_deck.cells] == [c.type for c in from_model.cells], name
        for a, b in zip(from_deck.cells, from_model.cells):
            assert same(a.data, b.data), name
        kinds_model = np.concatenate(from_model.cell_data["binp:kind"])
        kinds_deck = np.concatenate(from_deck.cell_data["binp:kind"])
        if m.solver_type == 1:
            assert same(kinds_deck, kinds_model), name
        for key in ("binp:code1", "binp:element"):
            assert same(np.concatenate(from_deck.cell_data[key][:1]), np.concatenate(from_model.cell_data[key][:1]))


VTK_ARRAYS = r"""
import json, sys, vtk
from vtk.util.numpy_support import vtk_to_numpy
r = vtk.vtkXMLUnstructuredGridReader()
r.SetFileName(sys.argv[1])
r.Update()
g = r.GetOutput()
out = {"points": vtk_to_numpy(g.GetPoints().GetData()).astype(float).tolist() if g.GetNumberOfPoints() else [],
       "types": [g.GetCellType(i) for i in range(g.GetNumberOfCells())],
       "cells": [[g.GetCell(i).GetPointId(k) for k in range(g.GetCell(i).GetNumberOfPoints())]
                 for i in range(g.GetNumberOfCells())],
       "cell_data": {}}
cd = g.GetCellData()
for i in range(cd.GetNumberOfArrays()):
    out["cell_data"][cd.GetArrayName(i)] = vtk_to_numpy(cd.GetArray(i)).tolist()
json.dump(out, sys.stdout)
"""


def read_vtu(tmp_path, path):
    import json
    script = tmp_path / "read_vtu.py"
    script.write_text(VTK_ARRAYS)
    done = subprocess.run(["/usr/bin/python3", str(script), str(path)], capture_output=True)
    assert done.returncode == 0, done.stderr.decode()
    return json.loads(done.stdout)


@needs_binp
def test_deck_vtk_agrees_with_vtk_of_the_model(tmp_path, model_path):
    pytest.importorskip("vtk")
    for path in [model_path(n) for n in ("sample_v1", "sample_v2", "box_v1_2", "box_v2_3", "minimal_v2")] + [
            example_path(e) for e in EXAMPLES]:
        m = binp.load(path)
        deck_path = deck_of(tmp_path, path)
        done = subprocess.run([BINP, "vtk", str(path), str(tmp_path / "model.vtu")], capture_output=True)
        assert done.returncode == 0, done.stderr
        done = subprocess.run([BINP, "deck", "vtk", str(deck_path), str(tmp_path / "deck.vtu")], capture_output=True)
        assert done.returncode == 0, done.stderr
        model, deck = read_vtu(tmp_path, tmp_path / "model.vtu"), read_vtu(tmp_path, tmp_path / "deck.vtu")
        # Points: the deck's as printed, which read back to the model's real32.
        assert same(np.float32(deck["points"]), np.float32(model["points"])), path
        assert deck["types"] == model["types"] and deck["cells"] == model["cells"], path
        v1 = m.solver_type == 0
        rubber = np.array(model["cell_data"]["rubber"], dtype=bool)
        for name, values in model["cell_data"].items():
            values = np.array(values)
            if name.startswith("pressure_step_") and (v1 or not values.any()):
                # V1 writes no PRESS cards; a step that selects no face has
                # no item cards to tell its kind.
                assert name not in deck["cell_data"], (path, name)
                continue
            got = np.array(deck["cell_data"][name])
            if v1 and name in ("group", "rubber"):
                assert not got.any(), (path, name)  # V1 cards hold neither
                continue
            if v1 and name in ("propt_kind", "element_kind"):
                values = np.where(rubber, 2, values)  # V1 writes every rubber solid as a SOLID
            if name == "propt_code2" and not v1:
                values = np.where(rubber, 0, values)  # the rubber PROPT card holds no code2
            assert same(got, values), (path, name)
