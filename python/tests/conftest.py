"""Shared fixtures of the binp tests: the model files written by the project's
own writer (make_fixtures), the bundled examples, and the two programs."""

import os
import subprocess

import pytest

SOURCE_DIR = os.environ.get("MKDECK_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "../..")))
MKDECK = os.environ.get("MKDECK_BINARY", "")
BINP = os.environ.get("BINP_BINARY", "")
FIXTURE_MAKER = os.environ.get("BINP_FIXTURE_MAKER", "")

# For a test that runs the binp program, which is built only with nlohmann-json
# (the module is built either way): skipped where there is no binp.
needs_binp = pytest.mark.skipif(not BINP, reason="no binp program: built without nlohmann-json")

# Every valid fixture file, by name (see make_fixtures.cpp).
FIXTURES = ["minimal_v1", "minimal_v2", "sample_v1", "sample_v2", "box_v1_2", "box_v2_3", "box_v2_30",
            "negative_counts", "empty_records"]
EXAMPLES = ["examples/EXEC.BINP", "examples/v1/EXEC.BINP"]


@pytest.fixture(scope="session")
def fixture_dir(tmp_path_factory):
    if not FIXTURE_MAKER:
        pytest.fail("BINP_FIXTURE_MAKER is not set: run the tests through ctest")
    folder = tmp_path_factory.mktemp("models")
    subprocess.run([FIXTURE_MAKER, str(folder)], check=True)
    return folder


@pytest.fixture(scope="session")
def model_path(fixture_dir):
    """model_path(name) -> the path of a fixture model file."""
    def path(name):
        return str(fixture_dir / f"{name}.binp")
    return path


def example_path(relative):
    return os.path.join(SOURCE_DIR, relative)


def anonymous_kib():
    """The process's anonymous resident memory in KiB (mapped files not counted)."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("RssAnon:"):
                return int(line.split()[1])
    raise AssertionError("no RssAnon")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def binp_check_output(path):
    """(status, stdout) of the binp executable's check command."""
    done = subprocess.run([BINP, "check", str(path)], capture_output=True)
    return done.returncode, done.stdout.decode()


def run_mkdeck(*args, cwd=None):
    return subprocess.run([MKDECK, *map(str, args)], capture_output=True, cwd=cwd)
