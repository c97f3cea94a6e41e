"""binp.check, binp.surface, binp.pressure_faces and binp.convert against the
programs themselves."""

import os

import numpy as np

import binp
from conftest import EXAMPLES, FIXTURES, binp_check_output, example_path, needs_binp, read_bytes, run_mkdeck


@needs_binp
def test_check_says_what_the_command_says(tmp_path, model_path):
    paths = [model_path(n) for n in FIXTURES] + [example_path(e) for e in EXAMPLES]
    warned = binp.Model(solver_type=1, node_xyz=np.zeros((2, 3)), solid_nodes=[[0, 1, 1, 9]], nRubb=-1)
    warned.save(tmp_path / "warned.binp")
    (tmp_path / "cut.binp").write_bytes(read_bytes(model_path("sample_v2"))[:500])
    (tmp_path / "trailing.binp").write_bytes(read_bytes(model_path("sample_v1")) + b"xx")
    paths += [tmp_path / n for n in ("warned.binp", "cut.binp", "trailing.binp", "missing.binp")]
    verdicts = set()
    for path in paths:
        result = binp.check(path)
        status, text = binp_check_output(path)
        assert (result.status, result.text) == (status, text), path
        assert result.valid == (status != 2)
        verdicts.add(status)
    assert verdicts == {0, 1, 2}


def test_surface_of_one_solid():
    m = binp.Model(node_xyz=np.zeros((14, 3)), solid_nodes=[[10, 11, 12, 13]])
    owners, faces = binp.surface(m)
    assert owners.tolist() == [0, 0, 0, 0]
    assert faces.tolist() == [[10, 11, 12], [10, 12, 13], [10, 13, 11], [11, 13, 12]]
    assert owners.dtype == np.int32 and faces.flags.owndata is False


def test_surface_leaves_out_shared_faces():
    m = binp.Model(node_xyz=np.zeros((6, 3)), solid_nodes=[[1, 2, 3, 4], [2, 3, 4, 5]])
    owners, faces = binp.surface(m)
    assert owners.tolist() == [0, 0, 0, 1, 1, 1]
    assert faces.tolist() == [[1, 2, 3], [1, 3, 4], [1, 4, 2], [2, 4, 5], [2, 5, 3], [3, 5, 4]]
    assert [len(a) for a in binp.surface(binp.Model())] == [0, 0]


def press_cards(deck_path):
    """(step number, face node numbers, pressure text) of every PRESS card."""
    cards, step = [], 0
    for card in read_bytes(deck_path).split(b"\r\n"):
        if card.startswith(b"NLOAD"):
            step += 1
        if card.startswith(b"PRESS"):
            text = card.decode()
            cards.append((step, (int(text[5:15]), int(text[15:25]), int(text[25:35])), text[35:50]))
    return cards


def test_pressure_faces_are_those_of_the_v2_deck(tmp_path, model_path):
    for path in [model_path("sample_v2"), model_path("box_v2_3"), example_path("examples/EXEC.BINP")]:
        m = binp.load(path)
        _owners, faces = binp.surface(m)
        expected = []
        for number, step in enumerate(m.load_steps, start=1):
            if step.kind == 2:
                for k in binp.pressure_faces(m, step):
                    expected.append((number, tuple(int(n) + 1 for n in faces[k])))
        deck = tmp_path / "deck.inp"
        assert binp.convert(path, deck)[0] == 0
        found = [(step, nodes) for step, nodes, _value in press_cards(deck)]
        assert found == expected and expected, path


def test_convert_is_the_program(tmp_path, model_path):
    for name in ("sample_v1", "sample_v2", "minimal_v2"):
        path = model_path(name)
        status, log = binp.convert(path, tmp_path / "ours.inp")
        done = run_mkdeck(path, tmp_path / "theirs.inp")
        assert (status, log) == (0, done.stderr.decode())
        assert done.returncode == 0
        assert read_bytes(tmp_path / "ours.inp") == read_bytes(tmp_path / "theirs.inp")
        assert "--- DATA CONVERTER COMPLETE ---" in log


def test_convert_log_file_and_short_log_names(tmp_path, model_path, monkeypatch):
    path = model_path("sample_v2")
    log_path = tmp_path / "run.log"
    status, log = binp.convert(path, tmp_path / "a.inp", log_path)
    assert status == 0 and log == log_path.read_text() and log.startswith("\n--- DATA CHECK START ---\n")
    monkeypatch.chdir(tmp_path)
    status, short = binp.convert(path, "b.inp", "x")  # a one-character name: standard error
    assert status == 0 and short == log and not os.path.exists("x")


def test_convert_failures(tmp_path, model_path):
    status, log = binp.convert(tmp_path / "missing.binp", tmp_path / "d.inp")
    assert status == -1 and "is not exist !" in log
    bad = tmp_path / "bad.binp"
    bad.write_bytes(read_bytes(model_path("sample_v2"))[:700])
    status, log = binp.convert(bad, tmp_path / "d.inp")
    done = run_mkdeck(bad, tmp_path / "d2.inp")
    assert status == -1 and log == done.stderr.decode()
    assert "FUNC [write_solv2] failed" in log


@needs_binp
def test_one_version_for_the_module_and_both_programs():
    import subprocess
    from conftest import BINP, MKDECK
    versions = {subprocess.run([program, "--version"], capture_output=True, text=True).stdout.split()[1]
                for program in (MKDECK, BINP)}
    assert versions == {binp.__version__}
    assert binp.__version__.count(".") == 2


def test_check_gives_the_mesh_findings_as_data(tmp_path):
    xyz = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1], [5, 5, 5]]
    # Solid 2 is inverted, solid 3 repeats a node, node 6 is used by nothing.
    m = binp.Model(solver_type=1, node_xyz=xyz, solid_nodes=[[0, 1, 2, 3], [1, 3, 2, 4], [0, 1, 1, 3]],
                   kukan_value=[0, 1], kukan_step=[0, 10], cntrl_i3=1)
    findings = {"inverted_solids": (1, [2]), "degenerate_solids": (1, [3]), "degenerate_shells": (0, []),
                "unused_nodes": (1, [6])}
    in_memory = binp.mesh_quality(m)
    assert {n: tuple(getattr(in_memory, n)) for n in in_memory.names} == findings
    assert not in_memory.clean
    m.save(tmp_path / "m.binp")
    result = binp.check(tmp_path / "m.binp")
    assert result.status == 1
    assert {n: tuple(getattr(result.mesh, n)) for n in result.mesh.names} == findings
    assert result.warnings == [
        "solid_nodes: 1 inverted solid, negative volume in the node order (solid 2)",
        "solid_nodes: 1 degenerate solid, zero volume or a repeated node (solid 3)",
        "node_xyz: 1 node that no element uses (node 6)",
    ]
    assert binp.check(tmp_path / "missing.binp").mesh is None
    assert binp.mesh_quality(binp.load(tmp_path / "m.binp")).inverted_solids.first == [2]


def test_an_import_that_cannot_work_says_which_interpreter_to_use():
    import subprocess
    import sys
    # numpy missing, as under an interpreter without Debian's numpy.
    done = subprocess.run([sys.executable, "-c", "import sys; sys.modules['numpy'] = None; import binp"],
                          capture_output=True, text=True, env=dict(os.environ))
    assert done.returncode != 0
    message = done.stderr.strip().splitlines()[-1]
    assert message.startswith("ImportError: binp was built for /usr/bin/python3 (Python 3.")
    assert "run it with /usr/bin/python3" in message


def test_conversions_side_by_side_in_threads(tmp_path, model_path):
    """Four conversions in four Python threads, each with its own messages on
    the collected standard error: the same decks and logs as runs one at a
    time, whatever their thread counts."""
    import threading
    jobs = [(model_path(name), threads) for name in ("box_v2_30", "sample_v1", "box_v2_3", "sample_v2")
            for threads in (1, 3)]
    alone = []
    for k, (path, threads) in enumerate(jobs):
        status, log = binp.convert(path, tmp_path / f"alone{k}.inp", threads=threads)
        alone.append((status, log, read_bytes(tmp_path / f"alone{k}.inp")))
    together = [None] * len(jobs)

    def run(k):
        path, threads = jobs[k]
        status, log = binp.convert(path, tmp_path / f"together{k}.inp", threads=threads)
        together[k] = (status, log, read_bytes(tmp_path / f"together{k}.inp"))

    workers = [threading.Thread(target=run, args=(k,)) for k in range(len(jobs))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert together == alone
    assert all(status == 0 and "DATA CONVERTER COMPLETE" in log for status, log, _deck in together)
