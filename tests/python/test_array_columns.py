"""Array columns from Python: the module gives them no Python value.

The rows are written with the client library's own array calls (through ctypes), since
neither SQL nor the module can write an array; the module then reads the table.
"""
import ctypes
import ctypes.util

import pytest

import kestro.firebird as fb


class ArrayBound(ctypes.Structure):
    _fields_ = [("lower", ctypes.c_short), ("upper", ctypes.c_short)]


class ArrayDesc(ctypes.Structure):
    _fields_ = [("dtype", ctypes.c_ubyte), ("scale", ctypes.c_byte), ("length", ctypes.c_ushort),
                ("field_name", ctypes.c_char * 32), ("relation_name", ctypes.c_char * 32),
                ("dimensions", ctypes.c_short), ("flags", ctypes.c_short), ("bounds", ArrayBound * 16)]


class XSQLVar(ctypes.Structure):
    _fields_ = [("sqltype", ctypes.c_short), ("sqlscale", ctypes.c_short), ("sqlsubtype", ctypes.c_short),
                ("sqllen", ctypes.c_short), ("sqldata", ctypes.c_void_p), ("sqlind", ctypes.c_void_p),
                ("sqlname_length", ctypes.c_short), ("sqlname", ctypes.c_char * 32),
                ("relname_length", ctypes.c_short), ("relname", ctypes.c_char * 32),
                ("ownname_length", ctypes.c_short), ("ownname", ctypes.c_char * 32),
                ("aliasname_length", ctypes.c_short), ("aliasname", ctypes.c_char * 32)]


class XSQLDA(ctypes.Structure):
    _fields_ = [("version", ctypes.c_short), ("sqldaid", ctypes.c_char * 8), ("sqldabc", ctypes.c_int),
                ("sqln", ctypes.c_short), ("sqld", ctypes.c_short), ("sqlvar", XSQLVar * 1)]


SQL_ARRAY = 540


def write_array_row(path, row_id, values):
    """INSERT INTO T (ID, C) VALUES (row_id, values) with C an INTEGER[1:3] column."""
    name = ctypes.util.find_library("fbclient")
    if name is None:
        pytest.skip("the Firebird client library is not installed")
    lib = ctypes.CDLL(name)
    status = (ctypes.c_int64 * 20)()
    db = ctypes.c_uint(0)
    tr = ctypes.c_uint(0)

    def check(result, step):
        assert result == 0, f"{step} failed (status {status[1]})"

    check(lib.isc_attach_database(status, 0, path.encode(), ctypes.byref(db), 0, None), "attach")
    try:
        check(lib.isc_start_transaction(status, ctypes.byref(tr), 1, ctypes.byref(db), 0, None), "start")
        desc = ArrayDesc()
        check(lib.isc_array_lookup_bounds(status, ctypes.byref(db), ctypes.byref(tr), b"T", b"C",
                                          ctypes.byref(desc)), "lookup bounds")
        data = (ctypes.c_int32 * len(values))(*values)
        size = ctypes.c_int(ctypes.sizeof(data))
        array_id = ctypes.c_uint64(0)
        check(lib.isc_array_put_slice(status, ctypes.byref(db), ctypes.byref(tr), ctypes.byref(array_id),
                                      ctypes.byref(desc), data, ctypes.byref(size)), "put slice")
        params = XSQLDA(version=1, sqln=1, sqld=1)
        params.sqlvar[0].sqltype = SQL_ARRAY
        params.sqlvar[0].sqllen = 8
        params.sqlvar[0].sqldata = ctypes.addressof(array_id)
        sql = f"INSERT INTO T (ID, C) VALUES ({row_id}, ?)".encode()
        check(lib.isc_dsql_execute_immediate(status, ctypes.byref(db), ctypes.byref(tr), 0, sql, 3,
                                             ctypes.byref(params)), "insert")
        check(lib.isc_commit_transaction(status, ctypes.byref(tr)), "commit")
    finally:
        lib.isc_detach_database(status, ctypes.byref(db))


def test_array_column_has_no_python_value(fb_embedded_db):
    conn = fb.connect(database=fb_embedded_db.path)
    try:
        cur = conn.cursor()
        cur.execute("create table t (id integer, c integer[1:3])")
        conn.commit()
    finally:
        conn.close()
    write_array_row(fb_embedded_db.path, 1, [10, 20, 30])

    conn = fb.connect(database=fb_embedded_db.path)
    try:
        cur = conn.cursor()
        # The server holds the array; the module reads its elements as plain values.
        assert cur.execute("select c[1], c[2], c[3] from t").fetchone() == (10, 20, 30)
        with pytest.raises(fb.OperationalError, match="^unsupported value type$"):
            cur.execute("select c from t").fetchone()
    finally:
        conn.close()
