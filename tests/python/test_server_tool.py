"""The Firebird test tooling end to end: the private server of tools/fb-test-server and the
embedded engine, reached through the client library's C API with ctypes."""

import ctypes
import os
import shlex
import socket
import subprocess
import uuid
from pathlib import Path

import pytest

TOOL = Path(__file__).resolve().parents[2] / "tools" / "fb-test-server"

ISC_STATUS = ctypes.c_ssize_t  # intptr_t
ISC_STATUS_ARRAY = ISC_STATUS * 20
ISC_DB_HANDLE = ctypes.c_uint  # FB_API_HANDLE on 64-bit systems

isc_dpb_version1 = 1
isc_dpb_user_name = 28
isc_dpb_password = 29
isc_dpb_sql_dialect = 63

isc_login = 335544472  # "Your user name and password are not defined..."


class FbError(Exception):
    def __init__(self, code, text):
        super().__init__(f"{code}: {text}")
        self.code = code


class Client:
    """The few calls of libfbclient that these tests need."""

    def __init__(self):
        lib = ctypes.CDLL("libfbclient.so.2")
        c_short, c_char_p = ctypes.c_short, ctypes.c_char_p
        status_p, handle_p = ctypes.POINTER(ISC_STATUS), ctypes.POINTER(ISC_DB_HANDLE)
        self.create = lib.isc_create_database
        self.create.argtypes = [status_p, c_short, c_char_p, handle_p, c_short, c_char_p, c_short]
        self.attach = lib.isc_attach_database
        self.attach.argtypes = [status_p, c_short, c_char_p, handle_p, c_short, c_char_p]
        self.detach = lib.isc_detach_database
        self.detach.argtypes = [status_p, handle_p]
        self.drop = lib.isc_drop_database
        self.drop.argtypes = [status_p, handle_p]
        self.interpret = lib.fb_interpret
        self.interpret.argtypes = [ctypes.c_char_p, ctypes.c_uint, ctypes.POINTER(status_p)]
        for f in (self.create, self.attach, self.detach, self.drop):
            f.restype = ISC_STATUS
        self.interpret.restype = ctypes.c_int

    def _check(self, status):
        if status[0] == 1 and status[1] != 0:
            code = status[1]
            texts = []
            buf = ctypes.create_string_buffer(1024)
            cursor = ctypes.cast(status, ctypes.POINTER(ISC_STATUS))
            while self.interpret(buf, len(buf), ctypes.byref(cursor)) > 0:
                texts.append(buf.value.decode(errors="replace"))
            raise FbError(code, " / ".join(texts))

    @staticmethod
    def dpb(user=None, password=None):
        out = bytearray([isc_dpb_version1])
        for tag, value in ((isc_dpb_user_name, user), (isc_dpb_password, password)):
            if value is not None:
                data = value.encode()
                out += bytes([tag, len(data)]) + data
        out += bytes([isc_dpb_sql_dialect, 4]) + (3).to_bytes(4, "little")
        return bytes(out)

    def _call(self, fn, name, dpb, extra=()):
        status = ISC_STATUS_ARRAY()
        handle = ISC_DB_HANDLE(0)
        path = name.encode()
        fn(status, len(path), path, ctypes.byref(handle), len(dpb), dpb, *extra)
        self._check(status)
        return handle

    def create_database(self, name, dpb):
        return self._call(self.create, name, dpb, (0,))

    def attach_database(self, name, dpb):
        return self._call(self.attach, name, dpb)

    def detach_database(self, handle):
        status = ISC_STATUS_ARRAY()
        self.detach(status, ctypes.byref(handle))
        self._check(status)

    def drop_database(self, handle):
        status = ISC_STATUS_ARRAY()
        self.drop(status, ctypes.byref(handle))
        self._check(status)


@pytest.fixture(scope="module")
def client():
    try:
        return Client()
    except OSError as e:
        pytest.skip(f"no Firebird client library: {e}")


def round_trip(client, name, dpb):
    """Creates the database, detaches, attaches again and drops it."""
    handle = client.create_database(name, dpb)
    client.detach_database(handle)
    handle = client.attach_database(name, dpb)
    client.drop_database(handle)


def test_server_accepts_the_test_login(client, fb_server):
    name = fb_server.dsn(f"tool-{uuid.uuid4().hex}.fdb")
    round_trip(client, name, client.dpb(fb_server.user, fb_server.password))


def test_server_refuses_a_wrong_password(client, fb_server):
    name = fb_server.dsn(f"tool-{uuid.uuid4().hex}.fdb")
    # Different in the first 8 characters: the Legacy plug-in reads no further.
    wrong = "wrong-" + fb_server.password
    with pytest.raises(FbError) as info:
        client.drop_database(client.create_database(name, client.dpb(fb_server.user, wrong)))
    assert info.value.code == isc_login


def test_embedded_engine(client, embedded_db_path):
    round_trip(client, embedded_db_path, client.dpb())


# The tool itself, on a port of its own.

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_tool(*args, env=None):
    return subprocess.run([str(TOOL), *map(str, args)], capture_output=True, text=True, env=env, timeout=60)


def parse_exports(stdout):
    words = shlex.split(stdout)
    assert words and words[0] == "export", stdout
    return dict(w.split("=", 1) for w in words[1:])


needs_server_binary = pytest.mark.skipif(not os.path.exists("/usr/sbin/firebird"), reason="no Firebird server installed")


@needs_server_binary
def test_tool_start_env_stop(client, tmp_path):
    srv = tmp_path / "srv"
    env = {k: v for k, v in os.environ.items() if k not in ("FB_TEST_PASSWORD", "FIREBIRD")}
    started = run_tool("start", srv, free_port(), env=env)
    try:
        assert started.returncode == 0, started.stderr
        settings = parse_exports(started.stdout)
        assert set(settings) == {"FB_TEST_HOST", "FB_TEST_PORT", "FB_TEST_USER", "FB_TEST_PASSWORD", "FB_TEST_DIR"}
        password = settings["FB_TEST_PASSWORD"]
        assert len(password) >= 16  # a random one: no password is built in
        assert parse_exports(run_tool("env", srv).stdout) == settings

        name = f"{settings['FB_TEST_HOST']}/{settings['FB_TEST_PORT']}:{settings['FB_TEST_DIR']}/t.fdb"
        round_trip(client, name, client.dpb(settings["FB_TEST_USER"], password))

        pid = int((srv / "server.pid").read_text().split()[0])
    finally:
        stopped = run_tool("stop", srv)
    assert stopped.returncode == 0, stopped.stderr
    assert not Path(f"/proc/{pid}").exists() or "Z" in Path(f"/proc/{pid}/stat").read_text().split(") ")[1][:1]
    assert not (srv / "server.pid").exists()
    assert run_tool("env", srv).returncode != 0
    assert run_tool("stop", srv).returncode == 0  # stopping again is harmless


def test_tool_refuses_a_busy_port(tmp_path):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        s.listen()
        result = run_tool("start", tmp_path / "srv", s.getsockname()[1])
    assert result.returncode != 0
    assert result.stdout.strip() == "false"  # makes `eval "$(... start ...)"` fail
    assert "in use" in result.stderr
    assert not (tmp_path / "srv" / "server.pid").exists()
