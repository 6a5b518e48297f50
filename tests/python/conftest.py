import os
import subprocess
import sys
import tempfile
import uuid
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import pytest

# The tests import the built package (a build folder on PYTHONPATH) or the installed one,
# never the source tree's kestro/ folder, which has no extension: the source root, which
# `python -m pytest` puts on sys.path when started there, is taken off.
SOURCE_ROOT = Path(__file__).resolve().parents[2]
sys.path[:] = [p for p in sys.path if Path(p or os.curdir).resolve() != SOURCE_ROOT]

# The embedded engine keeps its lock files in a private folder, never in the
# package's /tmp/firebird (root-owned, 0770). Read at the first attach.
_LOCK_ROOT = tempfile.mkdtemp(prefix="kestro-fb-lock-")
os.environ["FIREBIRD_LOCK"] = os.path.join(_LOCK_ROOT, "lock")


def pytest_report_header(config):
    try:
        import kestro.firebird as fb
    except ImportError as error:
        return f"kestro.firebird: not importable ({error})"
    return f"kestro.firebird: {fb.__file__}"


@dataclass(frozen=True)
class FbServer:
    """The private loopback server that tools/fb-test-server started (FB_TEST_* variables)."""

    host: str
    port: int
    user: str
    password: str
    dir: str  # a folder on the server's side where tests may create databases

    def dsn(self, name):
        """Connection string of database file `name` in the server's folder."""
        return f"{self.host}/{self.port}:{os.path.join(self.dir, name)}"


@pytest.fixture(scope="session")
def fb_server():
    if not os.environ.get("FB_TEST_PORT"):
        pytest.skip("no test server (FB_TEST_PORT is not set; see tools/fb-test-server)")
    return FbServer(
        host=os.environ.get("FB_TEST_HOST", "127.0.0.1"),
        port=int(os.environ["FB_TEST_PORT"]),
        user=os.environ.get("FB_TEST_USER", "SYSDBA"),
        password=os.environ.get("FB_TEST_PASSWORD", ""),
        dir=os.environ["FB_TEST_DIR"],
    )


@pytest.fixture
def embedded_db_path(tmp_path):
    """Path of a database file (not yet created) for the embedded engine."""
    return str(tmp_path / "test.fdb")


ISQL = "/usr/bin/isql-fb"


def run_isql(sql, database=None, user=None, password=None, timeout=60):
    """Runs SQL text through isql-fb (dialect 3; stops at the first error).

    Without user the embedded engine is used as the OS user; with one, ISC_USER and
    ISC_PASSWORD carry the login (never the command line). Returns the completed process.
    """
    env = {k: v for k, v in os.environ.items() if k not in ("FIREBIRD", "ISC_USER", "ISC_PASSWORD")}
    if user is not None:
        env["ISC_USER"] = user
        env["ISC_PASSWORD"] = password or ""
    args = [ISQL, "-q", "-bail", "-sqldialect", "3"]
    if database is not None:
        args.append(database)
    return subprocess.run(args, input=sql, capture_output=True, text=True, env=env, timeout=timeout)


@pytest.fixture(scope="session")
def fb_isql():
    """run_isql: SQL text through isql-fb."""
    if not os.path.exists(ISQL):
        pytest.skip("isql-fb is not installed (firebird3.0-utils)")
    return run_isql


def _sql_quoted(text):
    return "'" + text.replace("'", "''") + "'"


def _create_database(dsn, user=None, password=None):
    if not os.path.exists(ISQL):
        pytest.skip("isql-fb is not installed (firebird3.0-utils)")
    done = run_isql(f"create database {_sql_quoted(dsn)} page_size 8192 default character set utf8;\n",
                    user=user, password=password)
    if done.returncode != 0:
        raise RuntimeError(f"cannot create {dsn}: {done.stdout}{done.stderr}")


@dataclass(frozen=True)
class FbDatabase:
    """A new dialect-3 database (UTF8) made for one test."""

    dsn: str  # the connection string: the file path (embedded) or host/port:path (server)
    path: str  # the database file
    user: Optional[str] = None  # None: the embedded engine, no login
    password: Optional[str] = None

    def keys(self, **more):
        """connect() keywords of this database (embedded file or test server), with more added."""
        if self.user is None:
            return dict(database=self.path, **more)
        return dict(server=os.environ.get("FB_TEST_HOST", "127.0.0.1"), port=int(os.environ["FB_TEST_PORT"]),
                    database=self.path, user=self.user, password=self.password, **more)


@pytest.fixture
def fb_embedded_db(tmp_path):
    """A new dialect-3 database file in tmp_path for the embedded engine."""
    path = str(tmp_path / "embedded.fdb")
    _create_database(path)
    return FbDatabase(dsn=path, path=path)


@pytest.fixture(params=["embedded", "server"])
def fb_db(request):
    """A new database on the embedded engine and (a second run) on the test server."""
    return request.getfixturevalue("fb_embedded_db" if request.param == "embedded" else "fb_server_db")


@pytest.fixture
def fb_server_db(fb_server):
    """A new dialect-3 database on the test server (skipped without FB_TEST_PORT); dropped afterwards."""
    name = f"py-{uuid.uuid4().hex}.fdb"
    dsn = fb_server.dsn(name)
    _create_database(dsn, fb_server.user, fb_server.password)
    db = FbDatabase(dsn=dsn, path=os.path.join(fb_server.dir, name), user=fb_server.user, password=fb_server.password)
    yield db
    run_isql("drop database;\n", database=dsn, user=fb_server.user, password=fb_server.password)


@pytest.fixture(scope="session")
def connection_type(tmp_path_factory):
    """The module's connection type (not a module attribute), taken from an embedded connection."""
    import kestro.firebird as fb

    path = str(tmp_path_factory.mktemp("connection-type") / "type.fdb")
    _create_database(path)
    conn = fb.connect(database=path)
    cls = type(conn)
    conn.close()
    return cls


@pytest.fixture
def pooling():
    """connection_pool with pooling switched on for the test and off again after it."""
    import kestro.firebird as fb

    pool = fb.connection_pool
    pool.enabled = True
    yield pool
    pool.enabled = False


@pytest.fixture(scope="session")
def count_rows():
    """count_rows(path): the committed rows of table T of an embedded database, read by a
    connection of its own."""
    import kestro.firebird as fb

    def count(path):
        other = fb.connect(database=path)
        try:
            cur = other.cursor()
            cur.execute("select count(*) from t")
            return cur.fetchall()[0][0]
        finally:
            other.close()

    return count
