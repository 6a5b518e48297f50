"""The Firebird test setup: the database fixtures, and the client texts of a failed attach
that the C++ binding tests expect (read here straight from libfbclient with ctypes)."""

import ctypes
import os

import pytest


@pytest.mark.parametrize("fixture", ["fb_embedded_db", "fb_server_db"])
def test_database_fixtures(request, fixture, fb_isql, tmp_path):
    db = request.getfixturevalue(fixture)
    assert os.path.isfile(db.path)
    if db.user is None:
        assert db.dsn == db.path and os.path.dirname(db.path) == str(tmp_path)
    else:
        assert db.dsn.startswith("127.0.0.1/") and db.dsn.endswith(":" + db.path)
    done = fb_isql(
        "set list on;\n"
        "select mon$sql_dialect as dialect, trim(rdb$character_set_name) as charset,\n"
        "       (select count(*) from rdb$relations where rdb$system_flag = 0) as user_tables\n"
        "from mon$database cross join rdb$database;\n",
        database=db.dsn, user=db.user, password=db.password)
    assert done.returncode == 0, done.stdout + done.stderr
    values = dict(line.split(None, 1) for line in done.stdout.splitlines() if line.strip())
    assert values == {"DIALECT": "3", "CHARSET": "UTF8", "USER_TABLES": "0"}


def test_failed_attach_texts(tmp_path):
    try:
        lib = ctypes.CDLL("libfbclient.so.2")
    except OSError as e:
        pytest.skip(f"no Firebird client library: {e}")
    status = (ctypes.c_ssize_t * 20)()
    handle = ctypes.c_uint(0)
    path = str(tmp_path / "missing.fdb").encode()
    lib.isc_attach_database.restype = ctypes.c_ssize_t
    assert lib.isc_attach_database(status, len(path), path, ctypes.byref(handle), 0, None) > 0
    assert status[1] == 335544344
    lib.isc_sqlcode.restype = ctypes.c_int
    sqlcode = lib.isc_sqlcode(status)
    assert sqlcode == -902

    buf = ctypes.create_string_buffer(4096)
    lib.isc_sql_interprete(ctypes.c_short(sqlcode), buf, ctypes.c_short(len(buf)))
    assert buf.value == (b"Unsuccessful execution caused by a system error that precludes successful "
                         b"execution of subsequent statements")
    cursor = ctypes.cast(status, ctypes.POINTER(ctypes.c_ssize_t))
    lines = []
    while lib.fb_interpret(buf, len(buf), ctypes.byref(cursor)) > 0:
        lines.append(buf.value)
    assert lines == [b'I/O error during "open" operation for file "' + path + b'"',
                     b"Error while trying to open file", b"No such file or directory"]
    lib.fb_sqlstate(buf, status)
    assert buf.value == b"08001"
