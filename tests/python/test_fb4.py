"""Firebird 4 types and names through the module: round trips of TIME and TIMESTAMP WITH
TIME ZONE, INT128, DECFLOAT(16) and DECFLOAT(34), and column names longer than 31 bytes.

Every test is marked fb4 and needs a Firebird 4 or later server: against the Firebird 3
test server they are skipped (tools/run-tests runs them in its `-m fb4` pass)."""
import datetime
import os

import pytest

import kestro.firebird as fb

pytestmark = pytest.mark.fb4


def _keys(db):
    return dict(server="127.0.0.1", port=int(os.environ["FB_TEST_PORT"]), database=db.path,
                user=db.user, password=db.password, charset="UTF8")


def _engine_major(conn):
    cur = conn.cursor()
    cur.execute("select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database")
    version = cur.fetchone()[0]
    return int(str(version).split(".")[0])


@pytest.fixture
def conn4(fb_server_db):
    """A connection to a test-server database; skipped below Firebird 4."""
    conn = fb.connect(**_keys(fb_server_db))
    try:
        if _engine_major(conn) < 4:
            pytest.skip("needs a Firebird 4 or later server")
        yield conn
    finally:
        try:
            conn.close()
        except fb.InterfaceError:
            pass


def _round_trip(conn, sqltype, values):
    cur = conn.cursor()
    cur.execute(f"create table t (n integer, v {sqltype})")
    conn.commit()
    cur.executemany("insert into t values (?, ?)", list(enumerate(values)) + [(len(values), None)])
    conn.commit()
    return [v for _, v in cur.execute("select n, v from t order by n").fetchall()]


@pytest.mark.parametrize("sqltype, values", [
    ("int128", [0, 12345, -(2 ** 62)]),
    ("decfloat(16)", [1.5, -0.25, 1e300]),
    ("decfloat(34)", [1.5, -1e-300, 123456.75]),
    ("numeric(38, 2)", [123.45, -0.5]),
])
def test_numbers_round_trip(conn4, sqltype, values):
    got = _round_trip(conn4, sqltype, values)
    assert got[:-1] == pytest.approx(values, rel=1e-15)
    assert got[-1] is None


def test_timestamp_with_time_zone_round_trip(conn4):
    values = [datetime.datetime(2024, 7, 15, 12, 30, 5, 250000), datetime.datetime(2024, 1, 1, 0, 0)]
    got = _round_trip(conn4, "timestamp with time zone", values)
    assert got == values + [None]


def test_time_with_time_zone_round_trip(conn4):
    values = [datetime.time(12, 30, 5, 250000), datetime.time(23, 59, 59)]
    got = _round_trip(conn4, "time with time zone", values)
    assert got == values + [None]


def test_zone_texts_are_read_by_the_server(conn4):
    cur = conn4.cursor()
    cur.execute("select cast(timestamp '2024-07-15 12:00:00 +02:00' as varchar(40)) from rdb$database")
    assert cur.fetchone()[0].startswith("2024-07-15 12:00:00")


def test_long_column_names(conn4):
    name = "A_COLUMN_NAME_THAT_IS_LONGER_THAN_THIRTY_ONE_BYTES_" + "X" * 12  # 63 characters
    alias = "AN_ALIAS_LONGER_THAN_THE_OLD_LIMIT_OF_THIRTY_ONE_BYTES_TOO"
    cur = conn4.cursor()
    cur.execute(f'create table long_names ("{name}" integer)')
    conn4.commit()
    cur.execute(f'insert into long_names ("{name}") values (7)')
    cur.execute(f'select "{name}", "{name}" as "{alias}" from long_names')
    assert [d[0] for d in cur.description] == [name, alias]
    assert cur.fetchone() == (7, 7)
