"""The module object: constants, doc, the DB API exception classes and the start-up."""
import os
import pickle
import subprocess
import sys

import pytest

import kestro.firebird as fb

CRLF = "\r\n"


def test_constants():
    assert (fb.apilevel, fb.threadsafety, fb.paramstyle, fb.version) == ("2.0", 2, "named", "1.3.0")
    assert type(fb.threadsafety) is int
    assert type(fb.apilevel) is str and type(fb.paramstyle) is str and type(fb.version) is str


def test_extension_file_and_exports():
    path = fb.__file__
    assert os.path.basename(path) == "firebird.cpython-311-x86_64-linux-gnu.so"
    symbols = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True)
    exported = [line.split()[-1] for line in symbols.stdout.splitlines() if line.split()[1:2] == ["T"]]
    assert exported == ["PyInit_firebird"]


def test_module_doc():
    doc = fb.__doc__
    head = "Kestro Lumora for Firebird" + CRLF + CRLF + "Lumora for Firebird is a connectivity solution for accessing" + CRLF
    assert doc.startswith(head)
    assert (CRLF + "    to encrypt data during the transmission process." + CRLF + CRLF + "Version: 1.3.0" + CRLF + CRLF
            + "Homepage:" + CRLF + "    ") in doc
    last_line = doc.split(CRLF)[-1]
    assert last_line.startswith("    ") and last_line.strip().endswith("python/firebird")


EXCEPTIONS = [
    # name, direct base, first words of its doc
    ("Warning", Exception, "Exception raised for important warnings"),
    ("Error", Exception, "Exception that is the base class of all other error exceptions"),
    ("InterfaceError", "Error", "Exception raised for errors that are related to the database interface"),
    ("DatabaseError", "Error", "Exception raised for errors that are related to the database."),
    ("DataError", "DatabaseError", "Exception raised for errors that are due to problems with the processed data"),
    ("OperationalError", "DatabaseError", "Exception raised for errors that are related to the database's operation"),
    ("IntegrityError", "DatabaseError", "Exception raised when the relational integrity"),
    ("InternalError", "DatabaseError", "Exception raised when the database encounters an internal error"),
    ("ProgrammingError", "DatabaseError", "Exception raised for programming errors"),
    ("NotSupportedError", "DatabaseError", "Exception raised in case a method or database API"),
    ("IBCOperationalError", "OperationalError", "Exception raised for errors that are related to the database's operation"),
]


@pytest.mark.parametrize("name, base, doc", EXCEPTIONS)
def test_exception_classes(name, base, doc):
    cls = getattr(fb, name)
    base = getattr(fb, base) if isinstance(base, str) else base
    assert cls.__bases__ == (base,)
    assert (cls.__module__, cls.__name__) == ("kestro.firebird", name)
    assert cls.__doc__.startswith(doc)


@pytest.mark.parametrize("name", [e[0] for e in EXCEPTIONS])
def test_exceptions_survive_pickling(name):
    """multiprocessing and concurrent.futures send exceptions across processes by pickle."""
    error = getattr(fb, name)("line one\nline two", 7)
    error.error_code = "-902"
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.args, copy.error_code) == (type(error), error.args, "-902")


def test_database_errors_survive_pickling(fb_db):
    conn = fb.connect(**fb_db.keys())
    try:
        cur = conn.cursor()
        cur.execute("select 1 as a from rdb$database")
        assert {type(cur).__module__, type(cur.description[0]).__module__} == {"kestro.firebird"}
        with pytest.raises(fb.OperationalError) as info:
            cur.execute("select * from nosuch")
    finally:
        conn.close()
    # The lines of the server's message, one a line.
    assert str(info.value) == "Dynamic SQL Error\nSQL error code = -204\nTable unknown\nNOSUCH\nAt line 1, column 15"
    copy = pickle.loads(pickle.dumps(info.value))
    assert type(copy) is fb.IBCOperationalError
    assert (copy.args, copy.error_code) == (info.value.args, "-204")


def test_types_name_the_package_module(connection_type):
    for t in [connection_type, fb.connection_pool.__class__, fb.binary, type(fb.STRING)]:
        assert t.__module__ == "kestro.firebird", t


def test_operational_error_docs_are_one_text():
    assert fb.IBCOperationalError.__doc__ == fb.OperationalError.__doc__


def test_exception_instances():
    with pytest.raises(fb.OperationalError) as caught:
        raise fb.IBCOperationalError("lost")
    assert isinstance(caught.value, fb.DatabaseError) and str(caught.value) == "lost"


def _run(code, **env):
    full_env = dict(os.environ, **env)
    return subprocess.run([sys.executable, "-X", "dev", "-c", code], capture_output=True, text=True, env=full_env,
                          timeout=60)


def test_import_and_exit_are_clean_in_dev_mode():
    done = _run("import kestro.firebird")
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")


def test_second_import_after_removal_shares_the_classes():
    # A new module object (the module table entry removed) keeps the exception classes.
    done = _run("import sys, kestro.firebird as a\n"
                "del sys.modules['kestro.firebird']\n"
                "import kestro.firebird as b\n"
                "assert a.Error is b.Error and a.Date(2020, 1, 2) == b.Date(2020, 1, 2)\n"
                "print(a is b)")
    assert (done.returncode, done.stderr) == (0, "")
