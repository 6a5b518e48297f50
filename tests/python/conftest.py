import os
import tempfile
from dataclasses import dataclass

import pytest

# The embedded engine keeps its lock files in a private folder, never in the
# package's /tmp/firebird (root-owned, 0770). Read at the first attach.
_LOCK_ROOT = tempfile.mkdtemp(prefix="kestro-fb-lock-")
os.environ["FIREBIRD_LOCK"] = os.path.join(_LOCK_ROOT, "lock")


def pytest_configure(config):
    config.addinivalue_line("markers", "fb4: needs Firebird 4 or later (skipped on 3.0)")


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
