"""A seeded fuzz driver for the module: random connection strings, SQL texts and parameter
values, handed over as a careless or hostile caller could.

Every case must either work or end in an exception; the run fails on a crash, on a
SystemError (a C-level fault seen by the interpreter), on any piece of a secret of the
connection text (the value of any key the builder keeps secret) shown in an error's text or
args, and on a simple select whose value comes back other than
it went in. No case leaves the machine: no server or host key is ever written, and every
connection text names a client library that does not exist, so nothing is attached.

    run(fb, seed, cases, workdir) -> counts of the outcomes

fb is the module object (kestro.firebird, or the module a C++ test embeds). Run alone:

    PYTHONPATH=build /usr/bin/python3 tests/fuzz/fuzz_module.py [SEED] [CASES]
"""
import datetime
import os
import random
import subprocess
import sys
import tempfile

SECRET = "Qz9secret9Qz"
NO_LIBRARY = "/nonexistent/kestro-fuzz/libfbclient.so.2"

# The keys whose values the builder keeps secret: those whose name or a synonym of it holds
# PASSWORD or PASSPHRASE (PWD is a synonym of Password), and any unknown name that does.
SECRET_KEYS = ["Password", "PWD", "KeyPassword", "SSL ClientPassPhrase", "SSL Client Passphrase",
               "SSLClientPassPhrase", "SSL ClientPassPhraseFile", "SSL Client Passphrase File",
               "SSLClientPassPhraseFile", "MyPassword"]
KEYS = ["Database", "User ID", "UID", "User", "Port", "Protocol", "IP Version",
        "SQLDialect", "Character Set", "Charset", "Role", "Use Unicode", "WireCompression", "TimeKind",
        "Autocommit", "PoolId", "DisablePooling", "Bogus", "x"] + SECRET_KEYS


def is_secret_key(key):
    upper = key.upper()
    return key in SECRET_KEYS or "PASSWORD" in upper or "PASSPHRASE" in upper


# The pieces of the secret that no error may show: every stretch of four characters or
# more that holds one of its marks (so that a plain "secret" in a text does not count).
SECRET_PARTS = sorted({SECRET[i:j] for i in range(len(SECRET)) for j in range(i + 4, len(SECRET) + 1)
                       if any(c in SECRET[i:j] for c in "Qz9")}, key=len)


def shows_secret(text):
    return any(part in text for part in SECRET_PARTS)
FRAGMENTS = [";", "=", '"', '""', "/*", "*/", " ", "\t", "\r\n", "\x00", "\x01", "\x7f", "é", "\u20ac",
             "\U0001f600", "\udcff", "'", "--", "//", "Password", "a", "1", "-1", "65536", "96236", "TCP",
             "ivIPv6", "UTC", "True", "yes"]


def _text(rng, pieces, most):
    return "".join(rng.choice(pieces) for _ in range(rng.randint(0, most)))


def connection_pairs(rng):
    """(key, value) pairs; a key without a value stands alone in the text (value None)."""
    pairs = []
    for _ in range(rng.randint(0, 6)):
        key = rng.choice(KEYS) if rng.random() < 0.85 else _text(rng, FRAGMENTS, 3)
        value = _text(rng, FRAGMENTS, 6)
        if is_secret_key(key):
            # A secret, perhaps cut by a ';' or opened by a quote of its own: no part of the
            # text after the key may show in an error.
            value = _text(rng, FRAGMENTS, 2) + SECRET + _text(rng, FRAGMENTS, 2)
        pairs.append((key, value if rng.random() < 0.9 else None))
    pairs.append(("Client Library", NO_LIBRARY))
    rng.shuffle(pairs)
    return pairs


def fuzz_connection(fb, rng, counts):
    pairs = connection_pairs(rng)
    text = ";".join(key if value is None else key + "=" + value for key, value in pairs)
    try:
        if rng.random() < 0.5:
            fb.connect(text)
        else:
            # The same as keyword arguments: every value becomes one pair, quoted as needed.
            kwargs = {key: value or "" for key, value in pairs if "library" not in key.lower()}
            fb.connect(ClientLibrary=NO_LIBRARY, **kwargs)
        counts["connected"] += 1
    except SystemError:
        raise
    except Exception as e:  # noqa: BLE001 - any exception is a fine end for a case
        shown = str(e) + repr(e.args)
        if shows_secret(shown):
            raise AssertionError("a secret in an error: %r for %r" % (shown, text))
        counts["connection errors"] += 1


CHARSETS = ["NONE", "UTF8", "OCTETS", "WIN1252", "ASCII"]
PARAM_TYPES = ["integer", "smallint", "bigint", "double precision", "float", "decimal(18,4)", "numeric(9,2)",
               "char(5)", "varchar(32765) character set none", "varchar(8191) character set utf8",
               "blob sub_type text", "blob sub_type binary", "date", "time", "timestamp", "boolean",
               "char(10) character set octets"]


def literal(rng, most):
    chars = "ab z'\x00\x01\t\n\u00e9\u20ac" if rng.random() < 0.5 else "abcxyz 0123456789"
    return "".join(rng.choice(chars) for _ in range(rng.randint(0, most)))


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


def expression(rng, params):
    kind = rng.randint(0, 9)
    if kind == 0:
        return quoted(literal(rng, 50))
    if kind == 1:
        return str(rng.choice([0, 1, -1, 2 ** 31, -(2 ** 63), 1.5, 1e300]))
    if kind == 2:
        length = rng.choice([1, 255, 8191, 20000, 32765])
        return "cast(%s as varchar(%d) character set %s)" % (quoted(literal(rng, 10)), length, rng.choice(CHARSETS))
    if kind == 3:
        length = rng.choice([10000, 20000, 32765])
        part = "cast('x' as varchar(%d) character set %s)" % (length, rng.choice(["NONE", "OCTETS", "WIN1252"]))
        return " || ".join([part] * rng.randint(2, 3))
    if kind == 4:
        name = "p%d" % len(params)
        params[name] = parameter_value(rng)
        return "cast(:%s as varchar(%d))" % (name, rng.choice([10, 100, 8000]))
    if kind == 5:
        name = "p%d" % len(params)
        params[name] = parameter_value(rng)
        return "cast(:%s as %s)" % (name, rng.choice(PARAM_TYPES))
    if kind == 6:
        return "/* %s */ 1" % literal(rng, 20).replace("*/", "")
    if kind == 7:
        return "1 -- %s\n" % literal(rng, 20).replace("\n", "")
    if kind == 8:
        return rng.choice(["null", "current_date", "current_timestamp", "rdb$relation_id", "1e0 / 3",
                           "cast(1 as decimal(18,4))", "cast(2 as bigint) * 3", "x'00ff'"])
    return _text(rng, ["(", ")", ",", "+", "?", ":", "'", '"', "\x00", "\x02", "select", " ", "1"], 6)


def parameter_value(rng):
    kind = rng.randint(0, 11)
    if kind == 0:
        return None
    if kind == 1:
        return rng.choice([0, 1, -1, 2 ** 31, 2 ** 63 - 1, -(2 ** 63), 2 ** 64, True, False])
    if kind == 2:
        return rng.choice([0.0, -0.0, 1e308, float("nan"), float("inf"), float("-inf"), 1.5])
    if kind == 3:
        return literal(rng, 40)
    if kind == 4:
        return "s" * rng.choice([0, 1, 255, 32767, 32768, 40000, 70000])
    if kind == 5:
        return bytes(rng.randrange(256) for _ in range(rng.randint(0, 40)))
    if kind == 6:
        return b"\x00" * rng.choice([1, 32767, 40000, 70000])
    if kind == 7:
        return datetime.datetime(rng.randint(1, 9999), rng.randint(1, 12), rng.randint(1, 28), 23, 59, 59, 999999)
    if kind == 8:
        return datetime.date(rng.randint(1, 9999), 1, 1)
    if kind == 9:
        return datetime.time(rng.randint(0, 23), 0, 0)
    if kind == 10:
        return "\udcff" + literal(rng, 3)
    return [1, 2] if rng.random() < 0.5 else object()


def fuzz_statement(fb, rng, cursor, counts):
    params = {}
    roll = rng.random()
    try:
        if roll < 0.15:
            # A simple select: what goes in comes back (a literal is CHAR: its trailing blanks
            # go, so it ends in a letter here).
            text = "".join(c for c in literal(rng, 2000) if c < "\x80") + "z"
            cursor.execute("select %s from rdb$database" % quoted(text))
            got = cursor.fetchall()
            if got != [(text,)]:
                raise AssertionError("select of a literal gave %r for %r" % (got[:1], text[:80]))
        elif roll < 0.3:
            rows = [tuple(parameter_value(rng) for _ in range(3)) for _ in range(rng.randint(0, 5))]
            cursor.executemany("insert into t (i, s, b) values (?, ?, ?)", rows)
        elif roll < 0.4:
            cursor.execute("insert into t (i, s, b) values (?, ?, ?)",
                           tuple(parameter_value(rng) for _ in range(3)))
        else:
            items = [expression(rng, params) for _ in range(rng.randint(1, 4))]
            sql = "select " + ", ".join(items) + " from rdb$database"
            cursor.execute(sql, params) if params else cursor.execute(sql)
            cursor.fetchall()
        counts["statements"] += 1
    except SystemError:
        raise
    except AssertionError:
        raise
    except Exception:  # noqa: BLE001 - any exception is a fine end for a case
        counts["statement errors"] += 1


def create_database(path):
    env = {k: v for k, v in os.environ.items() if k not in ("FIREBIRD", "ISC_USER", "ISC_PASSWORD")}
    sql = ("create database '%s' default character set utf8;\n"
           "create table t (i bigint, s varchar(100), b blob sub_type text);\ncommit;\n" % path)
    done = subprocess.run(["/usr/bin/isql-fb", "-q", "-sqldialect", "3"], input=sql, capture_output=True,
                          text=True, env=env, timeout=60)
    if done.returncode != 0:
        raise RuntimeError("cannot create %s: %s%s" % (path, done.stdout, done.stderr))


def run(fb, seed=20240607, cases=3000, workdir=None):
    """Runs the cases (about a third connection texts, the rest statements); the counts."""
    rng = random.Random(seed)
    counts = {"connected": 0, "connection errors": 0, "statements": 0, "statement errors": 0}
    with tempfile.TemporaryDirectory(prefix="kestro-fuzz-", dir=workdir) as folder:
        os.environ.setdefault("FIREBIRD_LOCK", os.path.join(folder, "lock"))
        path = os.path.join(folder, "fuzz.fdb")
        create_database(path)
        conn = fb.connect(database=path, charset=rng.choice(["UTF8", "NONE"]))
        cursor = conn.cursor()
        for _ in range(cases):
            if rng.random() < 0.3:
                fuzz_connection(fb, rng, counts)
            else:
                fuzz_statement(fb, rng, cursor, counts)
                if rng.random() < 0.05:
                    # A fresh cursor now and then, as a failed statement may leave it in any state.
                    cursor = conn.cursor()
        conn = cursor = None
    return counts


if __name__ == "__main__":
    import kestro.firebird as module

    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 20240607
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    print(run(module, seed, cases))
