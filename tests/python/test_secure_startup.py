"""The secure library's start-up at import: nothing on disk is touched, and the trust store
is read only when it is first used."""

import os
import shutil
import subprocess
import sys

import pytest

BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def _import_in_child(home, *prefix):
    env = dict(os.environ, HOME=str(home))
    return subprocess.run(
        [*prefix, sys.executable, "-c", "import kestro.firebird as fb; print(fb.apilevel)"],
        env=env, capture_output=True, text=True, timeout=120)


def test_import_leaves_an_empty_home_empty(tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    result = _import_in_child(home)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "2.0"
    assert list(home.iterdir()) == []


@pytest.mark.skipif(shutil.which("strace") is None, reason="strace is not installed")
def test_import_does_not_open_the_ca_bundle(tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    trace = tmp_path / "trace.txt"
    result = _import_in_child(home, "strace", "-f", "-e", "trace=open,openat,stat,newfstatat,mkdir",
                              "-o", str(trace))
    if result.returncode != 0 and "ptrace" in result.stderr:
        pytest.skip("tracing is not permitted here")
    assert result.returncode == 0, result.stderr
    text = trace.read_text()
    assert "firebird.cpython" in text  # the trace saw the module load
    after_load = text.split("firebird.cpython", 1)[1]
    assert BUNDLE not in after_load
    assert str(home) not in after_load
