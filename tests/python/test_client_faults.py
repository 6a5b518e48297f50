"""Failures of the client library along the main road, seen from Python.

The connections of these tests load the fault client (fbstub/libkestro_fbfault.so, built
with the C++ tests) instead of the installed one: it passes every call on to the installed
client, except the one call a test chooses, which fails with a client error. Each row
names the operation, the failing entry and the error, and states what follows: the DB API
exception with its error_code, the rows committed, and a connection that goes on working
or is cleanly closed.
"""
import ctypes
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import kestro.firebird as fb

BUILD_DIR = Path(fb.__file__).resolve().parents[1]
FAULT_CLIENT = BUILD_DIR / "fbstub" / "libkestro_fbfault.so"
if not FAULT_CLIENT.exists():
    # An installed package has no fault client beside it: every test here needs one.
    pytest.skip("the fault client is not built (target kestro_fbfault)", allow_module_level=True)

# Client error codes (iberror.h) and the SQLCODE the client gives each.
isc_network_error, NETWORK = 335544721, "-902"
isc_net_read_err, NET_READ = 335544726, "-902"
isc_net_write_err, NET_WRITE = 335544727, "-902"
isc_lock_conflict, LOCK_CONFLICT = 335544345, "-901"
isc_bad_segstr_id, BAD_BLOB = 335544329, "-901"


@pytest.fixture(scope="module")
def client():
    if not FAULT_CLIENT.exists():
        pytest.skip("the fault client is not built (target kestro_fbfault)")
    lib = ctypes.CDLL(str(FAULT_CLIENT))
    lib.kestro_fbfault_set.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_long, ctypes.c_int]
    lib.kestro_fbfault_calls.argtypes = [ctypes.c_char_p]
    yield lib
    lib.kestro_fbfault_clear()


class Faults:
    """The fault client's controls."""

    def __init__(self, lib):
        self.lib = lib

    def fail(self, entry, nth, code, count=1):
        self.lib.kestro_fbfault_set(entry.encode(), nth, code, count)

    def clear(self):
        self.lib.kestro_fbfault_clear()

    def failures(self):
        return self.lib.kestro_fbfault_failures()

    def calls(self, entry):
        return self.lib.kestro_fbfault_calls(entry.encode())

    def reset_calls(self):
        self.lib.kestro_fbfault_reset_calls()


@pytest.fixture
def faults(client):
    f = Faults(client)
    f.clear()
    yield f
    f.clear()


ROWS = 3  # the committed rows of T


@pytest.fixture
def db(fb_embedded_db, fb_isql):
    rows = "".join(f"insert into t values ({i}, 'row {i}', 'blob {i}');\n" for i in range(1, ROWS + 1))
    done = fb_isql("create table t (id integer not null primary key, s varchar(20), b blob sub_type text);\n"
                   "commit;\n" + rows + "commit;\n", database=fb_embedded_db.path)
    assert done.returncode == 0, done.stdout + done.stderr
    return fb_embedded_db.path


def connect(path, **more):
    return fb.connect(database=path, ClientLibrary=str(FAULT_CLIENT), autocommit=False, **more)


class Road:
    """A connection through the fault client with a cursor, as the rows use them."""

    def __init__(self, path):
        self.path = path
        self.conn = connect(path)
        self.cur = self.conn.cursor()

    def works(self):
        """The connection still runs a statement and commits it."""
        cur = self.conn.cursor()
        cur.execute("insert into t (id, s) values (100, 'after')")
        self.conn.commit()
        cur.execute("delete from t where id = 100")
        self.conn.commit()
        cur.execute("select count(*) from t")
        return cur.fetchall()[0][0]


def select_all(road):
    road.cur.execute("select id, s from t order by id")
    return road.cur.fetchall()


def insert_row(road):
    road.cur.execute("insert into t (id, s) values (?, ?)", (10, "new"))


def insert_and_commit(road):
    road.cur.execute("insert into t (id, s) values (?, ?)", (11, "new"))
    road.conn.commit()


def insert_and_rollback(road):
    road.cur.execute("insert into t (id, s) values (?, ?)", (12, "new"))
    road.conn.rollback()


def read_blobs(road):
    road.cur.execute("select b from t order by id")
    return road.cur.fetchall()


def write_blob(road):
    road.cur.execute("insert into t (id, b) values (?, ?)", (13, "w" * 200000))


def autocommit_insert(road):
    road.conn.autocommit = True
    road.cur.execute("insert into t (id, s) values (?, ?)", (14, "refused"))


def many_rows(road):
    # 600 rows go in chunks: the second chunk fails.
    road.cur.executemany("insert into t (id, s) values (?, ?)", [(1000 + i, f"m{i}") for i in range(600)])


def new_cursor(road):
    road.conn.rollback()
    road.conn.cursor()


def close_connection(road):
    road.conn.close()


# (name, entry, nth call, client error, the operation, its error_code)
FAULTS = [
    ("start", "isc_start_multiple", 1, isc_lock_conflict, new_cursor, LOCK_CONFLICT),
    ("prepare", "isc_dsql_prepare", 1, isc_network_error, select_all, NETWORK),
    ("describe", "isc_dsql_describe", 1, isc_net_read_err, select_all, NET_READ),
    ("execute", "isc_dsql_execute", 1, isc_lock_conflict, insert_row, LOCK_CONFLICT),
    ("fetch of the first row", "isc_dsql_fetch", 1, isc_net_read_err, select_all, NET_READ),
    ("fetch of the third row", "isc_dsql_fetch", 3, isc_net_read_err, select_all, NET_READ),
    ("blob open", "isc_open_blob2", 2, isc_bad_segstr_id, read_blobs, BAD_BLOB),
    ("blob read", "isc_get_segment", 1, isc_net_read_err, read_blobs, NET_READ),
    ("blob write", "isc_put_segment", 2, isc_net_write_err, write_blob, NET_WRITE),
    ("blob close", "isc_close_blob", 1, isc_net_write_err, write_blob, NET_WRITE),
    ("commit that lost the connection", "isc_commit_transaction", 1, isc_net_read_err, insert_and_commit,
     NET_READ),
    ("commit refused", "isc_commit_transaction", 1, isc_lock_conflict, insert_and_commit, LOCK_CONFLICT),
    # The statement's work is undone with the commit that failed: no later commit takes it in.
    ("autocommit commit refused", "isc_commit_retaining", 1, isc_lock_conflict, autocommit_insert, LOCK_CONFLICT),
    ("rollback", "isc_rollback_transaction", 1, isc_net_write_err, insert_and_rollback, NET_WRITE),
    ("executemany in the middle of a batch", "isc_dsql_execute", 2, isc_net_write_err, many_rows, NET_WRITE),
    ("detach", "isc_detach_database", 1, isc_net_write_err, close_connection, NET_WRITE),
]


# The rows whose error tells the client that the connection is gone.
LOST = {"commit that lost the connection", "rollback"}


@pytest.mark.parametrize("name, entry, nth, code, operation, error_code", FAULTS, ids=[f[0] for f in FAULTS])
def test_a_failed_call_leaves_a_working_or_closed_connection(name, entry, nth, code, operation, error_code,
                                                             db, faults, count_rows):
    road = Road(db)
    faults.fail(entry, nth, code)
    with pytest.raises(fb.IBCOperationalError) as info:
        operation(road)
    assert faults.failures() == 1
    faults.clear()
    assert isinstance(info.value, fb.OperationalError)
    assert info.value.error_code == error_code
    assert str(info.value)
    # Nothing of the failed operation was committed, half-written batches included.
    assert count_rows(db) == ROWS
    if name == "detach":
        # The connection is closed all the same, and a new one works.
        with pytest.raises(fb.InterfaceError):
            road.conn.cursor()
        road = Road(db)
    assert road.works() == ROWS
    assert count_rows(db) == ROWS
    # The cursor that met the failure runs again too.
    assert select_all(road) == [(i, f"row {i}") for i in range(1, ROWS + 1)]
    if name in LOST:
        # The client took the transaction for lost with the connection, but the stand-in
        # left it open on the server, so the detach is refused; the connection is closed
        # all the same.
        with pytest.raises(fb.IBCOperationalError, match="open transactions"):
            road.conn.close()
        with pytest.raises(fb.InterfaceError):
            road.conn.cursor()
    else:
        road.conn.close()


def test_a_failed_attach_leaves_nothing_open(db, faults):
    faults.fail("isc_attach_database", 1, isc_network_error)
    with pytest.raises(fb.IBCOperationalError) as info:
        connect(db)
    assert info.value.error_code == NETWORK
    faults.clear()
    road = Road(db)
    assert road.works() == ROWS
    road.conn.close()


def test_a_failed_validation_lends_a_new_connection(db, faults, pooling):
    pool_id = 7900
    pooling[pool_id].validate = True
    first = connect(db, pool_id=pool_id)
    first_id = first.id
    first.close()
    faults.reset_calls()
    # The check of the idle connection fails: it is dropped (detached) and a new one lent.
    faults.fail("isc_database_info", 1, isc_net_read_err)
    second = connect(db, pool_id=pool_id)
    assert faults.failures() == 1
    faults.clear()
    assert second.id != first_id
    assert faults.calls("isc_detach_database") == 1
    assert faults.calls("isc_attach_database") == 1
    road = Road.__new__(Road)
    road.path, road.conn, road.cur = db, second, second.cursor()
    assert road.works() == ROWS
    second.close()


def test_a_commit_whose_restart_fails_reports_the_commit(db, faults, count_rows):
    # The commit stores the row; the transaction that follows it cannot start. commit()
    # answers for the commit alone: a caller that retried a failed commit would store the
    # row twice.
    road = Road(db)
    road.cur.execute("insert into t (id, s) values (?, ?)", (20, "stored"))
    faults.fail("isc_start_multiple", 1, isc_net_read_err)
    road.conn.commit()
    assert faults.failures() == 1
    faults.clear()
    assert count_rows(db) == ROWS + 1
    # The connection is left as a rollback leaves it: no transaction, which the next
    # statement of a cursor that ran before reports, and a new cursor starts one.
    with pytest.raises(fb.OperationalError, match="inactive transaction"):
        road.cur.execute("select s from t where id = 20")
    cur = road.conn.cursor()
    cur.execute("select s from t where id = 20")
    assert cur.fetchall() == [("stored",)]
    cur.execute("delete from t where id = 20")
    road.conn.commit()
    assert count_rows(db) == ROWS
    assert road.works() == ROWS
    road.conn.close()


@pytest.mark.parametrize("code", [isc_net_read_err, isc_network_error, isc_lock_conflict])
@pytest.mark.parametrize("then", ["commit", "statement", "close"])
def test_a_failed_automatic_commit_leaves_nothing_behind(db, faults, count_rows, code, then):
    # The automatic commit after the insert fails: execute() reports the failure, and the
    # insert's work is undone whatever the error, so that no later commit, statement or
    # close stores it.
    road = Road(db)
    road.conn.autocommit = True
    faults.fail("isc_commit_retaining", 1, code)
    with pytest.raises(fb.IBCOperationalError):
        road.cur.execute("insert into t (id, s) values (?, ?)", (21, "reported as failed"))
    assert faults.failures() == 1
    faults.clear()
    if then == "commit":
        road.conn.commit()
    elif then == "statement":
        road.cur.execute("insert into t (id, s) values (?, ?)", (22, "next"))
        road.cur.execute("delete from t where id = 22")
    else:
        road.conn.close()
    assert count_rows(db) == ROWS
    if then != "close":
        road.conn.close()


# A session of connects, statements and commits in a child process, through the fault
# client with statement drops failing; the client still holds each statement whose drop
# failed and writes into its handle when the attachment goes.
FREE_SESSION = """
import ctypes, sys
import kestro.firebird as fb
client, database, nth, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
lib = ctypes.CDLL(client)
lib.kestro_fbfault_set.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_long, ctypes.c_int]
lib.kestro_fbfault_set(b"isc_dsql_free_statement", nth, 335544726, count)
for i in range(12):
    try:
        conn = fb.connect(database=database, ClientLibrary=client, autocommit=False)
        cur = conn.cursor()
        for j in range(5):
            cur.execute("insert into t (id, s) values (?, ?)", (1000 + 10 * i + j, "x" * j))
            cur.execute("select id, s from t")
            cur.fetchall()
        conn.rollback()
        cur.close()
        conn.close()
    except fb.Error:
        pass
print("done")
"""


def run_child(args, prefix=()):
    env = dict(os.environ, PYTHONPATH=str(BUILD_DIR))
    return subprocess.run([*prefix, sys.executable, "-c", FREE_SESSION, str(FAULT_CLIENT), *args], env=env,
                          capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("nth, count", [(1, 0), (4, 1)], ids=["every drop", "the fourth drop"])
def test_a_failed_statement_drop_leaves_the_handle_to_the_client(db, nth, count):
    # Before, the module freed the handle with the command, and the client's detach wrote
    # into freed memory: the allocator failed in a later connect in some runs. Memcheck sees
    # each such write; without it the session runs often enough to show the crash.
    valgrind = shutil.which("valgrind")
    if valgrind is not None:
        done = run_child([db, str(nth), str(count)],
                         prefix=(valgrind, "--tool=memcheck", "--undef-value-errors=no", "--error-exitcode=99"))
        assert done.returncode == 0, done.stderr[-4000:]
        assert done.stdout.strip() == "done"
    for _ in range(3 if valgrind is not None else 20):
        done = run_child([db, str(nth), str(count)])
        assert done.returncode == 0, done.stderr[-2000:]
        assert done.stdout.strip() == "done"


def test_a_statement_whose_counts_cannot_be_read_reports_its_work(db, faults, count_rows):
    # The insert is done when the count of its rows cannot be read: execute() reports the
    # work (the count unknown), since the next commit stores it.
    road = Road(db)
    road.cur.execute("select count(*) from t")
    road.cur.fetchall()
    faults.reset_calls()
    road.cur.execute("insert into t (id, s) values (?, ?)", (23, "counted"))
    info_calls = faults.calls("isc_dsql_sql_info")
    road.cur.execute("delete from t where id = 23")
    faults.fail("isc_dsql_sql_info", info_calls, isc_net_read_err)
    road.cur.execute("insert into t (id, s) values (?, ?)", (23, "counted"))
    assert faults.failures() == 1
    faults.clear()
    assert road.cur.rowcount == -1
    road.conn.commit()
    assert count_rows(db) == ROWS + 1
    road.cur = road.conn.cursor()
    road.cur.execute("delete from t where id = 23")
    assert road.cur.rowcount == 1
    road.conn.commit()
    road.conn.close()


def test_a_batch_that_cannot_be_undone_is_never_committed(db, faults, count_rows):
    # Rows of two kinds run as two batches under a savepoint; its release fails, and so does
    # the rollback to it: the batches' rows stay in the transaction, so its commit rolls back
    # instead and says so.
    road = Road(db)
    faults.fail("isc_dsql_execute_immediate", 2, isc_net_write_err, count=2)
    with pytest.raises(fb.IBCOperationalError):
        road.cur.executemany("insert into t (id, s) values (?, ?)", [(24, "a"), (25, 25)])
    assert faults.failures() == 2
    faults.clear()
    with pytest.raises(fb.OperationalError, match="could not be undone"):
        road.conn.commit()
    assert count_rows(db) == ROWS
    assert road.works() == ROWS
    road.conn.close()


@pytest.mark.parametrize("nth", [60, 120])
def test_every_call_failing_from_the_nth_on_leaves_no_write_into_freed_memory(db, nth):
    # The session of the fault loop with every call failing from the nth on: the detach
    # fails too, so the client drops the statements only at its shutdown when the process
    # ends, writing into each statement's handle. Before, that was memory the module had
    # freed (a crash at exit in some runs); memcheck sees every such write.
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        pytest.skip("valgrind is not installed")
    env = dict(os.environ, PYTHONPATH=str(BUILD_DIR), KESTRO_FAULT_CLIENT=str(FAULT_CLIENT))
    session = Path(__file__).resolve().parent / "fault_session.py"
    done = subprocess.run([valgrind, "--tool=memcheck", "--undef-value-errors=no", "--error-exitcode=99",
                           sys.executable, str(session), db, "*", str(nth), "0", str(isc_net_read_err)],
                          env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-4000:]
