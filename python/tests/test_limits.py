"""binp.convert at the edges of what it is given and what the system gives:
its arguments checked before anything is opened, a log that another run
holds, threads the system will not start (ulimit -u, ulimit -v: in a
subprocess under the limit, the interpreter never dies), and a signal
(Ctrl-C) that stops a conversion in its middle."""

import fcntl
import json
import os
import pwd
import resource
import shutil
import subprocess
import sys
import tempfile

import pytest

import binp
from conftest import read_bytes

# The sanitizer runtimes preloaded into the interpreter map more address
# space than a limit that binds the conversion leaves.
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")


@pytest.mark.parametrize("threads, error", [
    (2.5, TypeError), (True, TypeError), (False, TypeError), ("3", TypeError), (None, TypeError),
    (-1, ValueError), (2**31, ValueError), (-(2**31), ValueError),
])
def test_threads_is_an_int_in_its_range(tmp_path, model_path, threads, error):
    with pytest.raises(error, match="threads"):
        binp.convert(model_path("sample_v2"), tmp_path / "d.inp", threads=threads)
    assert not (tmp_path / "d.inp").exists()


@pytest.mark.parametrize("threads", [0, 1, 16, 2**31 - 1])
def test_every_thread_count_in_the_range_gives_the_deck(tmp_path, model_path, threads):
    status, log = binp.convert(model_path("box_v2_3"), tmp_path / "d.inp", threads=threads)
    reference = binp.convert(model_path("box_v2_3"), tmp_path / "one.inp", threads=1)
    assert (status, log) == reference
    assert read_bytes(tmp_path / "d.inp") == read_bytes(tmp_path / "one.inp")


@pytest.mark.parametrize("place", ["model", "deck", "log"])
@pytest.mark.parametrize("kind", [str, bytes])
def test_a_nul_in_a_path_is_refused_before_anything_is_opened(tmp_path, model_path, place, kind):
    names = {"model": model_path("sample_v2"), "deck": str(tmp_path / "py.inp"), "log": str(tmp_path / "py.log")}
    names[place] += "\0x"
    if kind is bytes:
        names = {k: os.fsencode(v) for k, v in names.items()}
    with pytest.raises(ValueError, match="NUL"):
        binp.convert(names["model"], names["deck"], names["log"])
    # Neither the names cut at the NUL nor any other file.
    assert sorted(os.listdir(tmp_path)) == []


def test_a_log_another_run_holds_is_left_alone(tmp_path, model_path):
    """The log file is locked by another run (as a run locks its log, or its
    deck): this run leaves it as it is, and returns its own messages, which
    went to the collected standard error."""
    log = tmp_path / "run.log"
    log.write_bytes(b"the other run's messages\n")
    alone = binp.convert(model_path("sample_v2"), tmp_path / "alone.inp", tmp_path / "alone.log")
    with open(log, "rb+") as other_run:
        fcntl.flock(other_run, fcntl.LOCK_EX | fcntl.LOCK_NB)
        status, text = binp.convert(model_path("sample_v2"), tmp_path / "d.inp", log)
    assert (status, text) == alone
    assert log.read_bytes() == b"the other run's messages\n"
    assert read_bytes(tmp_path / "d.inp") == read_bytes(tmp_path / "alone.inp")


@pytest.mark.parametrize("device", ["/dev/null", "/dev/zero"])
def test_a_device_as_the_log_is_not_read_back(tmp_path, model_path, device):
    assert binp.convert(model_path("sample_v2"), tmp_path / "d.inp", device) == (0, "")


def test_a_failed_run_whose_log_cannot_be_written_says_so(tmp_path, model_path):
    status, text = binp.convert(model_path("sample_v2"), "/dev/full", "/dev/full")
    assert status == -1
    assert text == ("mkdeck: the conversion failed (OT-NAME is Write-Error !); its log /dev/full could not be "
                    "written: No space left on device\n")


# A conversion in a child interpreter under a limit: prints its status and
# whether its deck is the one-thread deck.
LIMITED_RUN = """
import sys, binp
model, deck, reference, threads = sys.argv[1:5]
status, log = binp.convert(model, deck, threads=int(threads))
with open(deck, "rb") as a, open(reference, "rb") as b:
    print(status, a.read() == b.read())
"""


def limited(kind, value):
    """A preexec function: the limit `kind` set to `value` in the child (for
    processes as nobody when run by the superuser, whom the limit does not
    bind; after the change of user, so that the limit does not bar the
    interpreter itself)."""
    def set_limit():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        if kind == resource.RLIMIT_NPROC and os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.setgroups([])
            os.setresgid(nobody.pw_gid, nobody.pw_gid, nobody.pw_gid)
            os.setresuid(nobody.pw_uid, nobody.pw_uid, nobody.pw_uid)
        resource.setrlimit(kind, (value, value))
    return set_limit


@pytest.mark.parametrize("what, kind, value, threads", [
    ("ulimit -u 1, two threads", resource.RLIMIT_NPROC, 1, 2),
    ("ulimit -u 1, sixteen threads", resource.RLIMIT_NPROC, 1, 16),
    ("ulimit -u 3, sixteen threads", resource.RLIMIT_NPROC, 3, 16),
    ("ulimit -v 200000, sixteen threads", resource.RLIMIT_AS, 200000 * 1024, 16),
])
def test_threads_the_system_will_not_start(model_path, what, kind, value, threads):
    if kind == resource.RLIMIT_AS and SANITIZED:
        pytest.skip("a sanitizer's runtime maps more than the limit leaves")
    # A folder that nobody may use (pytest's are its owner's alone).
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o777)
        model = os.path.join(folder, "m.binp")
        shutil.copyfile(model_path("box_v2_30"), model)  # 162 000 solids: the workers are started
        one = os.path.join(folder, "one.inp")
        assert binp.convert(model, one, threads=1)[0] == 0
        # numpy's BLAS starts no threads of its own in the child.
        env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
        done = subprocess.run([sys.executable, "-c", LIMITED_RUN, model, os.path.join(folder, "out.inp"), one,
                               str(threads)],
                              capture_output=True, text=True, env=env, preexec_fn=limited(kind, value))
    assert done.returncode == 0, f"{what}: {done.returncode}\n{done.stderr}"
    assert done.stdout.split() == ["0", "True"], f"{what}: {done.stdout}\n{done.stderr}"


# A conversion into a pipe read slowly (so that the pace is the reader's,
# whatever the machine: about 6 MB/s, some 5 s for the whole deck), and SIGINT
# sent to the process after 0.4 s: the exception, how long the call went on,
# and what came through the pipe.
INTERRUPTED_RUN = """
import json, os, signal, sys, threading, time
import binp
model, fifo = sys.argv[1:3]
received = []
def read_slowly():
    with open(fifo, "rb") as f:
        while True:
            piece = f.read(65536)
            if not piece:
                return
            received.append(piece)
            time.sleep(0.01)
reader = threading.Thread(target=read_slowly)
reader.start()
sent = []
def interrupt():
    time.sleep(0.4)
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt).start()
raised = None
try:
    binp.convert(model, fifo, threads=int(sys.argv[3]))
except BaseException as error:
    raised = type(error).__name__
stopped = time.monotonic()
reader.join()
deck = b"".join(received)
print(json.dumps({"raised": raised, "after": stopped - sent[0], "bytes": len(deck),
                  "whole_cards": deck.endswith(b"\\r\\n"), "end_card": b"\\nEND  \\r\\n" in deck}))
"""


@pytest.mark.parametrize("threads", [1, 3])
def test_a_signal_stops_a_conversion_in_the_middle(tmp_path, model_path, threads):
    """The call raises KeyboardInterrupt long before the deck is through (the
    reader has had less than half of it: a call that raised only on its
    return would have passed it all), and what went out are whole cards
    without END."""
    model = model_path("box_v2_30")
    whole = tmp_path / "whole.inp"
    assert binp.convert(model, whole)[0] == 0
    fifo = tmp_path / "deck.fifo"
    os.mkfifo(fifo)
    done = subprocess.run([sys.executable, "-c", INTERRUPTED_RUN, model, str(fifo), str(threads)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    outcome = json.loads(done.stdout)
    assert outcome["raised"] == "KeyboardInterrupt", outcome
    assert 0 < outcome["bytes"] < whole.stat().st_size // 2, outcome
    assert outcome["whole_cards"] and not outcome["end_card"], outcome
