"""connect(): argument shapes, the connection text, opening on both engines, login errors
and the client library choice."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

import kestro.firebird as fb

PYTHON = sys.executable
BUILD_DIR = Path(fb.__file__).resolve().parents[1]  # the build folder, or site-packages when installed
STUB_LIBRARY = BUILD_DIR / "fbstub" / "libkestro_fbstub_full.so"


def server_keys(db):
    """The keyword arguments of a TCP connection to a database of the test server."""
    return dict(server="127.0.0.1", port=int(os.environ["FB_TEST_PORT"]), database=db.path,
                user=db.user, password=db.password, charset="UTF8")


# ---- argument shapes ----------------------------------------------------------------------

@pytest.mark.parametrize("args, kwargs, error, message", [
    ((), {}, fb.ProgrammingError, "no arguments specified"),
    (("a", "b"), {}, fb.ProgrammingError, "incorrect number of arguments"),
    (("a",), {"user": "u", "database": "x"}, None, None),  # one positional with keywords is fine
    ((1,), {}, TypeError, None),
    ((b"database=x",), {}, TypeError, None),
])
def test_argument_shapes(args, kwargs, error, message, tmp_path):
    if error is None:
        # Passes the argument checks and fails at the open.
        with pytest.raises(fb.IBCOperationalError):
            fb.connect(*args, **dict(kwargs, database=str(tmp_path / "missing.fdb")))
        return
    with pytest.raises(error) as info:
        fb.connect(*args, **kwargs)
    if message is not None:
        assert str(info.value) == message


def test_empty_text_goes_on_to_the_open():
    with pytest.raises(fb.IBCOperationalError):
        fb.connect("")


@pytest.mark.parametrize("kwargs, message", [
    ({"dsn": "x"}, "Connection parameter name is unknown: dsn"),
    ({"nokey": "1"}, "Connection parameter name is unknown: nokey"),
    ({"port": "abc"}, None),
    ({"TimeKind": "Moon"}, None),
])
def test_key_errors_are_operational_errors(kwargs, message, tmp_path):
    with pytest.raises(fb.IBCOperationalError) as info:
        fb.connect(database=str(tmp_path / "x.fdb"), **kwargs)
    assert isinstance(info.value, fb.OperationalError)
    if message is not None:
        assert str(info.value) == message


def test_a_keyword_name_that_would_split_is_refused(tmp_path):
    with pytest.raises(fb.ProgrammingError):
        fb.connect(database=str(tmp_path / "x.fdb"), **{"user=u;ClientLibrary": "/tmp/none.so"})


# ---- the connection text -----------------------------------------------------------------

def connectstring_of(connection_type, *args, **kwargs):
    """The connectstring of a connection object made from the arguments, opened or not."""
    conn = connection_type.__new__(connection_type)
    try:
        conn.__init__(*args, **kwargs)
    except fb.Error:
        pass
    text = conn.connectstring
    if conn.id is not None and "connected=True" in repr(conn):
        conn.close()
    return text


@pytest.mark.parametrize("args, kwargs, expected", [
    ((), {"database": "X", "user": "u"}, "database=X;user=u"),
    ((), {"user": "u", "database": "X"}, "user=u;database=X"),
    (("Database=a",), {"user": "u"}, "Database=a;user=u"),
    (("database=x",), {}, "database=x"),
    ((), {"database": "x", "dsn": ""}, "database=x;dsn="),
    ((), {"database": "x", "user": None}, "database=x"),
    ((), {"database": "x", "port": 3050, "autocommit": False}, "database=x;port=3050;autocommit=False"),
    # Values that would split are quoted; the pair stays one value.
    ((), {"database": "a;b", "role": 'r"q'}, 'database="a;b";role="r""q"'),
    ((), {"database": "x", "role": "a=b /* c"}, 'database=x;role="a=b /* c"'),
    # Secrets are never shown.
    ((), {"database": "x", "password": "secret"}, "database=x;password=***"),
    ((), {"database": "x", "PWD": "p;ClientLibrary=/tmp/x.so"}, "database=x;PWD=***"),
    (("database=x;Password=secret;user=u",), {}, "database=x;Password=***;user=u"),
    ((), {"database": "x", "SSLClientPassPhrase": "pp"}, "database=x;SSLClientPassPhrase=***"),
])
def test_connectstring(args, kwargs, expected, connection_type):
    assert connectstring_of(connection_type, *args, **kwargs) == expected


def test_a_quoted_password_loads_no_other_library(fb_embedded_db):
    # The whole text is one password: the embedded engine ignores it and the default
    # client opens the file; no library of that name is looked for.
    conn = fb.connect(database=fb_embedded_db.path, password="p;ClientLibrary=/nonexistent/lib.so")
    try:
        assert "ClientLibrary" not in repr(conn)
        assert conn.connectstring == f"database={fb_embedded_db.path};password=***"
    finally:
        conn.close()


@pytest.mark.parametrize("kwargs, autocommit, pool_id", [
    ({}, True, 0),
    ({"autocommit": False}, False, 0),
    ({"Autocommit": "false"}, False, 0),
    ({"pool_id": 3}, True, 3),
    ({"PoolId": "3"}, True, 3),
    ({"TimeKind": "UTC"}, True, 0),
    ({"TimeKind": "tkUTC"}, True, 0),
    ({"dsn": ""}, True, 0),
    ({"DisablePooling": True}, True, 0),
])
def test_module_keys(kwargs, autocommit, pool_id, fb_embedded_db):
    conn = fb.connect(database=fb_embedded_db.path, **kwargs)
    try:
        assert conn.autocommit is autocommit
        assert conn.pool_id == pool_id
        assert conn.pooled is False
    finally:
        conn.close()


def test_positional_and_keyword_pool_id_agree(fb_embedded_db):
    for conn in (fb.connect(f"database={fb_embedded_db.path};PoolId=3"),
                 fb.connect(database=fb_embedded_db.path, pool_id=3)):
        assert conn.pool_id == 3
        conn.close()


# ---- opening -----------------------------------------------------------------------------

def test_opens_on_the_embedded_engine(fb_embedded_db):
    conn = fb.connect(database=fb_embedded_db.path)
    assert "connected=True" in repr(conn)
    assert isinstance(conn.id, int)
    conn.close()


def test_opens_over_tcp(fb_server_db):
    conn = fb.connect(**server_keys(fb_server_db))
    try:
        assert "connected=True" in repr(conn)
        assert conn.connectstring.endswith(";password=***;charset=UTF8")
    finally:
        conn.close()


def test_wrong_password(fb_server_db):
    keys = dict(server_keys(fb_server_db), password="not-the-password")
    with pytest.raises(fb.IBCOperationalError) as info:
        fb.connect(**keys)
    assert info.value.error_code == "-902"
    assert str(info.value) == ("Your user name and password are not defined. "
                               "Ask your database administrator to set up a Firebird login.")


def test_missing_database(tmp_path):
    with pytest.raises(fb.IBCOperationalError) as info:
        fb.connect(database=str(tmp_path / "missing.fdb"))
    assert "missing.fdb" in str(info.value)


# ---- the client library, each in a fresh process ---------------------------------------------

def run_fresh(code):
    """Runs code in a new interpreter with the tested package on the path; returns its stdout."""
    env = dict(os.environ, PYTHONPATH=str(BUILD_DIR))
    done = subprocess.run([PYTHON, "-c", code], capture_output=True, text=True, env=env, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def test_stub_client_is_refused(tmp_path):
    if not STUB_LIBRARY.exists():
        pytest.skip("the stub client library is not built (target kestro_fbstub_full)")
    out = run_fresh(f"""
import kestro.firebird as fb
try:
    fb.connect(database={str(tmp_path / 'x.fdb')!r}, ClientLibrary={str(STUB_LIBRARY)!r})
except fb.OperationalError as e:
    print(str(e))
""")
    assert out.strip() == ("Client library is not supported . PlatformCode:li . Distribution:s . VerStr:9.8"
                           " . Major:9 . Minor:8 . MinorMinor:7 . Build:6")


@pytest.mark.parametrize("name", ["x.fdb", "x.db", "x.gdb"])
def test_default_client_library(name, tmp_path, fb_isql):
    path = str(tmp_path / name)
    done = fb_isql(f"create database '{path}';\n")
    assert done.returncode == 0, done.stdout + done.stderr
    out = run_fresh(f"""
import kestro.firebird as fb
conn = fb.connect(database={path!r})
print(conn.connectstring)
conn.close()
maps = open('/proc/self/maps').read()
print('/libfbclient.so' in maps)
""")
    assert out.split() == [f"database={path}", "True"]
