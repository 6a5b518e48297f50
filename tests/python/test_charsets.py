"""Texts in the connection's character set: parameters and fetched values of CHAR, VARCHAR
and text blob columns in each set, statement texts and column names, and the texts a set
cannot hold."""
import os
import uuid

import pytest

import kestro.firebird as fb

# Each set with a text it holds and the Python codec of its bytes. NONE passes the bytes as
# they are (UTF-8 from Python).
SETS = {
    "WIN1252": ("é€Š žŸ", "cp1252"),
    "ISO8859_1": ("Grüße, ñ ÿ", "latin-1"),
    "SJIS_0208": ("日本語のテキスト", "shift_jis"),
    "UTF8": ("Grüße, 世界 €", "utf-8"),
    "NONE": ("Grüße, 世界", "utf-8"),
}
KINDS = ["char", "varchar", "blob"]


def _engines():
    return ["embedded", "server"]


@pytest.fixture(scope="module", params=_engines())
def database(request, fb_isql, tmp_path_factory):
    """One UTF8 database per engine for the whole table; each test makes its own table."""
    if request.param == "embedded":
        path = str(tmp_path_factory.mktemp("charsets") / "cs.fdb")
        dsn, login, keys = path, {}, dict(database=path)
    else:
        if not os.environ.get("FB_TEST_PORT"):
            pytest.skip("no test server (FB_TEST_PORT is not set; see tools/fb-test-server)")
        path = os.path.join(os.environ["FB_TEST_DIR"], f"cs-{uuid.uuid4().hex}.fdb")
        port = os.environ["FB_TEST_PORT"]
        dsn = f"127.0.0.1/{port}:{path}"
        login = dict(user=os.environ.get("FB_TEST_USER", "SYSDBA"), password=os.environ["FB_TEST_PASSWORD"])
        keys = dict(server="127.0.0.1", port=int(port), database=path, **login)
    done = fb_isql(f"create database '{dsn}' page_size 8192 default character set utf8;\n", **login)
    assert done.returncode == 0, done.stdout + done.stderr
    yield keys
    if login:
        fb_isql("drop database;\n", database=dsn, **login)


def make_table(keys, charset):
    name = f"T_{uuid.uuid4().hex[:12]}"
    conn = fb.connect(**keys, charset="UTF8")
    conn.cursor().execute(f"create table {name} (id integer, c char(16) character set {charset},"
                          f" v varchar(16) character set {charset}, b blob sub_type text character set {charset})")
    conn.commit()
    conn.close()
    return name


def column_value(row, kind, codec):
    """The value of a column as a str: a text blob is fetched as binary (the set's bytes)."""
    c, v, b = row
    return {"char": c, "varchar": v, "blob": bytes(b).decode(codec) if b is not None else None}[kind]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("charset", list(SETS))
def test_parameters_are_written_in_the_set(database, charset, kind):
    text, codec = SETS[charset]
    table = make_table(database, charset)
    conn = fb.connect(**database, charset=charset)
    try:
        conn.cursor().execute(f"insert into {table} (id, c, v, b) values (1, ?, ?, ?)", (text, text, text))
    finally:
        conn.close()
    # What the server holds, seen through a UTF8 connection (it converts for that one).
    check = fb.connect(**database, charset="UTF8")
    try:
        row = check.cursor().execute(f"select c, v, b from {table}").fetchone()
    finally:
        check.close()
    assert column_value(row, kind, "utf-8") == text


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("charset", list(SETS))
def test_fetched_values_are_read_in_the_set(database, charset, kind):
    text, codec = SETS[charset]
    table = make_table(database, charset)
    source = fb.connect(**database, charset="UTF8")
    try:
        source.cursor().execute(f"insert into {table} (id, c, v, b) values (1, ?, ?, ?)", (text, text, text))
    finally:
        source.close()
    conn = fb.connect(**database, charset=charset)
    try:
        row = conn.cursor().execute(f"select c, v, b from {table}").fetchone()
    finally:
        conn.close()
    assert column_value(row, kind, codec) == text


@pytest.mark.parametrize("charset", ["WIN1252", "SJIS_0208"])
def test_statement_text_names_and_output_values(database, charset):
    text, _ = SETS[charset]
    table = make_table(database, charset)
    conn = fb.connect(**database, charset=charset)
    try:
        cur = conn.cursor()
        cur.execute(f"select '{text}' as \"{text[:3]}\" from rdb$database")
        assert cur.fetchone() == (text,)
        assert cur.description[0][0] == text[:3]
        cur.rowtype = dict
        cur.execute(f"select '{text}' as \"{text[:3]}\" from rdb$database")
        assert cur.fetchone() == {text[:3]: text}
        cur.rowtype = tuple
        cur.execute(f"insert into {table} (id, v) values (7, '{text}') returning v")
        assert cur.fetchone() == (text,)
        cur.execute(f"select id from {table} where v = ?", (text,))
        assert cur.fetchall() == [(7,)]
    finally:
        conn.close()


@pytest.mark.parametrize("charset, text", [("WIN1252", "ab世"), ("ISO8859_1", "€"), ("SJIS_0208", "é€"),
                                           ("ASCII", "é")])
def test_a_character_the_set_cannot_hold_is_refused(database, charset, text):
    table = make_table(database, "UTF8")
    conn = fb.connect(**database, charset=charset)
    try:
        cur = conn.cursor()
        for kind in KINDS:
            column = {"char": "c", "varchar": "v", "blob": "b"}[kind]
            with pytest.raises(fb.OperationalError) as info:
                cur.execute(f"insert into {table} (id, {column}) values (1, ?)", (text,))
            assert str(info.value).startswith(f"the character set {charset} cannot hold the text: ")
        # In the statement text too.
        with pytest.raises(fb.OperationalError, match=f"^the character set {charset} cannot hold the text: "):
            cur.execute(f"insert into {table} (id, v) values (2, '{text}')")
        # Nothing was stored, and the connection goes on working.
        assert cur.execute(f"select count(*) from {table}").fetchone() == (0,)
    finally:
        conn.close()


def test_a_set_without_text_conversion_is_refused_at_connect(database):
    with pytest.raises(fb.OperationalError, match="^no text conversion for the character set NEXT$"):
        fb.connect(**database, charset="NEXT")
    # Aliases and letter case name the same sets.
    for alias in ("win_1252", "latin1", "utf-8"):
        conn = fb.connect(**database, charset=alias)
        try:
            assert conn.cursor().execute("select 'é' from rdb$database").fetchone() == ("é",)
        finally:
            conn.close()


@pytest.mark.parametrize("connection_set", [None, "WIN1252", "UTF8"])
def test_char_values_keep_their_zero_bytes(database, connection_set):
    """Only the blanks that pad a CHAR value are trimmed; a zero byte is a character of it,
    in the short fixed columns and in those kept outside the record alike."""
    columns = [(10, "UTF8"), (10, "WIN1252"), (302, "WIN1252"), (302, "UTF8"), (8000, "WIN1252")]
    table = f"T_{uuid.uuid4().hex[:12]}"
    values = ["ab\0", "a \0 \0", "\0", lambda n: "x" * (n - 2) + "\0\0"]
    conn = fb.connect(**database, charset="UTF8")
    try:
        cur = conn.cursor()
        cur.execute(f"create table {table} (k integer, "
                    + ", ".join(f"c{i} char({n}) character set {s}" for i, (n, s) in enumerate(columns)) + ")")
        conn.commit()
        for k, value in enumerate(values):
            row = [value(n) if callable(value) else value for n, _ in columns]
            cur.execute(f"insert into {table} values (?{', ?' * len(columns)})", [k] + row)
        conn.commit()
    finally:
        conn.close()
    conn = fb.connect(**database, **({} if connection_set is None else {"charset": connection_set}))
    try:
        got = conn.cursor().execute(f"select * from {table} order by k").fetchall()
    finally:
        conn.close()
    for k, value in enumerate(values):
        for i, (n, s) in enumerate(columns):
            want = value(n) if callable(value) else value
            assert got[k][i + 1] == want, (k, n, s)


@pytest.mark.parametrize("charset", ["WIN1252", "ISO8859_1", "UTF8"])
def test_non_ascii_names_match_in_every_set(database, charset):
    """Parameter names and the column names of type casts are matched whatever the
    connection's character set (the statement text is sent in that set)."""
    conn = fb.connect(**database, charset=charset)
    try:
        cur = conn.cursor()
        cur.execute("select cast(:né as integer) from rdb$database", {"né": 5})
        assert cur.fetchall() == [(5,)]
        cur.executemany("select cast(:né as integer) + cast(:b as integer) from rdb$database",
                        [{"né": 1, "b": 2}, {"b": 3, "né": 4}])
        with pytest.raises(fb.OperationalError, match="^parameter `nè` not found$"):
            cur.execute("select cast(:né as integer) from rdb$database", {"nè": 5})
        for target in (cur, conn):
            target.cleartypecast()
            target.addtypecast("ÉTÉ", str)
            cur.execute('select 1.5 as "ÉTÉ", 2.5 as ete from rdb$database')
            assert cur.fetchone() == ("1.5", 2.5)
            target.cleartypecast()
    finally:
        conn.close()


NONE_COLUMNS = [("WIN1252", "café"), ("ISO8859_5", "Жа"), ("WIN1251", "Жа"), ("UTF8", "Grüße, 世界"),
                ("NONE", "Grüße")]


@pytest.mark.parametrize("connection_set", [None, "NONE"])
def test_a_connection_without_a_set_converts_in_each_columns_set(database, connection_set):
    """Without a connection character set the server passes each text in its column's set:
    the texts are written and read in that set (a NONE column keeps UTF-8), as a UTF8
    connection and the server's char_length see them."""
    table = f"T_{uuid.uuid4().hex[:12]}"
    columns = ", ".join(f"c{i} char(12) character set {s}, v{i} varchar(12) character set {s},"
                        f" b{i} blob sub_type text character set {s}" for i, (s, _) in enumerate(NONE_COLUMNS))
    check = fb.connect(**database, charset="UTF8")
    check.cursor().execute(f"create table {table} (k integer, {columns}, o varchar(4) character set octets)")
    check.commit()
    keys = dict(database, **({} if connection_set is None else {"charset": connection_set}))
    conn = fb.connect(**keys)
    try:
        cur = conn.cursor()
        texts = [t for _, t in NONE_COLUMNS for _ in "cvb"]
        marks = ", ".join("?" * len(texts))
        cur.execute(f"insert into {table} values (1, {marks}, ?)", texts + [b"\x00\xff"])
        cur.executemany(f"insert into {table} values (?, {marks}, ?)", [[2] + texts + [b"x"], [3] + texts + [None]])
        conn.commit()
        cur.addtypecast(417, str)  # text blobs as str
        rows = cur.execute(f"select * from {table} order by k").fetchall()
        assert [list(r[1:-1]) for r in rows] == [texts] * 3
        assert [r[-1] for r in rows] == [b"\x00\xff", b"x", None]
        # A character the column's set cannot hold: refused, nothing stored.
        for i, (charset, _) in enumerate(NONE_COLUMNS[:3]):
            with pytest.raises(fb.OperationalError, match=f"^the character set {charset} cannot hold the text: "):
                cur.execute(f"insert into {table} (k, v{i}) values (9, ?)", ("€世",))
        assert cur.execute(f"select count(*) from {table} where k = 9").fetchone() == (0,)
        # A parameter compared with a column takes the column's set.
        assert cur.execute(f"select k from {table} where v0 = ? order by k", ("café",)).fetchall() == [(1,), (2,), (3,)]
    finally:
        conn.close()
    try:
        cur = check.cursor()
        cur.addtypecast(417, str)
        got = cur.execute(f"select * from {table} where k = 1").fetchone()
        assert list(got[1:-1]) == texts
        assert cur.execute(f"select char_length(v0), char_length(v1) from {table} where k = 1").fetchone() == (4, 2)
    finally:
        check.close()
