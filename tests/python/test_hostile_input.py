"""Hostile and careless input: a NUL in SQL, result columns over 32 KB, secrets in error
texts and in memory, out-of-range settings. Cases that used to crash the process run in a
child process, so that a regression fails one test instead of the run."""
import os
import re
import subprocess
import sys
import time
from pathlib import Path

import pytest

import kestro.firebird as fb

PYTHON = "/usr/bin/python3"
BUILD_DIR = Path(fb.__file__).resolve().parents[1]


def run_child(code, *args, timeout=120):
    """Runs code in a new interpreter with this build on the path; returns the finished process."""
    env = dict(os.environ, PYTHONPATH=str(BUILD_DIR))
    return subprocess.run([PYTHON, "-c", code, *args], capture_output=True, text=True, env=env, timeout=timeout)


@pytest.fixture
def table_db(fb_embedded_db, fb_isql):
    """A connection to a database with table t of ids 1, 5 and 7."""
    done = fb_isql("create table t (id integer); commit; insert into t values (1); insert into t values (5);"
                   " insert into t values (7); commit;\n", database=fb_embedded_db.path)
    assert done.returncode == 0, done.stdout + done.stderr
    conn = fb.connect(database=fb_embedded_db.path)
    yield conn
    conn.close()


# ---- a NUL in the SQL text -------------------------------------------------------------------------

def test_a_nul_reaches_the_server_with_the_whole_statement(table_db):
    cur = table_db.cursor()
    cur.execute("select 'a\x00b' from rdb$database")
    assert cur.fetchall() == [("a\x00b",)]
    # Cut at the NUL, the statement would lose its where clause and delete every row.
    cur.execute("delete from t -- note\x00\n where id = 5")
    cur.execute("select id from t order by id")
    assert cur.fetchall() == [(1,), (7,)]


def test_a_nul_outside_a_literal_is_refused_whole(table_db):
    cur = table_db.cursor()
    with pytest.raises(fb.Error) as info:
        cur.execute("select 1 \x00 from rdb$database where 1 = :p", {"p": 1})
    # The message comes whole: nothing cut at the NUL it names.
    assert str(info.value) == "Parser: The unknown symbol $00  '\x00'"
    cur.execute("select count(*) from t")
    assert cur.fetchall() == [(3,)]


# ---- result columns longer than 32767 bytes ------------------------------------------------------

LONG_COLUMNS = r"""
import sys
import kestro.firebird as fb
conn = fb.connect(database=sys.argv[1], charset="NONE")
cur = conn.cursor()
cur.execute("select cast(:a as varchar(20000) character set none) || cast(:b as varchar(20000) character set none)"
            " from rdb$database", {"a": "a" * 20000, "b": "b" * 20000})
value = cur.fetchall()[0][0]
assert value == "a" * 20000 + "b" * 20000, (type(value), len(value))
literal = "x" * 39999 + "y"
cur.execute("select '" + literal + "' from rdb$database")
assert cur.fetchall() == [(literal,)]
cur.execute("select cast(null as varchar(20000) character set none) || 'x' from rdb$database")
assert cur.fetchall() == [(None,)]
print("ok")
"""


def test_columns_over_32k_fetch_whole(fb_embedded_db):
    done = run_child(LONG_COLUMNS, fb_embedded_db.path)
    assert done.returncode == 0 and done.stdout.strip() == "ok", done.stdout + done.stderr


# ---- secrets in error texts --------------------------------------------------------------------

SECRET = "Zq7xSecret"


@pytest.mark.parametrize("text, message", [
    # The rest of a password cut at an unquoted ';' is not shown as a key name.
    (f"Password=ab;{SECRET}", "Connection parameter name is unknown: the pair at position 13"),
    (f"Password=ab;{SECRET}=1", "Connection parameter name is unknown: the pair at position 13"),
    (f"Password=ab;Port={SECRET}", "Invalid connection parameter or value:\r\n  Port=***\r\n\"***\" is an invalid integer"),
    # An unbalanced quote or a comment before the Password pair takes it into a value.
    (f'Port="1;Password={SECRET}', "Invalid connection parameter or value:\r\n  Port=***\r\n\"***\" is an invalid integer"),
    (f"Port=/*;Password={SECRET}", "Invalid connection parameter or value:\r\n  Port=***\r\n\"***\" is an invalid integer"),
    (f'Role=r;"x;Password={SECRET}', "Connection parameter name is unknown: the pair at position 8"),
])
def test_connection_errors_never_show_a_secret(text, message):
    # Each fails while the text is applied, before any open.
    with pytest.raises(fb.OperationalError) as info:
        fb.connect(text)
    assert str(info.value) == message
    assert SECRET not in str(info.value) and SECRET not in repr(info.value.args)


@pytest.mark.parametrize("text", [
    # The comment or the quote runs to the end: the path is the rest of the text, which the
    # engine names in its error.
    f"Database=/nonexistent/a/*;Password={SECRET}",
    f'Database="/nonexistent/a;Password={SECRET}',
    # A quote opened in the user name takes the pairs after it in, a secret key's among
    # them; the client reads a quoted user name and names the text after its closing quote.
    f'Database=/nonexistent/a.fdb;User="-----1;Client Library=/nonexistent/x.so;KeyPassword="{SECRET}',
    f'Database=/nonexistent/a.fdb;User="u;Password=" {SECRET}',
    f'Database=/nonexistent/a.fdb;User="u;PWD="{SECRET};Role=r',
])
def test_a_failed_open_names_no_secret(text):
    with pytest.raises(fb.OperationalError) as info:
        fb.connect(text)
    assert "***" in str(info.value)
    assert SECRET not in str(info.value) and SECRET not in repr(info.value.args)


@pytest.mark.parametrize("args, kwargs, message", [
    ((f"Database=x;Password=ab\udcff{SECRET}",), {}, "the value of Password"),
    ((f"Database=x;Pass\udcffword={SECRET}",), {}, "the name of the pair at position 12"),
    ((f"Password={SECRET};Nokey=\udcff",), {}, "the value of the pair at position 21"),
    ((), {"database": "x", "password": f"{SECRET}\udcff"}, "the value of password"),
    ((), {"database": "x", "password": f"{SECRET}\x00"}, "the value of password"),
])
def test_an_unencodable_text_names_the_key(args, kwargs, message):
    with pytest.raises(ValueError) as info:
        fb.connect(*args, **kwargs)
    assert type(info.value) is ValueError
    assert message in str(info.value)
    assert info.value.__context__ is None
    assert SECRET not in str(info.value) and SECRET not in repr(info.value.args)


def test_connectstring_masks_what_may_be_a_secret(connection_type):
    conn = connection_type.__new__(connection_type)
    with pytest.raises(fb.Error):
        conn.__init__(f'Database=/nonexistent/x.fdb;Role="r;Password={SECRET};User=u;Password=p')
    assert SECRET not in conn.connectstring


# ---- out-of-range settings ---------------------------------------------------------------------

@pytest.mark.parametrize("kwargs, key, detail", [
    ({"port": 96236}, "Port", "Value out of range (0..65535)"),
    ({"port": -1}, "Port", "Value out of range (0..65535)"),
    ({"sqldialect": 300}, "SQLDialect", "Value out of range (1..3)"),
    ({"protocol": "bogus"}, "Protocol", "Unknown value; expected one of: TCP, NetBEUI, SPX, Local"),
    ({"ipversion": "v5"}, "IP Version", "Unknown value; expected one of: ivIPv4, ivIPv6, ivIPBoth"),
    ({"timekind": "Moon"}, "TimeKind", "Unknown value; expected one of: Local, UTC"),
])
def test_out_of_range_settings_are_refused(kwargs, key, detail, tmp_path):
    with pytest.raises(fb.OperationalError) as info:
        fb.connect(database=str(tmp_path / "x.fdb"), **kwargs)
    value = str(next(iter(kwargs.values())))
    assert str(info.value) == f"Invalid connection parameter or value:\r\n  {key}={value}\r\n{detail}"


# ---- secrets in memory -------------------------------------------------------------------------

# The child connects with a password made as one str (the caller's own copy, whose address
# it reports), closes, drops everything and waits for a line; then it waits again, with
# pooling in pause() after the interpreter has finalized the module, which frees the pools.
MEMORY_CHILD = r"""
import ctypes, gc, os, sys
import kestro.firebird as fb
secret = os.urandom(int(sys.argv[3])).hex()
own = id(secret) + sys.getsizeof(secret) - len(secret) - 1
pooled = sys.argv[2] == "pool"
fb.connection_pool.enabled = pooled
conn = fb.connect(database=sys.argv[1], user="SYSDBA", password=secret)
conn.cursor().execute("select 1 from rdb$database")
conn.close()
conn = None
gc.collect()
sys.stdout.write("%d %d\n" % (own, len(secret)))
sys.stdout.flush()
sys.stdin.readline()
if pooled:
    libc = ctypes.CDLL(None)
    ctypes.pythonapi.Py_AtExit(ctypes.cast(libc.pause, ctypes.c_void_p))
else:
    sys.stdin.readline()
"""

PAUSE_SYSCALL = "34"  # x86-64


def heap_hits(pid, needles):
    """Addresses of the needles in the writable private mappings (heap and anonymous) of pid."""
    hits = []
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as mem:
        for line in maps:
            parts = line.split()
            low, high = (int(x, 16) for x in parts[0].split("-"))
            path = parts[5] if len(parts) > 5 else ""
            if not parts[1].startswith("rw") or (path and path != "[heap]"):
                continue
            try:
                mem.seek(low)
                data = mem.read(high - low)
            except OSError:
                continue
            for needle in needles:
                hits += [low + m.start() for m in re.finditer(re.escape(needle), data)]
    return hits


@pytest.mark.skipif(os.uname().machine != "x86_64", reason="reads the pause system call number of x86-64")
@pytest.mark.parametrize("mode", ["plain", "pool"])
@pytest.mark.parametrize("size", [6, 16])  # 12 and 32 characters: in the string object, and outside it
def test_no_copy_of_the_password_stays_in_memory(mode, size, fb_embedded_db):
    env = dict(os.environ, PYTHONPATH=str(BUILD_DIR))
    child = subprocess.Popen([PYTHON, "-c", MEMORY_CHILD, fb_embedded_db.path, mode, str(size)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=env)
    try:
        line = child.stdout.readline().split()
        assert len(line) == 2, child.stderr.read() if child.poll() is not None else line
        own, length = int(line[0]), int(line[1])
        with open(f"/proc/{child.pid}/mem", "rb", 0) as mem:
            mem.seek(own)
            secret = mem.read(length)
        assert re.fullmatch(rb"[0-9a-f]+", secret)
        child.stdin.write("\n")
        child.stdin.flush()
        if mode == "pool":
            deadline = time.monotonic() + 30
            while True:
                with open(f"/proc/{child.pid}/syscall") as f:
                    if f.read().split()[0] == PAUSE_SYSCALL:
                        break
                assert child.poll() is None and time.monotonic() < deadline, "the child never reached its pause"
                time.sleep(0.02)
        hits = heap_hits(child.pid, [secret, secret.decode().encode("utf-16-le")])
        assert [hex(a) for a in hits if a != own] == []
    finally:
        child.kill()
        child.wait(timeout=30)


# ---- Python code that runs inside execute ------------------------------------------------------

REENTRY = r"""
import sys, threading
import kestro.firebird as fb
conn = fb.connect(database=sys.argv[1])
cur = conn.cursor()
cur.execute("create table r (id integer, name varchar(20))")
conn.commit()
case = sys.argv[2]
seen = []

def attempt(action):
    if seen:
        return  # once is enough
    try:
        action()
        seen.append("done")
    except fb.ProgrammingError as e:
        seen.append(str(e))

class Key:
    # A dict key that is no str: its text is asked for while the row is read.
    def __str__(self):
        attempt(ACTION)
        return "id"

class Odd:
    # A parameter value of no known kind: asked whether it can be called, it runs code.
    def __getattr__(self, name):
        attempt(ACTION)
        raise AttributeError(name)

ACTION = {
    "close cursor": cur.close,
    "close connection": conn.close,
    "execute again": lambda: cur.execute("select 1 from rdb$database"),
    "fetch": cur.fetchall,
}[sys.argv[3]]

def rows():
    attempt(ACTION)
    yield {"id": 1, "name": "a"}
    yield {"id": 2, "name": "b"}

try:
    if case == "generator":
        cur.executemany("insert into r (id, name) values (:id, :name)", rows())
    elif case == "key":
        cur.execute("insert into r (id, name) values (:id, 'k')", {Key(): 1})
    elif case == "value":
        cur.execute("insert into r (id, name) values (?, 'v')", (Odd(),))
    outcome = ""
except fb.OperationalError as e:
    outcome = "its own error: " + str(e)
print(seen[0])
print(outcome)
# The running call ended cleanly: its rows are there, the cursor and connection work on.
cur.execute("select count(*) from r")
print(cur.fetchall()[0][0])
conn.commit()
conn.close()
"""


@pytest.mark.parametrize("case, rows", [("generator", 2), ("key", 1), ("value", 0)])
@pytest.mark.parametrize("action, message", [
    ("close cursor", "the cursor is in use"),
    ("close connection", "the connection is in use"),
    ("execute again", "the cursor is in use"),
    ("fetch", "the cursor is in use"),
])
def test_python_code_inside_execute_cannot_pull_the_cursor_away(case, rows, action, message, fb_embedded_db):
    done = run_child(REENTRY, fb_embedded_db.path, case, action)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.split("\n")
    assert lines[0] == message
    assert lines[1] == ("its own error: unsupported value type" if case == "value" else "")
    assert lines[2] == str(rows)


CLOSE_FROM_THREAD = r"""
import sys, threading, time
import kestro.firebird as fb
conn = fb.connect(database=sys.argv[1])
cur = conn.cursor()
cur.execute("create table r (id integer)")
conn.commit()
started = threading.Event()
outcome = []

def rows():
    for i in range(20000):
        if i == 10:
            started.set()
            time.sleep(0.2)  # the closer runs now, while executemany is reading the rows
        yield (i,)

def closer():
    started.wait()
    try:
        conn.close()
        outcome.append("closed")
    except fb.ProgrammingError as e:
        outcome.append(str(e))

thread = threading.Thread(target=closer)
thread.start()
cur.executemany("insert into r values (?)", rows())
thread.join()
cur.execute("select count(*) from r")
print(outcome[0], cur.fetchall()[0][0])
conn.close()
"""


def test_another_threads_close_during_executemany_is_refused(fb_embedded_db):
    done = run_child(CLOSE_FROM_THREAD, fb_embedded_db.path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.strip() == "the connection is in use 20000"


# The re-entries that are fine: another cursor of the connection feeds or queries, or commits.
FINE_REENTRIES = r"""
import sys
import kestro.firebird as fb
conn = fb.connect(database=sys.argv[1])
cur = conn.cursor()
cur.execute("create table src (id integer)")
cur.execute("create table dst (id integer, n integer)")
conn.commit()
cur.executemany("insert into src values (?)", [(i,) for i in range(5)])
conn.commit()

def rows_of(conn):
    # What the connection's own transaction sees.
    check = conn.cursor()
    check.execute("select id, n from dst order by id")
    return check.fetchall()

# Each on a connection of its own (the module's connections commit every statement).
conn = fb.connect(database=sys.argv[1])
reader = conn.cursor()
reader.execute("select id from src order by id")
conn.cursor().executemany("insert into dst (id) values (?)", reader)
print(rows_of(conn))

conn = fb.connect(database=sys.argv[1])
other = conn.cursor()
def asking():
    for i in range(5, 8):
        other.execute("select count(*) from src")
        yield (i, other.fetchall()[0][0])
conn.cursor().executemany("insert into dst (id, n) values (?, ?)", asking())
print(rows_of(conn))

conn = fb.connect(database=sys.argv[1])
def committing():
    for i in range(8, 10):
        conn.commit()
        yield (i,)
conn.cursor().executemany("insert into dst (id) values (?)", committing())
print(rows_of(conn))
"""


def test_realistic_reentries_keep_working(fb_embedded_db):
    done = run_child(FINE_REENTRIES, fb_embedded_db.path)
    assert done.returncode == 0, done.stdout + done.stderr
    fed = [(i, None) for i in range(5)]
    asked = fed + [(i, 5) for i in range(5, 8)]
    committed = asked + [(8, None), (9, None)]
    assert done.stdout.split("\n")[:3] == [repr(fed), repr(asked), repr(committed)]


# A commit run by the collector (a finalizer) while a fetch of the same connection makes
# its rows: the fetch must not walk a result freed under it, nor end early as if the
# rows were all there.
COMMIT_INSIDE_FETCH = r"""
import gc, sys
import kestro.firebird as fb
conn = fb.connect(database=sys.argv[1])
cur = conn.cursor()
cur.execute("create table t (id integer, s varchar(20))")
conn.commit()
cur.executemany("insert into t values (?, ?)", [(i, "x%d" % i) for i in range(3000)])
conn.commit()

class Committer:
    def __init__(self):
        self.me = self  # a cycle: only the collector frees it
    def __del__(self):
        conn.commit()

def fetch_while_collecting(call, skip):
    cur.execute("select id, s from t order by id")
    cur.fetchmany(skip)
    Committer()
    gc.set_threshold(1)
    try:
        got = call()
        outcome = "rows %d" % (len(got) if isinstance(got, list) else 1)
    except fb.ProgrammingError as e:
        outcome = str(e)
    finally:
        gc.set_threshold(700)
    gc.collect()
    try:
        cur.fetchone()
        after = "fetched"
    except fb.ProgrammingError as e:
        after = str(e)
    print(outcome, "|", after)

fetch_while_collecting(cur.fetchall, 10)
fetch_while_collecting(cur.fetchone, 10)
fetch_while_collecting(cur.fetchall, 3000)
# The cursor and the connection work on.
cur.execute("select count(*) from t")
print(cur.fetchall()[0][0])
"""


def test_a_commit_inside_a_fetch_cuts_the_result_cleanly(fb_embedded_db):
    done = run_child(COMMIT_INSIDE_FETCH, fb_embedded_db.path)
    assert done.returncode == 0, done.stdout + done.stderr
    cut = "the result was closed by a commit of the connection before all its rows were fetched"
    assert done.stdout.split("\n")[:4] == [
        f"{cut} | {cut}",   # fetchall: an error, not the rows up to the commit
        f"rows 1 | {cut}",  # fetchone: its row is whole; the next fetch is told
        "rows 0 | fetched",  # nothing was left to cut
        "3000",
    ]
