"""connection_pool: the settings object, per-pool objects, and pooled connections."""
import itertools
import os
import re
import socket
import subprocess
import sys
import uuid
from pathlib import Path

import pytest

import kestro.firebird as fb

TOOL = Path(__file__).resolve().parents[2] / "tools" / "fb-test-server"
POOLING_REPR = re.compile(r"<connection_pool object at 0x[0-9a-f]+; enabled=(\w+), size = (-?\d+), "
                          r"max_connections = (-?\d+), lifetime = (-?\d+), validate = (\w+)>")
POOL_REPR = re.compile(r"<connection_pool object at 0x[0-9a-f]+; size = (-?\d+), max_connections = (-?\d+), "
                       r"lifetime = (-?\d+)>")

# Pool ids of this file, one range per test, so that no test sees another's pools.
_pool_ids = itertools.count(7000, 10)


@pytest.fixture
def pool_id():
    return next(_pool_ids)


# ---- the settings -------------------------------------------------------------------------

def test_defaults_and_repr():
    pool = fb.connection_pool
    assert (pool.enabled, pool.id, pool.min_size, pool.max_size, pool.lifetime, pool.validate) == \
        (False, 0, 0, 100, 0, False)
    assert POOLING_REPR.fullmatch(repr(pool)).groups() == ("False", "0", "100", "0", "False")
    assert type(pool).__name__ == "connection_pool"


def test_indexing(pool_id):
    item = fb.connection_pool[pool_id]
    assert item.id == pool_id
    assert POOL_REPR.fullmatch(repr(item)).groups() == ("0", "100", "0")
    assert not hasattr(item, "enabled")
    with pytest.raises(TypeError):
        item[1]
    with pytest.raises(AttributeError):
        item.id = 5
    # Two objects of one id share its settings.
    fb.connection_pool[pool_id].lifetime = 7
    assert item.lifetime == 7
    assert fb.connection_pool[-1].id == -1


def test_pool_zero_through_both_objects():
    pool = fb.connection_pool
    try:
        pool.min_size = 5
        assert pool[0].min_size == 5
        pool[0].validate = True
        assert pool.validate is True
        assert POOLING_REPR.fullmatch(repr(pool)).groups() == ("False", "5", "100", "0", "True")
    finally:
        pool.min_size = 0
        pool.validate = False


@pytest.mark.parametrize("name, value, error, message, kept", [
    ("max_size", 0, None, None, 0),
    ("max_size", -1, fb.OperationalError, "Invalid value", 100),
    ("min_size", -1, fb.OperationalError, "Invalid pool size", 0),
    ("lifetime", -1, fb.OperationalError, "Invalid connection lifetime", 0),
    ("min_size", True, fb.ProgrammingError, "invalid param type", 0),
    ("max_size", 2.0, fb.ProgrammingError, "invalid param type", 100),
    ("lifetime", "5", fb.ProgrammingError, "invalid param type", 0),
    ("max_size", 2 ** 31, fb.ProgrammingError, "invalid param type", 100),
    ("min_size", -2 ** 31 - 1, fb.ProgrammingError, "invalid param type", 0),
    ("validate", 1, fb.ProgrammingError, "invalid param type", False),
    ("validate", None, fb.ProgrammingError, "invalid param type", False),
    ("lifetime", 2 ** 31 - 1, None, None, 2 ** 31 - 1),
])
def test_setting_values(name, value, error, message, kept, pool_id):
    item = fb.connection_pool[pool_id]
    if error is None:
        setattr(item, name, value)
    else:
        with pytest.raises(error) as info:
            setattr(item, name, value)
        assert str(info.value) == message
    assert getattr(item, name) == kept
    with pytest.raises(fb.ProgrammingError, match="^invalid param type$"):
        delattr(item, name)


def test_enabled_takes_only_bool():
    with pytest.raises(fb.ProgrammingError, match="^invalid param type$"):
        fb.connection_pool.enabled = 1
    assert fb.connection_pool.enabled is False


@pytest.mark.parametrize("index", [2 ** 31, -2 ** 31 - 1])
def test_pool_ids_beyond_32_bits(index):
    with pytest.raises(fb.ProgrammingError, match="^invalid param type$"):
        fb.connection_pool[index]


def test_iteration_is_refused():
    with pytest.raises(TypeError):
        iter(fb.connection_pool)
    with pytest.raises(TypeError):
        3 in fb.connection_pool


def test_objects_made_by_calling_the_types():
    per_pool_type = type(fb.connection_pool[1])
    lone = per_pool_type()
    assert lone.id == 0
    for name in ("min_size", "max_size", "lifetime", "validate"):
        with pytest.raises(fb.InterfaceError):
            getattr(lone, name)
        with pytest.raises(fb.InterfaceError):
            setattr(lone, name, 1)
    with pytest.raises(fb.InterfaceError):
        repr(lone)
    # Another settings object: independent of the module's.
    other = type(fb.connection_pool)()
    other.enabled = True
    other.max_size = 3
    assert fb.connection_pool.enabled is False and fb.connection_pool.max_size == 100
    item = other[0]
    del other
    # The per-pool object keeps what it was indexed from.
    assert item.max_size == 3


# ---- pooled connections on the test server -------------------------------------------------

def server_keys(db, **more):
    return dict(server="127.0.0.1", port=int(os.environ["FB_TEST_PORT"]), database=db.path,
                user=db.user, password=db.password, **more)


@pytest.fixture
def attachments(fb_isql):
    """attachments(db): user attachments to the database other than the counting one."""
    return lambda db: count_attachments(fb_isql, db)


def count_attachments(run_isql, db):
    done = run_isql("set list on;\nselect count(*) as n from mon$attachments "
                    "where mon$system_flag = 0 and mon$attachment_id <> current_connection;\n",
                    database=db.dsn, user=db.user, password=db.password)
    assert done.returncode == 0, done.stdout + done.stderr
    return int(re.search(r"N\s+(\d+)", done.stdout).group(1))


def threads():
    return len(os.listdir("/proc/self/task"))


def test_pooled_connections(fb_server_db, pooling, pool_id, attachments):
    keys = server_keys(fb_server_db, pool_id=pool_id)
    first = fb.connect(**keys)
    first_id = first.id
    assert (first.pooled, first.pool_id) == (False, pool_id)
    first.close()
    # The closed connection stays attached in the pool.
    assert attachments(fb_server_db) == 1
    threads_after_first = threads()

    again = fb.connect(**keys)
    assert (again.id, again.pooled) == (first_id, True)
    own = fb.connect(**dict(keys, DisablePooling=True))
    assert own.pooled is False and own.id != first_id
    assert attachments(fb_server_db) == 2
    own.close()
    assert attachments(fb_server_db) == 1
    again.close()

    # Another pool id is another pool.
    other = fb.connect(**dict(keys, pool_id=pool_id + 1))
    assert other.pooled is False and other.id != first_id
    other.close()
    assert attachments(fb_server_db) == 2

    # Changed settings send later connections to another data-access pool.
    pooling[pool_id].max_size = 50
    changed = fb.connect(**keys)
    assert changed.pooled is False and changed.id != first_id
    changed.close()
    assert attachments(fb_server_db) == 3
    # One pool manager, so no second validation thread.
    assert threads() == threads_after_first


def test_connections_keep_how_they_were_opened(fb_server_db, pooling, pool_id, attachments):
    keys = server_keys(fb_server_db, pool_id=pool_id)
    plain = fb.connect(**dict(keys, DisablePooling=True))
    fb.connect(**keys).close()
    pooled = fb.connect(**keys)
    assert pooled.pooled is True
    pooling.enabled = False
    assert pooled.pooled is True and plain.pooled is False
    pooled_id = pooled.id
    pooled.close()
    plain.close()
    # The pooled one went back to its pool.
    assert attachments(fb_server_db) == 1
    pooling.enabled = True
    back = fb.connect(**keys)
    assert back.id == pooled_id
    back.close()


def test_failed_opens_give_their_slot_back(fb_server_db, pooling, pool_id, attachments):
    pooling[pool_id].max_size = 2
    keys = server_keys(fb_server_db, pool_id=pool_id)
    for _ in range(3):
        with pytest.raises(fb.IBCOperationalError) as info:
            fb.connect(**dict(keys, password="wrong-password"))
        assert info.value.error_code == "-902"
    good = fb.connect(**keys)
    good_id = good.id
    good.close()
    assert attachments(fb_server_db) == 1
    again = fb.connect(**keys)
    assert (again.id, again.pooled) == (good_id, True)
    again.close()


def test_closing_without_pooling_detaches(fb_server_db, attachments):
    conn = fb.connect(**server_keys(fb_server_db))
    assert attachments(fb_server_db) == 1
    del conn
    assert attachments(fb_server_db) == 0


# ---- a server of the test's own: validation of idle connections -------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_tool(*args, password=None):
    env = dict(os.environ, FB_TEST_PASSWORD=password or f"pool-{uuid.uuid4().hex[:8]}")
    return subprocess.run([str(TOOL), *args], capture_output=True, text=True, env=env, timeout=120)


def test_validation_drops_a_connection_of_a_stopped_server(tmp_path, pooling, pool_id, fb_isql):
    folder = tmp_path / "srv"
    started = run_tool("start", str(folder), str(free_port()))
    if started.returncode != 0:
        pytest.skip(f"cannot start a test server: {started.stderr}")
    settings = dict(re.findall(r"(FB_TEST_\w+)=(\S+)", started.stdout))
    try:
        path = os.path.join(settings["FB_TEST_DIR"], "v.fdb")
        dsn = f"127.0.0.1/{settings['FB_TEST_PORT']}:{path}"
        done = fb_isql(f"create database '{dsn}';\n", user="SYSDBA", password=settings["FB_TEST_PASSWORD"])
        assert done.returncode == 0, done.stdout + done.stderr
        pooling[pool_id].validate = True
        port = int(settings["FB_TEST_PORT"])
        password = settings["FB_TEST_PASSWORD"]
        first = fb.connect(server="127.0.0.1", port=port, database=path, user="SYSDBA", password=password,
                           pool_id=pool_id)
        first_id = first.id
        first.close()
        # The same keys in another order share the pool.
        second = fb.connect(pool_id=pool_id, password=password, user="SYSDBA", database=path, port=port,
                            server="127.0.0.1")
        assert (second.id, second.pooled) == (first_id, True)
        second.close()
    finally:
        stopped = run_tool("stop", str(folder))
    assert stopped.returncode == 0, stopped.stderr
    # The idle connection fails its check and is not handed out; the own open fails.
    with pytest.raises(fb.IBCOperationalError):
        fb.connect(server="127.0.0.1", port=port, database=path, user="SYSDBA", password=password,
                   pool_id=pool_id)


def test_a_connection_that_lost_its_server_is_not_pooled_again(tmp_path, pooling, pool_id, fb_isql):
    # Without validation: the server restarts under an idle pooled connection.
    folder = tmp_path / "srv"
    password = f"pool-{uuid.uuid4().hex[:8]}"
    port = free_port()
    started = run_tool("start", str(folder), str(port), password=password)
    if started.returncode != 0:
        pytest.skip(f"cannot start a test server: {started.stderr}")
    try:
        path = os.path.join(re.search(r"FB_TEST_DIR=(\S+)", started.stdout).group(1), "r.fdb")
        done = fb_isql(f"create database '127.0.0.1/{port}:{path}';\n", user="SYSDBA", password=password)
        assert done.returncode == 0, done.stdout + done.stderr
        keys = dict(server="127.0.0.1", port=port, database=path, user="SYSDBA", password=password,
                    pool_id=pool_id)

        def use():
            conn = fb.connect(**keys)
            try:
                return conn.pooled, conn.cursor().execute("select 1 from rdb$database").fetchall()
            finally:
                conn.close()

        assert use() == (False, [(1,)])
        assert use() == (True, [(1,)])
        assert run_tool("stop", str(folder)).returncode == 0
        restarted = run_tool("start", str(folder), str(port), password=password)
        assert restarted.returncode == 0, restarted.stderr
        results = []
        for _ in range(3):
            try:
                results.append(use())
            except fb.IBCOperationalError as e:
                results.append(str(e))
        # The dead connection fails its one use and is not handed out again.
        assert results[0] in ("Error reading data from the connection.", "Error writing data to the connection."), \
            results
        assert results[1:] == [(False, [(1,)]), (True, [(1,)])], results
    finally:
        stopped = run_tool("stop", str(folder))
    assert stopped.returncode == 0, stopped.stderr


# A child process counts the copies of a password in its writable memory: in one, while its
# connection waits in the pool; in another, while an attachment that it opened through the
# client itself (with a DPB that it wiped after the attach) is open: the client's own copies.
PASSWORD_COPIES = r"""
import ctypes, sys
import kestro.firebird as fb

def copies(needle):
    found = 0
    with open("/proc/self/maps") as maps, open("/proc/self/mem", "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            if not fields[1].startswith("rw"):
                continue
            low, high = (int(x, 16) for x in fields[0].split("-"))
            try:
                mem.seek(low)
                found += mem.read(high - low).count(needle)
            except (OSError, ValueError, OverflowError):
                pass
    return found

database, mode = sys.argv[1], sys.argv[2]
# Made at run time, never a constant of the code.
password = "".join(["Pw", "Q7", "mk", "Zz", "41", "x9"])
needle = password.encode()
if mode == "client":
    client = ctypes.CDLL("libfbclient.so.2")
    status = (ctypes.c_long * 20)()
    handle = ctypes.c_uint(0)
    dpb = (ctypes.c_char * 64)()
    items = bytes([1, 28, 6]) + b"SYSDBA" + bytes([29, len(needle)]) + needle
    ctypes.memmove(dpb, items, len(items))
    path = database.encode()
    assert client.isc_attach_database(status, len(path), path, ctypes.byref(handle), len(items), dpb) == 0
    ctypes.memset(dpb, 0, len(items))
    ctypes.memset(id(items) + sys.getsizeof(b"") - 1, 0, len(items))
else:
    fb.connection_pool.enabled = True
    conn = fb.connect(database=database, user="SYSDBA", password=password, pool_id=7990)
    cur = conn.cursor()
    cur.execute("select 1 from rdb$database")
    cur.fetchall()
    cur.close()
    conn.close()
    del conn, cur
ctypes.memset(id(password) + sys.getsizeof("") - 1, 0, len(password))
# The needle itself is one of them, in both modes.
print(copies(needle))
"""


def test_an_idle_pooled_connection_keeps_one_copy_of_its_password(fb_embedded_db):
    env = dict(os.environ, PYTHONPATH=str(Path(fb.__file__).resolve().parents[1]))

    def copies(mode):
        done = subprocess.run([sys.executable, "-c", PASSWORD_COPIES, fb_embedded_db.path, mode], env=env,
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        return int(done.stdout)

    # The connection object's own, beside what the client keeps of an attachment.
    assert copies("pooled") == copies("client") + 1
