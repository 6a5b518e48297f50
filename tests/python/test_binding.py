"""Parameter binding: values of every length reach the database whole through execute and
executemany (inline text, long values into blobs, over-long values refused), embedded and over
TCP."""
import datetime
import os

import pytest

import kestro.firebird as fb


@pytest.fixture(params=["embedded", "server"])
def db(request):
    return request.getfixturevalue("fb_embedded_db" if request.param == "embedded" else "fb_server_db")


def connect(db, charset="UTF8"):
    keys = dict(database=db.path, charset=charset)
    if db.user is not None:
        keys.update(server="127.0.0.1", port=int(os.environ["FB_TEST_PORT"]), user=db.user, password=db.password)
    return fb.connect(**keys)


@pytest.fixture
def conn(db):
    c = connect(db)
    yield c
    try:
        c.close()
    except fb.InterfaceError:
        pass


def make_table(conn, columns):
    cur = conn.cursor()
    cur.execute(f"create table t (n integer, {columns})")
    conn.commit()
    return cur


def insert(cur, column, values, path):
    """Inserts (row number, value) rows through execute row by row or one executemany."""
    rows = list(enumerate(values))
    sql = f"insert into t (n, {column}) values (?, ?)"
    if path == "execute":
        for row in rows:
            cur.execute(sql, row)
    else:
        cur.executemany(sql, rows)


def stored(cur, column):
    return [v for _, v in cur.execute(f"select n, {column} from t order by n").fetchall()]


def as_bytes(value):
    return None if value is None else bytes(value)


PATHS = ["execute", "executemany"]


def latin(n):
    # Non-ASCII single-byte characters travel as two bytes of UTF-8: the longest values
    # are ASCII.
    return "é" * n if n <= 256 else "x" * n


# (column type, connection character set, the longest value the column takes, a value of n
# characters or bytes). A UTF8 connection takes at most 8,191 characters for any text
# parameter (32,767 bytes of UTF-8), so the single-byte columns are filled through a
# connection in their own character set.
TEXT_COLUMNS = [
    ("varchar(8191) character set utf8", "UTF8", 8191, lambda n: "😀" * n),
    ("char(8191) character set utf8", "UTF8", 8191, lambda n: "ж" * n),
    ("varchar(32765) character set win1252", "WIN1252", 32765, latin),
    ("char(32767) character set win1252", "WIN1252", 32767, latin),
    ("varchar(32765) character set octets", "UTF8", 32765, lambda n: bytes(i % 251 + 1 for i in range(n))),
    ("char(32767) character set octets", "UTF8", 32767, lambda n: bytes(i % 251 + 1 for i in range(n))),
]


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("sqltype, charset, longest, make", TEXT_COLUMNS, ids=[c[0] for c in TEXT_COLUMNS])
def test_text_lengths(db, path, sqltype, charset, longest, make):
    conn = connect(db, charset)
    cur = make_table(conn, f"v {sqltype}")
    values = [make(n) for n in sorted({min(n, longest) for n in (0, 1, 255, 256, 32767)} | {longest})]
    insert(cur, "v", values, path)
    got = stored(cur, "v")
    conn.close()
    if isinstance(values[0], bytes):
        got = [as_bytes(g) for g in got]
        if sqltype.startswith("char"):
            # A fixed-length binary column pads with zero bytes.
            got = [g.rstrip(b"\0") for g in got]
    assert got == values


BLOB_LENGTHS = [0, 1, 65535, 65536, 70000, 10 * 1024 * 1024]


@pytest.mark.parametrize("path", PATHS)
def test_blob_lengths(conn, path):
    cur = make_table(conn, "b blob, s blob sub_type text character set utf8")
    data = [bytes(i % 256 for i in range(n)) for n in BLOB_LENGTHS]
    # bytes and the module's binary type into a binary blob.
    insert(cur, "b", data + [fb.binary(d) for d in data], path)
    assert [as_bytes(g) for g in stored(cur, "b")] == data + data
    cur.execute("delete from t")
    # 4-byte characters into a text blob, 32,768 to 65,535 bytes included.
    texts = [("a😀" * (n // 5 + 1))[:n] for n in BLOB_LENGTHS + [32768, 40000]]
    insert(cur, "s", texts, path)
    cur.addtypecast(417, str)
    assert stored(cur, "s") == texts


def test_long_text_as_a_blob_expression(conn):
    cur = conn.cursor()
    sql = "select char_length(cast(? as blob sub_type text)) from rdb$database"
    for text in ("x" * 40000, "😀" * 8192):
        assert cur.execute(sql, (text,)).fetchone() == (len(text),)


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("sqltype, value", [
    ("varchar(8191) character set utf8", "😀" * 8192),          # 32,768 bytes
    ("varchar(32765) character set win1252", "x" * 40000),
    ("varchar(3) character set octets", b"abcdef"),
    ("char(3) character set octets", b"abcd"),
    ("varchar(32765) character set octets", b"\1" * 65536),
], ids=["utf8-32768-bytes", "win1252-40000", "octets-varchar-6", "octets-char-4", "octets-65536"])
def test_over_long_values_are_refused(conn, path, sqltype, value):
    cur = make_table(conn, f"v {sqltype}")
    with pytest.raises(fb.OperationalError, match="string right truncation"):
        insert(cur, "v", [value, value], path)
    assert cur.execute("select count(*) from t").fetchone() == (0,)


# ---- executemany stores what execute stores --------------------------------------------------

EXECUTEMANY_ROWS = [
    ("double precision", [1, 0.75, 0.01, None, 2]),
    ("timestamp", [datetime.date(2020, 1, 1), datetime.datetime(2020, 1, 1, 5, 6, 7, 250000), None]),
    ("varchar(10)", [1, "abc", None, 22]),
    ("integer", [5, "7", None, 8]),
]


@pytest.mark.parametrize("sqltype, values", EXECUTEMANY_ROWS, ids=[t for t, _ in EXECUTEMANY_ROWS])
def test_executemany_stores_what_execute_stores(conn, sqltype, values):
    cur = make_table(conn, f"v {sqltype}")
    insert(cur, "v", values, "execute")
    one_by_one = stored(cur, "v")
    cur.execute("delete from t")
    insert(cur, "v", values, "executemany")
    assert cur.rowcount == len(values)
    assert stored(cur, "v") == one_by_one


def test_executemany_of_mixed_rows_is_one_unit(conn):
    cur = make_table(conn, "v varchar(3)")
    with pytest.raises(fb.OperationalError, match="string right truncation"):
        insert(cur, "v", [1, 2, "abc", "toolong"], "executemany")
    assert cur.execute("select count(*) from t").fetchone() == (0,)


# ---- numbers without a value in an exact type ---------------------------------------------------

@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("sqltype", ["integer", "bigint", "numeric(18, 4)", "smallint"])
def test_nan_and_infinities_into_exact_numbers_are_refused(conn, path, sqltype):
    cur = make_table(conn, f"v {sqltype}")
    for value in (float("nan"), float("inf"), float("-inf")):
        with pytest.raises(fb.OperationalError, match="cannot be stored in parameter"):
            insert(cur, "v", [value, value], path)
    assert cur.execute("select count(*) from t").fetchone() == (0,)
    insert(cur, "v", [2.0], path)  # a finite float still converts
    assert stored(cur, "v") == [2]


# ---- TIMESTAMP and TIME keep 1/10000 second --------------------------------------------------

D = datetime.datetime
T = datetime.time
# (bound, stored as isql-fb lists it, read back)
CLOCK_CASES = [
    (D(2024, 1, 1, 12, 30, 15, 123400), "2024-01-01 12:30:15.1234", D(2024, 1, 1, 12, 30, 15, 123400)),
    (D(2024, 1, 1, 12, 30, 15, 123456), "2024-01-01 12:30:15.1235", D(2024, 1, 1, 12, 30, 15, 123500)),
    (D(2024, 1, 1, 12, 30, 16, 123449), "2024-01-01 12:30:16.1234", D(2024, 1, 1, 12, 30, 16, 123400)),
    (D(1, 1, 1, 0, 0, 0, 100), "0001-01-01 00:00:00.0001", D(1, 1, 1, 0, 0, 0, 100)),
    (D(1800, 6, 1, 6, 0, 1, 999900), "1800-06-01 06:00:01.9999", D(1800, 6, 1, 6, 0, 1, 999900)),
    (D(9999, 12, 31, 23, 59, 59, 999900), "9999-12-31 23:59:59.9999", D(9999, 12, 31, 23, 59, 59, 999900)),
    (D(2024, 2, 28, 23, 59, 59, 999960), "2024-02-29 00:00:00.0000", D(2024, 2, 29)),
    (T(12, 30, 15, 123400), "12:30:15.1234", T(12, 30, 15, 123400)),
    (T(0, 0, 0, 100), "00:00:00.0001", T(0, 0, 0, 100)),
    (T(23, 59, 59, 999960), "23:59:59.9999", T(23, 59, 59, 999900)),
]


@pytest.mark.parametrize("path", PATHS)
def test_timestamps_and_times_keep_ten_thousandths(db, fb_isql, path):
    conn = connect(db)
    cur = make_table(conn, "ts timestamp, tm time")
    stamps = [c for c in CLOCK_CASES if isinstance(c[0], D)]
    times = [c for c in CLOCK_CASES if isinstance(c[0], T)]
    rows = [(i, c[0], times[i][0] if i < len(times) else None) for i, c in enumerate(stamps)]
    if path == "execute":
        for row in rows:
            cur.execute("insert into t (n, ts, tm) values (?, ?, ?)", row)
    else:
        cur.executemany("insert into t (n, ts, tm) values (?, ?, ?)", rows)
    got = cur.execute("select ts, tm from t order by n").fetchall()
    assert [g[0] for g in got] == [c[2] for c in stamps]
    assert [g[1] for g in got[:len(times)]] == [c[2] for c in times]
    # A fetched value finds its own row.
    for n, (ts, tm) in enumerate(got):
        assert cur.execute("select n from t where ts = ?", (ts,)).fetchall() == [(n,)]
        if tm is not None:
            assert cur.execute("select n from t where tm = ?", (tm,)).fetchall() == [(n,)]
    conn.commit()
    conn.close()  # the embedded engine holds its file exclusively
    done = fb_isql("select cast(ts as varchar(30)), cast(tm as varchar(20)) from t order by n;\n",
                   database=db.dsn, user=db.user, password=db.password)
    for c in CLOCK_CASES:
        assert c[1] in done.stdout, done.stdout + done.stderr


def test_fractions_written_by_isql_are_read_whole(db, fb_isql):
    conn = connect(db)
    make_table(conn, "ts timestamp, tm time")
    conn.close()
    done = fb_isql("insert into t values (1, '2024-01-01 12:30:15.1234', '12:30:15.0001');\ncommit;\n",
                   database=db.dsn, user=db.user, password=db.password)
    assert done.returncode == 0, done.stdout + done.stderr
    conn = connect(db)
    cur = conn.cursor()
    ts, tm = cur.execute("select ts, tm from t").fetchone()
    assert (ts, tm) == (D(2024, 1, 1, 12, 30, 15, 123400), T(12, 30, 15, 100))
    assert cur.execute("select n from t where ts = ? and tm = ?", (ts, tm)).fetchall() == [(1,)]
    conn.close()


@pytest.mark.parametrize("path", PATHS)
def test_non_ascii_text_without_a_connection_character_set(db, path):
    conn = connect(db, "NONE")
    cur = make_table(conn, "v varchar(10) character set utf8, c char(4) character set utf8")
    rows = [(1, "éééééééééé", "жжжж"), (2, "😀😀😀", "ab"), (3, None, "ж")]
    sql = "insert into t (n, v, c) values (?, ?, ?)"
    if path == "execute":
        for row in rows:
            cur.execute(sql, row)
    else:
        cur.executemany(sql, rows)
    assert cur.execute("select n, v, c from t order by n").fetchall() == rows
    with pytest.raises(fb.OperationalError, match="string right truncation"):
        cur.executemany(sql, [(4, "é" * 11, "x"), (5, "x", "y")])
    conn.close()


# ---- one value bound: (value kind x parameter type, with and without setinputsizes) ---------

DAY = datetime.date(2024, 2, 29)
CLOCK = datetime.time(12, 30, 15, 250000)
MOMENT = datetime.datetime(2024, 2, 29, 12, 30, 15, 250000)
# (column type, value, declared input size or None, stored value or the error text)
BIND_CASES = [
    ("integer", 7, None, 7),
    ("integer", 7, int, 7),
    ("integer", 2.0, int, 2),
    ("integer", 2.7, int, "invalid parameter value"),
    ("integer", "42", int, 42),
    ("integer", "abc", int, "invalid parameter value"),
    ("integer", None, int, None),
    ("integer", DAY, bool, "invalid param type"),
    ("double precision", 7, float, 7.0),
    ("double precision", 0.75, None, 0.75),
    ("boolean", True, None, True),
    ("varchar(20)", "ab", None, "ab"),
    ("varchar(20)", b"ab", None, "ab"),
    ("varchar(20)", fb.binary(b"ab"), None, "ab"),
    ("varchar(20)", 7, str, "7"),
    ("varchar(20)", 7, 10, "7"),
    ("varchar(20)", DAY, None, "2024-02-29"),
    ("varchar(20)", CLOCK, None, "12:30:15.2500"),
    ("varchar(30)", MOMENT, None, "29-FEB-2024 12:30:15.2500"),  # the server's own text of a TIMESTAMP
    ("char(5)", "ab", None, "ab"),
    ("char(5)", b"ab", None, "ab"),
    ("varchar(5) character set octets", "ab", bytes, b"ab"),
    ("blob sub_type text", "text", None, "text"),
    ("blob sub_type text", b"text", None, "text"),
    ("blob sub_type text", fb.binary(b"text"), None, "text"),
    ("blob", b"\0\1", None, b"\0\1"),
    ("blob", fb.binary(b"\0\1"), None, b"\0\1"),
    ("blob", "ab", None, b"ab"),
    ("date", DAY, None, DAY),
    ("date", MOMENT, None, DAY),
    ("date", datetime.datetime(2024, 2, 29), datetime.date, DAY),
    ("date", MOMENT, datetime.date, "invalid parameter value"),
    ("time", CLOCK, None, CLOCK),
    ("time", MOMENT, None, CLOCK),
    ("timestamp", MOMENT, None, MOMENT),
    ("timestamp", "2024-02-29 12:30:15.25", datetime.datetime, MOMENT),
    ("time", CLOCK, datetime.datetime, CLOCK),
    ("timestamp", DAY, None, datetime.datetime(2024, 2, 29)),
]


@pytest.mark.parametrize("sqltype, value, size, expected", BIND_CASES,
                         ids=[f"{c[0]}-{type(c[1]).__name__}-{getattr(c[2], '__name__', c[2])}" for c in BIND_CASES])
def test_bind_value(econn_utf8, sqltype, value, size, expected):
    cur = make_table(econn_utf8, f"v {sqltype}")
    if size is not None:
        cur.setinputsizes(None, size)
    if isinstance(expected, str) and expected.startswith("invalid"):
        with pytest.raises(fb.OperationalError, match=f"^{expected}$"):
            cur.execute("insert into t (n, v) values (?, ?)", (1, value))
        assert cur.execute("select count(*) from t").fetchone() == (0,)
        return
    cur.execute("insert into t (n, v) values (?, ?)", (1, value))
    cur.setinputsizes()
    cur.addtypecast(417, str)
    (got,) = cur.execute("select v from t").fetchone()
    assert (as_bytes(got) if isinstance(expected, bytes) else got) == expected


@pytest.fixture
def econn_utf8(fb_embedded_db):
    c = connect(fb_embedded_db)
    yield c
    c.close()
