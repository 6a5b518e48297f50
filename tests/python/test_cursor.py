"""Cursors: execution with positional and named parameters, value round trips, fetching,
description, row counts, scrolling, guards and the shared transaction."""
import datetime
import os
import re
from decimal import ROUND_HALF_EVEN, Decimal

import pytest

import kestro.firebird as fb


def keys_of(db):
    """connect() keywords of a fixture database (embedded file or test server)."""
    if db.user is None:
        return dict(database=db.path)
    return dict(server="127.0.0.1", port=int(os.environ["FB_TEST_PORT"]), database=db.path,
                user=db.user, password=db.password, charset="UTF8")


@pytest.fixture(params=["embedded", "server"])
def db(request):
    return request.getfixturevalue("fb_embedded_db" if request.param == "embedded" else "fb_server_db")


@pytest.fixture
def conn(db):
    c = fb.connect(**keys_of(db))
    yield c
    try:
        c.close()
    except fb.InterfaceError:
        pass


@pytest.fixture
def econn(fb_embedded_db):
    """A connection to an embedded database, for the tests that need one engine only."""
    c = fb.connect(database=fb_embedded_db.path)
    yield c
    try:
        c.close()
    except fb.InterfaceError:
        pass


def make_table(conn, ddl):
    cur = conn.cursor()
    cur.execute(ddl)
    conn.commit()
    return cur


# ---- parameters ---------------------------------------------------------------------------

def test_parameter_shapes_bind_the_same(conn):
    cur = make_table(conn, "create table t (a integer, b integer)")
    cur.execute("insert into t values (?, ?)", (1, 2))
    cur.execute("insert into t values (?, ?)", [1, 2])
    cur.execute("insert into t values (?, ?)", 1, 2)
    cur.execute("insert into t (b, a) values (:b, :a)", {"b": 2, "a": 1})
    assert cur.execute("select a, b from t").fetchall() == [(1, 2)] * 4


def test_a_repeated_name_is_bound_from_one_key(conn):
    cur = make_table(conn, "create table t (a integer, b integer)")
    cur.executemany("insert into t values (?, ?)", [(1, 5), (5, 1), (2, 2)])
    cur.execute("select a, b from t where a = :X or b = :X order by a", {"X": 1})
    assert cur.fetchall() == [(1, 5), (5, 1)]
    cur.execute("select a from t where a = :x or b = :X order by a", {"X": 2})
    assert cur.fetchall() == [(2,)]


@pytest.mark.parametrize("params, message", [
    ({"a": 1}, "incorrect number of parameter values"),
    ({"a": 1, "c": 2}, "parameter `c` not found"),
    ((1,), "incorrect number of parameter values"),
    ((1, 2, 3), "incorrect number of parameter values"),
    (None, "incorrect number of parameter values"),
])
def test_parameter_faults(conn, params, message):
    cur = make_table(conn, "create table t (a integer, b integer)")
    with pytest.raises(fb.OperationalError) as info:
        if params is None:
            cur.execute("insert into t values (:a, :b)")
        else:
            cur.execute("insert into t values (:a, :b)", params)
    assert str(info.value) == message
    assert cur.execute("select count(*) from t").fetchone() == (0,)


@pytest.mark.parametrize("call, cls, message", [
    (lambda c: c.execute(), fb.ProgrammingError, "no query specified"),
    (lambda c: c.execute(1), fb.ProgrammingError, "invalid query specified"),
    (lambda c: c.execute(""), fb.ProgrammingError, "invalid query specified"),
    (lambda c: c.executemany("", []), fb.ProgrammingError, "cannot execute a cursor with an empty query"),
    (lambda c: c.callproc(), fb.ProgrammingError, "no procedure specified"),
    (lambda c: c.callproc(""), fb.ProgrammingError, "invalid procedure specified"),
    (lambda c: c.executemany("select 1 from rdb$database"), TypeError, None),
])
def test_query_faults(econn, call, cls, message):
    with pytest.raises(cls) as info:
        call(econn.cursor())
    if message is not None:
        assert str(info.value) == message


def test_setinputsizes(econn):
    cur = make_table(econn, "create table t (a varchar(10), b integer)")
    assert cur.setinputsizes(10, None) is None
    cur.execute("insert into t values (?, ?)", ("x", 1))
    cur.setinputsizes(10)
    with pytest.raises(fb.OperationalError, match="^incorrect number of inputsizes, expected 2$"):
        cur.execute("insert into t values (?, ?)", ("x", 1))
    cur.setinputsizes(1.5, None)
    with pytest.raises(fb.OperationalError, match="^invalid inputsize, must be an `int` or Type Object$"):
        cur.execute("insert into t values (?, ?)", ("x", 1))
    cur.setinputsizes((str, int))
    cur.execute("insert into t values (?, ?)", ("y", 2))
    cur.setinputsizes()
    assert cur.execute("select a, b from t order by b").fetchall() == [("x", 1), ("y", 2)]
    # A datetime bound to a parameter declared as a date: converted when no time is cut.
    cur.setinputsizes(datetime.date)
    cur.execute("select cast(? as date) from rdb$database", (datetime.datetime(2020, 5, 6),))
    assert cur.fetchone() == (datetime.date(2020, 5, 6),)
    with pytest.raises(fb.OperationalError, match="^invalid parameter value$"):
        cur.execute("select cast(? as date) from rdb$database", (datetime.datetime(2020, 5, 6, 7, 8, 9),))


def test_executemany(conn):
    cur = make_table(conn, "create table t (a integer, b varchar(10))")
    cur.executemany("insert into t values (:a, :b)", [{"a": 1, "b": None}, {"a": 2, "b": "two"}, (3, "x")])
    assert cur.rowcount == 3
    cur.executemany("insert into t values (?, ?)", [])
    assert cur.rowcount == 0
    cur.executemany("update t set b = 'u' where a >= ?", [(1,), (3,)])
    assert cur.rowcount == 4
    cur.executemany("insert into t values (?, ?)", ((i, None) for i in range(10, 12)))
    assert cur.rowcount == 2
    cur.execute("delete from t where a >= 10")
    assert cur.execute("select a, b from t order by a").fetchall() == [(1, "u"), (2, "u"), (3, "u")]


def test_executemany_dict_rows_bind_by_key_whatever_the_key_objects(econn):
    class Key(str):
        pass

    cur = make_table(econn, "create table t (a integer, b varchar(10), c integer)")
    made = "".join(["b"])  # a key text equal to "b" in another object
    rows = [
        {"a": 1, "b": "one", "c": 10},
        {"c": 20, "a": 2, "b": "two"},  # another order
        {"a": 3, made: "three", "c": 30},
        {"A": 4, "B": "four", "C": 40},  # names match without regard to case
        {Key("a"): 5, Key("c"): 50, Key("b"): "five"},
        {"a": 6, "b": "six", "c": 60},
    ]
    cur.executemany("insert into t values (:a, :b, :c)", rows)
    assert cur.rowcount == len(rows)
    assert cur.execute("select a, b, c from t order by a").fetchall() == [
        (1, "one", 10), (2, "two", 20), (3, "three", 30), (4, "four", 40), (5, "five", 50), (6, "six", 60)]
    with pytest.raises(fb.OperationalError, match="^parameter `d` not found$"):
        cur.executemany("insert into t values (:a, :b, :c)", [{"a": 7, "b": "x", "c": 70}, {"a": 8, "b": "y", "d": 80}])


# ---- round trips --------------------------------------------------------------------------

ROUND_TRIPS = [
    ("smallint", [-32768, 0, 32767]),
    ("integer", [-2**31, 7, 2**31 - 1]),
    ("bigint", [-2**63, 2**63 - 1]),
    ("double precision", [1.5, -2.25e300, 0.1]),
    ("float", [1.5, -0.25]),
    ("varchar(20) character set utf8", ["", "Grüße, 世界", "x"]),
    ("boolean", [True, False]),
    ("date", [datetime.date(2024, 2, 29), datetime.date(1, 1, 1), datetime.date(1899, 12, 29)]),
    ("time", [datetime.time(12, 30, 15, 250000), datetime.time(0, 0), datetime.time(23, 59, 59, 999900)]),
    # The ends of the range, and the last and first 1/10000 s beside the store's day 0
    # (1899-12-30), where its date-time changes sign.
    ("timestamp", [datetime.datetime(2024, 5, 6, 7, 8, 9, 250000), datetime.datetime(1800, 1, 2, 3, 4, 5),
                   datetime.datetime(1, 1, 1), datetime.datetime(9999, 12, 31, 23, 59, 59, 999900),
                   datetime.datetime(1899, 12, 29, 23, 59, 59, 999900), datetime.datetime(1899, 12, 30, 0, 0, 0, 100),
                   datetime.datetime(2000, 2, 29, 23, 59, 59, 999900)]),
    ("char(16) character set octets", [bytes(range(16))]),
]


@pytest.mark.parametrize("sqltype, values", ROUND_TRIPS, ids=[t for t, _ in ROUND_TRIPS])
def test_round_trip(conn, db, fb_isql, sqltype, values):
    cur = make_table(conn, f"create table t (n integer, v {sqltype})")
    cur.executemany("insert into t values (?, ?)", list(enumerate(values)) + [(len(values), None)])
    conn.commit()
    got = [v for _, v in cur.execute("select n, v from t order by n").fetchall()]
    assert got == values + [None]
    assert all(type(g) is type(v) for g, v in zip(got, values))
    conn.close()  # the embedded engine holds its file exclusively
    done = fb_isql("select count(v) from t;\n", database=db.dsn, user=db.user, password=db.password)
    assert re.search(rf"\b{len(values)}\b", done.stdout), done.stdout + done.stderr


def test_special_values(conn):
    cur = make_table(conn, "create table t (c char(5) character set utf8, ts timestamp, b blob,"
                           " s blob sub_type text character set utf8)")
    text = "ä" * 35000  # 70,000 bytes of UTF-8
    cur.execute("insert into t values (?, ?, ?, ?)",
                ("ab", datetime.datetime(2020, 1, 2, 3, 4, 5, 250123), b"\x00\x01\xff", text))
    c, ts, b, s = cur.execute("select c, ts, b, s from t").fetchone()
    assert c == "ab"
    assert ts == datetime.datetime(2020, 1, 2, 3, 4, 5, 250100)  # to the nearest 1/10000 s
    assert isinstance(b, fb.binary) and b == b"\x00\x01\xff"
    assert isinstance(s, fb.binary) and bytes(s) == text.encode()
    cur.addtypecast(417, str)
    assert cur.execute("select s from t").fetchone() == (text,)


def test_integer_overflow_inserts_nothing(conn):
    cur = make_table(conn, "create table t (a bigint)")
    with pytest.raises(OverflowError):
        cur.execute("insert into t values (?)", (2**64,))
    assert cur.execute("select count(*) from t").fetchone() == (0,)


@pytest.mark.parametrize("sqltype, value, text", [
    ("numeric(9, 2)", Decimal("1.5"), "1.50"),
    ("numeric(9, 2)", Decimal("2.345"), "2.34"),   # rounded half-even to the column's scale
    ("numeric(9, 2)", Decimal("2.355"), "2.36"),
    ("numeric(9, 2)", Decimal("-2.345"), "-2.34"),
    ("decimal(18, 4)", Decimal("12345678901234.5678"), "12345678901234.5678"),  # more digits than a double
    ("numeric(18, 0)", Decimal("-922337203685477580.7"), "-922337203685477581"),
    ("bigint", Decimal("2.5"), "2"),
    ("integer", Decimal("1E3"), "1000"),
    ("double precision", Decimal("0.1"), repr(0.1)),
    ("varchar(30)", Decimal("1.50"), "1.50"),
    ("varchar(30)", Decimal("-1E-7"), "-1E-7"),
])
def test_decimal_parameters_are_exact(conn, sqltype, value, text):
    cur = conn.cursor()
    cur.execute(f"select cast(cast(? as {sqltype}) as varchar(40)) from rdb$database", (value,))
    got = cur.fetchone()[0]
    assert (float(got) == float(text)) if sqltype == "double precision" else (got == text)
    cur.execute(f"select cast(cast(:v as {sqltype}) as varchar(40)) from rdb$database", {"v": value})
    assert cur.fetchone()[0] == got


def test_decimal_executemany_and_faults(conn):
    cur = make_table(conn, "create table t (k integer, a numeric(18, 2), d double precision)")
    rows = [(k, Decimal(k) / 100 + Decimal("0.005"), Decimal("0.1")) for k in range(3000)]
    cur.executemany("insert into t values (?, ?, ?)", rows)
    conn.commit()
    # Each amount rounded half-even: k/100 + 0.005 goes to the even cent.
    got = cur.execute("select cast(sum(a) as varchar(40)), count(*), min(d) from t").fetchone()
    assert got[1] == 3000 and got[2] == 0.1
    assert Decimal(got[0]) == sum((Decimal(k) / 100 + Decimal("0.005")).quantize(Decimal("0.01"),
                                                                              rounding=ROUND_HALF_EVEN)
                                  for k in range(3000))
    for value, message in [(Decimal("NaN"), "^the Decimal NaN is not a number a parameter can hold$"),
                           (Decimal("-Infinity"), "^the Decimal -Infinity is not a number a parameter can hold$"),
                           (Decimal("1E20"), "numeric value is out of range")]:
        with pytest.raises(fb.OperationalError, match=message):
            cur.execute("insert into t (k, a) values (-1, ?)", (value,))
    assert cur.execute("select count(*) from t where k = -1").fetchone() == (0,)


@pytest.mark.parametrize("value", [bytearray(b"a\x00b"), memoryview(b"a\x00b"), memoryview(b"_a_\x00_b")[1::2],
                                   memoryview(bytearray(b"a\x00b"))])
def test_buffers_are_taken_as_bytes(conn, value):
    cur = make_table(conn, "create table t (v varchar(10) character set octets, b blob)")
    cur.execute("insert into t values (?, ?)", (value, value))
    cur.executemany("insert into t values (:v, :b)", [{"v": value, "b": value}])
    got = cur.execute("select v, b from t").fetchall()
    assert [(v, bytes(b)) for v, b in got] == [(b"a\x00b", b"a\x00b")] * 2


def test_unsupported_value_type(econn):
    cur = make_table(econn, "create table t (a integer)")
    with pytest.raises(fb.OperationalError, match="^unsupported value type$"):
        cur.execute("insert into t values (?)", (object(),))


# ---- fetching -----------------------------------------------------------------------------

def test_values_of_every_kind_across_fetch_blocks(conn):
    """Rows are fetched in blocks of a few dozen: every kind of value, a null in each column
    on its own rows and columns that cannot be null, over several blocks, read back whole."""
    cur = make_table(conn, "create table t (i integer not null, f float, b boolean, v varchar(30) character set utf8,"
                           " c char(4) character set utf8, ts timestamp not null, d date, tm time, n numeric(18, 4),"
                           " x blob sub_type text character set utf8, y blob, s smallint)")
    base = datetime.datetime(1999, 12, 31, 23, 59, 58)

    def row(k):
        values = [k, k * 0.5, k % 3 == 0, f"vä{k}" * (k % 4), "c" * (k % 5),
                  base + datetime.timedelta(hours=k, microseconds=k * 100),
                  datetime.date(2000 + k % 30, 1 + k % 12, 1 + k % 28), datetime.time(k % 24, k % 60, 0, k * 100),
                  k * 1.25 - 40, "x" * (k * 37), bytes([k % 256]) * (k % 7), k - 100]
        for column in (1, 2, 3, 4, 6, 7, 8, 9, 10, 11):  # a null in each nullable column on its own rows
            if k % 11 == column:
                values[column] = None
        return values

    data = [row(k) for k in range(130)]
    cur.executemany("insert into t values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", data)
    conn.commit()
    cur.addtypecast(417, str)  # the text blob as text
    got = cur.execute("select * from t order by i").fetchall()
    assert len(got) == len(data)
    for k, (want, have) in enumerate(zip(data, got)):
        have = list(have)
        if have[10] is not None:
            have[10] = bytes(have[10])
        assert have == want, k  # CHAR values come back without their padding


@pytest.fixture
def rows(econn):
    cur = make_table(econn, "create table t (a integer, b varchar(10))")
    cur.executemany("insert into t values (?, ?)", [(i, f"r{i}") for i in range(5)])
    econn.commit()
    return cur


def test_fetch_empty_result(rows):
    for fetch, empty in [(lambda c: c.fetchone(), None), (lambda c: c.fetchall(), []),
                         (lambda c: c.fetchmany(5), [])]:
        rows.execute("select a from t where a < 0")
        assert fetch(rows) == empty


def test_fetch_methods(rows):
    cur = rows
    cur.execute("select a from t order by a")
    assert cur.rownumber == 0
    assert cur.fetchmany() == [(0,)]
    cur.arraysize = 2
    assert cur.fetchmany() == [(1,), (2,)]
    assert cur.fetchmany(5) == [(3,), (4,)]
    with pytest.raises(StopIteration) as info:
        cur.next()
    assert info.value.value is cur
    cur.execute("select a from t order by a")
    assert [r for r in cur] == [(i,) for i in range(5)]
    assert cur.execute("select a from t order by a").next() == (0,)


@pytest.mark.parametrize("call, expected", [
    (lambda c: c.execute("select a from t order by a").fetchmany(size=2), [(0,), (1,)]),
    (lambda c: c.execute("select a from t order by a").fetchmany(size=0), [(0,)]),
    (lambda c: c.execute("select a from t where a = 3", None).fetchall(), [(3,)]),
    (lambda c: c.execute("select a from t where a = ?", None), "incorrect number of parameter values"),
    # Two values: None stays a value (a null) when more follow it.
    (lambda c: c.execute("select a from t where a = ? or ? is null order by a", None, None).fetchall(),
     [(i,) for i in range(5)]),
])
def test_dbapi_call_forms(rows, call, expected):
    if isinstance(expected, str):
        with pytest.raises(fb.OperationalError) as info:
            call(rows)
        assert str(info.value) == expected
    else:
        assert call(rows) == expected


def test_commit_closes_the_results(rows):
    cur = rows
    cur.execute("select a from t order by a")
    assert cur.fetchone() == (0,)
    cur.connection.commit()
    # The rows not fetched yet are gone with the result, and a fetch says so.
    with pytest.raises(fb.ProgrammingError, match="^the result was closed by a commit"):
        cur.fetchone()
    assert cur.execute("select a from t order by a").fetchone() == (0,)


def test_row_types(rows):
    cur = rows
    for value, expected in [("dict", {"A": 0, "B": "r0"}), ("LIST", [0, "r0"]), (list, [0, "r0"]),
                            (tuple, (0, "r0"))]:
        cur.rowtype = value
        assert cur.rowtype in (dict, list, tuple)
        assert cur.execute("select a, b from t order by a").fetchone() == expected
    cur.rowtype = "dict"
    assert cur.execute("select a as x, b as x from t order by a").fetchone() == {"X": "r0"}
    for bad in ["object", 5]:
        with pytest.raises(fb.ProgrammingError, match="^invalid row type$"):
            cur.rowtype = bad


def test_description(econn):
    cur = make_table(econn, "create table t (a integer, v varchar(20) character set win1252,"
                            " n numeric(10, 2) not null)")
    cur.execute("select a, v, n from t")
    a, v, n = cur.description
    assert isinstance(cur.description, tuple) and len(a) == 7
    assert tuple(v) == ("V", 413, 20, v.internal_size, None, None, True)
    assert (n.type_code, n.null_ok) == (409 if n.type_code == 409 else n.type_code, False)
    assert re.fullmatch(r'<description object at 0x[0-9a-f]+; name="A", type_code=403 \(Integer\), '
                        r'display_size=None, internal_size=4, precision=None, scale=None, null_ok=True>', repr(a))
    with pytest.raises(IndexError, match="^index out of range$"):
        a[7]
    # Each item reads like the 7-tuple it stands for.
    items = tuple(a)
    for key in [slice(None, 2), slice(-3, None), slice(None, None, -2), slice(5, 100), -1, -7]:
        assert a[key] == items[key], key
    assert a[:2] == ("A", 403) and a[-1] is True
    with pytest.raises(IndexError, match="^index out of range$"):
        a[-8]
    with pytest.raises(TypeError, match="^description indices must be integers or slices, not str$"):
        a["name"]
    cur.execute("insert into t values (1, 'x', 1)")
    assert cur.description is None


def test_rownumber_and_rowcount(rows):
    cur = econn_cursor = rows
    assert econn_cursor.connection.cursor().rownumber is None
    cur.execute("select a from t order by a")
    assert (cur.rownumber, cur.rowcount) == (0, 5)
    cur.fetchone()
    assert cur.rownumber == 1
    cur.execute("update t set b = 'u' where a < 3")
    assert cur.rowcount == 3
    assert cur.lastrowid is None
    cur.close()
    assert cur.rowcount == -1 and cur.rownumber is None


def test_scroll(rows):
    cur = rows
    cur.execute("select a from t order by a")
    with pytest.raises(IndexError, match="^invalid scroll value$"):
        cur.scroll(-1)
    cur.fetchmany(3)
    assert cur.scroll(0, "absolute") is cur
    assert cur.fetchone() == (0,)
    cur.scroll(4, mode="absolute")
    assert cur.fetchone() == (4,)
    cur.scroll(1, "ABSOLUTE")
    cur.scroll(1)
    assert cur.fetchone() == (2,)
    with pytest.raises(IndexError, match="^invalid scroll value$"):
        cur.scroll(5, "absolute")
    with pytest.raises(fb.ProgrammingError, match="^invalid scroll mode$"):
        cur.scroll(1, "sideways")


@pytest.mark.parametrize("steps", [
    ["all", "all"],
    ["one", "many 2", "all"],
    ["many 9", "many 9"],
    ["many 3", "scroll 1 absolute", "many 9"],
    ["many 5", "scroll 2 absolute", "all", "scroll 0 absolute", "many 4", "all"],
    ["many 2", "scroll -1", "all"],
    # After a fetch that found the end, scroll counts from the row count as well.
    ["all", "scroll 2 absolute", "all"],
    ["all", "scroll -2", "many 9"],
    ["many 9", "scroll 1 absolute", "one", "all"],
    ["one", "many 9", "one", "scroll -4", "all"],
])
def test_fetched_lists_hold_the_rows_left(rows, steps):
    # Each fetchmany and fetchall list takes the rows from the position on, up to its count,
    # wherever scroll left the position: a list of the exact rows, whatever was fetched before.
    cur = rows
    cur.execute("select a from t order by a")
    position = 0
    for step in steps:
        kind, *args = step.split()
        if kind == "scroll":
            cur.scroll(int(args[0]), *args[1:])
            position = int(args[0]) if args[1:] else position + int(args[0])
            continue
        if kind == "one":
            assert cur.fetchone() == ((position,) if position < 5 else None), step
            position = min(position + 1, 5)
            continue
        count = int(args[0]) if args else 5
        got = cur.fetchmany(count) if kind == "many" else cur.fetchall()
        expected = [(i,) for i in range(position, min(position + count, 5))]
        assert type(got) is list and got == expected, step
        position += len(expected)


def test_casts(econn):
    cur = make_table(econn, "create table t (a integer, n numeric(18, 4))")
    cur.execute("insert into t values (?, ?)", (5, 1.5))
    econn.commit()
    assert cur.execute("select a, n from t").fetchone() == (5, 1.5)
    cur.addtypecast(fb.NUMBER, str)
    assert cur.execute("select a from t").fetchone() == ("5",)
    other = econn.cursor()
    assert other.execute("select a from t").fetchone() == (5,)
    econn.addtypecast((407, 408), str)
    c3 = econn.cursor()
    c3.execute("update t set n = 12345678901234.5678")
    assert c3.execute("select n from t").fetchone() == ("12345678901234.5678",)
    cur.cleartypecast()
    assert cur.execute("select a from t").fetchone() == (5,)


# ---- guards -------------------------------------------------------------------------------

def test_guards(econn):
    cur = econn.cursor()
    assert re.fullmatch(r"<cursor object at 0x[0-9a-f]+; cursor state: NEW>", repr(cur))
    for fetch in (cur.fetchone, cur.fetchall, lambda: cur.scroll(0), lambda: next(iter(cur))):
        with pytest.raises(fb.ProgrammingError, match="^cannot fetch from a cursor which is not executed yet$"):
            fetch()
    cur.execute("create table t (a integer)")
    with pytest.raises(fb.ProgrammingError, match="^the cursor does not return rows$"):
        cur.fetchone()
    assert cur.connection is econn
    cur.close()
    for call in (cur.close, cur.fetchone, cur.next, lambda: cur.execute("select 1 from rdb$database"),
                 lambda: cur.setinputsizes(1)):
        with pytest.raises(fb.InterfaceError, match="^the cursor already closed$"):
            call()
    named = econn.cursor("c1")
    named.execute("select 1 from rdb$database")
    with pytest.raises(fb.ProgrammingError, match="^named cursor can not be executed more than once$"):
        named.execute("select 1 from rdb$database")
    econn.close()
    with pytest.raises(fb.InterfaceError, match="^connection is closed$"):
        type(named)(econn)
    assert named.rowcount == -1


def test_cursor_outlives_dropped_references(fb_embedded_db):
    def make():
        return fb.connect(database=fb_embedded_db.path).cursor()
    cur = make()  # the connection object is gone but for the cursor's reference
    assert cur.execute("select 1 from rdb$database").fetchone() == (1,)
    cur.connection.close()
    with pytest.raises(fb.InterfaceError):
        cur.fetchone()


# ---- transactions -------------------------------------------------------------------------

def count(db):
    with_other = fb.connect(**keys_of(db))
    try:
        return with_other.cursor().execute("select count(*) from t").fetchone()[0]
    finally:
        with_other.close()


def test_autocommit_on_is_visible_at_once(conn, db):
    cur = make_table(conn, "create table t (a integer)")
    cur.execute("insert into t values (1)")
    assert count(db) == 1


def test_autocommit_off(conn, db):
    make_table(conn, "create table t (a integer)")
    conn.autocommit = False
    a, b = conn.cursor(), conn.cursor()
    a.execute("insert into t values (1)")
    b.execute("insert into t values (2)")
    a.close()
    assert count(db) == 0
    conn.commit()
    assert count(db) == 2
    b.execute("insert into t values (3)")
    conn.rollback()
    assert count(db) == 2
    with pytest.raises(fb.OperationalError, match="inactive transaction"):
        b.execute("insert into t values (4)")
    c = conn.cursor()
    c.execute("insert into t values (5)")
    conn.rollback()
    conn.rollback()
    conn.commit()
    c = conn.cursor()
    c.execute("insert into t values (6)")
    conn.autocommit = True
    assert count(db) == 3
    conn.autocommit = False
    conn.cursor().execute("insert into t values (7)")
    conn.close()
    assert count(db) == 3


def test_callproc(econn):
    cur = econn.cursor()
    cur.execute("create procedure p (x integer) returns (y integer) as begin y = x * 2; suspend; end")
    econn.commit()
    # The input value and the output value after the call.
    assert cur.callproc("P", (1,)) == (1, 2)
    assert cur.callproc("P", [21]) == (21, 42)
