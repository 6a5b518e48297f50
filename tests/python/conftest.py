import os
import tempfile

import pytest

# The embedded engine keeps its lock files in a private folder, never in the
# package's /tmp/firebird (root-owned, 0770). Read at the first attach.
_LOCK_ROOT = tempfile.mkdtemp(prefix="kestro-fb-lock-")
os.environ["FIREBIRD_LOCK"] = os.path.join(_LOCK_ROOT, "lock")


def pytest_configure(config):
    config.addinivalue_line("markers", "fb4: needs Firebird 4 or later (skipped on 3.0)")
