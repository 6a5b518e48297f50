"""executemany binds every parameter type as execute does: values at the edges of their
types, nulls, NUMERIC scales, dates across the calendar and times of day come back as
they went in, over several EXECUTE BLOCK chunks, in tuple, list and dict rows; rows that
do not fit the statement are refused with nothing stored. Embedded and over TCP."""
import datetime

import pytest

import kestro.firebird as fb

D = datetime.date
DT = datetime.datetime
T = datetime.time

COLUMNS = ("si smallint, i integer, bi bigint, d double precision, f float, n2 numeric(9, 2), "
           "n4 numeric(18, 4), v varchar(20), c char(4), dt date, tm time, ts timestamp, bo boolean")
NAMES = ("si", "i", "bi", "d", "f", "n2", "n4", "v", "c", "dt", "tm", "ts", "bo")

# The values bound, one row per case; NUMERIC columns read back as floats and CHAR
# columns without their padding.
EDGE_ROWS = [
    (-32768, -2**31, -2**63, -1.5e300, -0.5, -9999999.99, "-12345678901.2345", "", "a", D(1, 1, 1), T(0, 0, 0),
     DT(1, 1, 1, 0, 0, 0, 100), False),
    (32767, 2**31 - 1, 2**63 - 1, 2.5e-300, 0.25, 9999999.99, "12345678901.2345", "é中🎉" * 3, "ab", D(9999, 12, 31),
     T(23, 59, 59, 999900), DT(9999, 12, 31, 23, 59, 59, 999900), True),
    # Leap days and the days around the century rules.
    (0, 0, 0, 0.0, 0.0, 0.0, "0", "leap", "x", D(1600, 2, 29), T(12, 0), DT(1900, 2, 28, 23, 59, 59), None),
    (1, 1, 1, 1.0, 1.0, 0.01, "0.0001", "1900", "y", D(1900, 3, 1), T(0, 0, 0, 100),
     DT(2000, 2, 29, 12, 30, 15, 123400), True),
    (-1, -1, -1, -1.0, -1.0, -0.01, "-0.0001", "2100", "z", D(2100, 2, 28), T(6, 7, 8), DT(2100, 3, 1), False),
    (2, 2, 2, 2.0, 2.0, 1.25, "2.5", "two", "m", D(2000, 12, 31), T(1, 2, 3), DT(2024, 2, 29), True),
    (3, 3, 3, 3.0, 3.0, 3.5, "3", "three", "n", D(2024, 3, 1), T(3, 4, 5), DT(1600, 3, 1, 1, 2, 3), True),
    # Nulls in every column.
    (None,) * 13,
]
NUMERIC = {NAMES.index("n2"), NAMES.index("n4")}

@pytest.fixture
def cur(fb_db):
    conn = fb.connect(**fb_db.keys(charset="UTF8"))
    c = conn.cursor()
    c.execute(f"create table t (n integer, {COLUMNS})")
    conn.commit()
    yield c
    conn.close()


def read(cur):
    return [row[1:] for row in cur.execute("select * from t order by n").fetchall()]


def expected(rows):
    return [tuple(float(v) if k in NUMERIC and v is not None else v for k, v in enumerate(row)) for row in rows]


@pytest.mark.parametrize("kind", ["tuple", "list", "dict"])
def test_values_of_every_type_round_trip(cur, kind):
    # Enough rows for several chunks of the batch, each case on many rows.
    cases = EDGE_ROWS * 45
    markers = ", ".join("?" * len(NAMES)) if kind != "dict" else ", ".join(":" + n for n in NAMES)
    sql = f"insert into t (n, {', '.join(NAMES)}) values (?, {markers})" if kind != "dict" else \
        f"insert into t (n, {', '.join(NAMES)}) values (:n, {markers})"
    if kind == "tuple":
        rows = [(k,) + bound for k, bound in enumerate(cases)]
    elif kind == "list":
        rows = [[k, *bound] for k, bound in enumerate(cases)]
    else:
        rows = [dict(zip(("n",) + NAMES, (k,) + bound)) for k, bound in enumerate(cases)]
    cur.executemany(sql, rows)
    assert cur.rowcount == len(rows)
    assert read(cur) == expected(cases)


BAD_BATCHES = [
    # (rows, exception, message)
    ([(1, 2**63), (2, 1)], OverflowError, "too big"),
    ([(1, 1), (2, -2**63 - 1)], OverflowError, "too big"),
    ([(1, 1), (2, 2**80)], OverflowError, "too big"),
    ([(1, 1), (2,)], fb.OperationalError, "incorrect number of parameter values"),
    ([(1, 1), (2, 3, 4)], fb.OperationalError, "incorrect number of parameter values"),
    ([{"n": 1, "bi": 1}, {"n": 2, "b": 1}], fb.OperationalError, "parameter `b` not found"),
    ([{"n": 1, "bi": 1}, {"n": 2}], fb.OperationalError, "incorrect number of parameter values"),
    ([(1, 1), (2, object())], fb.OperationalError, "unsupported value type"),
]


@pytest.mark.parametrize("rows, error, message", BAD_BATCHES)
def test_rows_that_do_not_fit_are_refused_whole(cur, rows, error, message):
    sql = "insert into t (n, bi) values (:n, :bi)" if isinstance(rows[0], dict) else \
        "insert into t (n, bi) values (?, ?)"
    with pytest.raises(error, match=message):
        cur.executemany(sql, rows)
    assert cur.execute("select count(*) from t").fetchone() == (0,)
    cur.executemany(sql, [{"n": 1, "bi": 7}] if isinstance(rows[0], dict) else [(1, 7)])  # still usable
    assert cur.execute("select n, bi from t").fetchall() == [(1, 7)]


def test_a_repeated_name_and_a_blob_column_in_chunks(fb_db):
    conn = fb.connect(**fb_db.keys(charset="UTF8"))
    cur = conn.cursor()
    cur.execute("create table u (n integer, a bigint, b bigint, v varchar(10), x blob sub_type text)")
    conn.commit()
    rows = [{"n": k, "a": k * 7 if k % 5 else None, "v": f"v{k}"} for k in range(400)]
    cur.executemany("insert into u (n, a, b, v) values (:n, :a, :a, :v)", rows)
    # A blob column takes the general path of each chunk, beside the plain columns.
    cur.executemany("insert into u (n, a, x) values (?, ?, ?)", [(1000 + k, k, "x" * k) for k in range(300)])
    got = cur.execute("select n, a, b, v, x from u order by n").fetchall()
    assert got[:400] == [(r["n"], r["a"], r["a"], r["v"], None) for r in rows]
    assert got[400:] == [(1000 + k, k, None, None, "x" * k) for k in range(300)]
    conn.close()
