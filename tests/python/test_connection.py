"""The connection object: repr, attributes, closing, autocommit and type casts."""
import re

import pytest

import kestro.firebird as fb

REPR = re.compile(r'<connection object at 0x[0-9a-f]+; connectstring="(.*)", connected=(True|False)>')


@pytest.fixture
def conn(fb_embedded_db):
    c = fb.connect(database=fb_embedded_db.path)
    yield c
    if c.id is not None:
        c.close()


def test_repr_through_the_life(fb_embedded_db):
    conn = fb.connect(database=fb_embedded_db.path)
    assert REPR.fullmatch(repr(conn)).groups() == (f"database={fb_embedded_db.path}", "True")
    conn.close()
    assert REPR.fullmatch(repr(conn)).groups() == (f"database={fb_embedded_db.path}", "False")


def test_an_uninitialised_object(connection_type):
    conn = connection_type.__new__(connection_type)
    assert REPR.fullmatch(repr(conn)).groups() == ("<unintialized>", "False")
    assert conn.connectstring == ""
    assert conn.pooled is False and conn.pool_id == 0 and isinstance(conn.id, int)
    # Not open: the checked operations refuse, close() frees it.
    with pytest.raises(fb.InterfaceError, match="^connection is closed$"):
        conn.commit()
    conn.close()
    assert conn.id is None


def test_attributes(conn):
    assert isinstance(conn.id, int)
    assert conn.pooled is False
    assert conn.pool_id == 0
    assert conn.autocommit is True
    for name in ("Warning", "Error", "InterfaceError", "DatabaseError", "DataError", "OperationalError",
                 "IntegrityError", "InternalError", "ProgrammingError", "NotSupportedError"):
        assert getattr(conn, name) is getattr(fb, name)
    assert type(conn).__name__ == "connection"


def test_two_connections_are_two_attachments(fb_embedded_db):
    a = fb.connect(database=fb_embedded_db.path)
    b = fb.connect(database=fb_embedded_db.path)
    assert a.id != b.id
    a.close()
    b.close()


@pytest.mark.parametrize("operation", [
    lambda c: c.close(),
    lambda c: c.commit(),
    lambda c: c.rollback(),
    lambda c: c.cursor(),
    lambda c: c.autocommit,
    lambda c: setattr(c, "autocommit", False),
    lambda c: c.addtypecast(fb.NUMBER, str),
    lambda c: c.cleartypecast(),
])
def test_closed_connection_refuses(operation, conn):
    conn.close()
    with pytest.raises(fb.InterfaceError, match="^connection is closed$"):
        operation(conn)
    assert (conn.id, conn.pooled, conn.pool_id) == (None, None, None)


def test_autocommit_setter(conn):
    conn.autocommit = False
    assert conn.autocommit is False
    conn.autocommit = True
    assert conn.autocommit is True
    for value in (1, 0, "True", None):
        with pytest.raises(fb.ProgrammingError, match="^invalid param type$"):
            conn.autocommit = value
    with pytest.raises(fb.ProgrammingError, match="^invalid param type$"):
        del conn.autocommit
    assert conn.autocommit is True


def test_commit_and_rollback_without_a_transaction(conn):
    assert conn.commit() is None
    assert conn.rollback() is None
    assert "connected=True" in repr(conn)


def test_type_casts(conn):
    assert conn.addtypecast(fb.NUMBER, str) is None
    assert conn.addtypecast("NAME", 20) is None
    assert conn.cleartypecast() is None
    with pytest.raises(fb.ProgrammingError):
        conn.addtypecast(1.5, str)


def test_cursor_arguments_are_checked(conn):
    with pytest.raises(TypeError):
        conn.cursor(1, 2)


def test_a_second_init_is_refused(conn, fb_embedded_db, connection_type, tmp_path):
    with pytest.raises(fb.InterfaceError, match="^connection is already initialized$"):
        conn.__init__(database=fb_embedded_db.path)
    assert "connected=True" in repr(conn)
    failed = connection_type.__new__(connection_type)
    with pytest.raises(fb.IBCOperationalError):
        failed.__init__(database=str(tmp_path / "missing.fdb"))
    with pytest.raises(fb.InterfaceError, match="^connection is already initialized$"):
        failed.__init__(database=fb_embedded_db.path)
    failed.close()


@pytest.mark.parametrize("finish, kept", [
    (lambda c: c.close(), 0),          # close() rolls back
    (lambda c: c.rollback(), 0),
    (lambda c: c.commit(), 1),
    (lambda c: setattr(c, "autocommit", True), 1),  # switching it on commits
])
def test_transaction_ends(finish, kept, fb_embedded_db, fb_isql, count_rows):
    done = fb_isql("create table t (n integer);\n", database=fb_embedded_db.path)
    assert done.returncode == 0, done.stdout + done.stderr
    conn = fb.connect(database=fb_embedded_db.path, autocommit=False)
    conn.cursor().execute("insert into t values (1)")
    finish(conn)
    assert count_rows(fb_embedded_db.path) == kept
    if conn.id is not None:
        conn.close()
