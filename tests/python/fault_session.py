"""A realistic session through the fault client, run in a process of its own.

    fault_session.py DATABASE ENTRY NTH COUNT CODE

The fault client (its file in KESTRO_FAULT_CLIENT) fails calls NTH .. NTH + COUNT - 1 of
ENTRY ("*": of every entry that answers a status; COUNT 0: every call from NTH on) with the
client error CODE; NTH 0 fails nothing. The session connects, creates a table, inserts
with parameters, inserts blobs with executemany, fetches and scrolls, reads an array
column, commits and rolls back, borrows a connection from the pool twice and closes. Each step either works or
raises a DB API error; afterwards a connection through the installed client reads what
was stored, and every step's rows must be there exactly when the step said it worked.
Then the faults are cleared and the same session in the same process must work
throughout.

Prints one JSON line: the failed calls, the calls of every entry, the steps that raised.
Exit status 0: every outcome matched; 3: a wrong outcome (named on stderr); a crash ends
the process with its signal.
"""
import ctypes
import json
import os
import sys

import kestro.firebird as fb

ROWS_OF_BLOBS = 3
BLOB = "blob text " * 5000


class Session:
    """The session, each call of it an operation that works or raises, and what each
    outcome means for the rows: a statement that worked leaves its rows pending in its
    transaction, a commit that worked stores the pending rows; a statement that raised, a
    commit that raised, a rollback and a close without commit leave theirs unstored."""

    def __init__(self, database, client, table, pool_id):
        self.database = database
        self.client = client
        self.table = table
        self.pool_id = pool_id
        self.operations = []   # (name, worked)
        self.stored = set()    # rows that must be stored
        self.unstored = set()  # rows that must not be
        self.pending = {}      # connection -> rows of statements that worked, not yet committed
        self.fetched = []      # (rows fetched, rows expected)

    def op(self, name, action):
        try:
            action()
        except fb.Error:
            self.operations.append((name, False))
            return False
        self.operations.append((name, True))
        return True

    def insert(self, conn, cur, key, autocommit=False):
        sql = f"insert into {self.table} (id, s) values (?, ?)"
        if self.op(f"insert {key}", lambda: cur.execute(sql, (key, f"row {key}"))):
            (self.stored if autocommit else self.pending.setdefault(id(conn), set())).add(key)
        else:
            self.unstored.add(key)

    def end(self, conn, name, action, commits):
        rows = self.pending.pop(id(conn), set())
        if self.op(name, action) and commits:
            self.stored |= rows
        else:
            self.unstored |= rows

    def run(self):
        t = self.table
        conn = None

        def connect(**more):
            nonlocal conn
            conn = fb.connect(database=self.database, ClientLibrary=self.client, autocommit=False, **more)

        if not self.op("connect", connect):
            return
        main = conn
        cur = None

        def new_cursor():
            nonlocal cur
            cur = main.cursor()

        if self.op("cursor", new_cursor):
            self.op("ddl", lambda: cur.execute(
                f"create table {t} (id integer not null primary key, s varchar(30), b blob sub_type text, "
                f"a integer[3])"))
            self.end(main, "commit ddl", main.commit, True)
            self.insert(main, cur, 1)
            self.insert(main, cur, 2)
            self.end(main, "commit", main.commit, True)
            # Rows of two kinds in one call: two batches under a savepoint, blobs over 32 KB.
            keys = range(10, 10 + ROWS_OF_BLOBS)
            batch = [(k, f"row {k}" if k % 2 == 0 else k, BLOB + str(k)) for k in keys]
            if self.op("executemany", lambda: cur.executemany(f"insert into {t} (id, s, b) values (?, ?, ?)", batch)):
                self.pending.setdefault(id(main), set()).update(keys)
            else:
                self.unstored.update(keys)
            self.end(main, "commit executemany", main.commit, True)

            def fetch():
                cur.execute(f"select id, s, b from {t} order by id")
                rows = [cur.fetchone()] + cur.fetchmany(2) + cur.fetchall()
                expected = sorted(self.stored | self.pending.get(id(main), set()))
                self.fetched.append(([r[0] for r in rows if r is not None], expected))
                for r in rows:
                    if r is not None and r[0] in keys and r[2] != BLOB + str(r[0]):
                        self.fetched.append((["a blob of row %d differs" % r[0]], []))

            self.op("fetch", fetch)

            def scroll():
                cur.execute(f"select id from {t} order by id")
                cur.fetchall()
                cur.scroll(0, "absolute")
                cur.fetchone()

            self.op("scroll", scroll)

            def array_column():
                # The module describes an array column's bounds; it gives the column no value.
                cur.execute(f"select id, a from {t} order by id")
                rows = cur.fetchall()
                self.fetched.append(([r[0] for r in rows], sorted(self.stored | self.pending.get(id(main), set()))))

            self.op("array column", array_column)

            def for_update():
                cur.execute(f"select id from {t} where id = 1 for update")
                cur.fetchall()

            self.op("select for update", for_update)
            self.end(main, "commit select", main.commit, True)
            self.insert(main, cur, 30)
            self.end(main, "rollback", main.rollback, False)

            def autocommit(value):
                main.autocommit = value

            # A rollback ends the transaction of the cursors that ran in it: a new one.
            if self.op("autocommit on", lambda: autocommit(True)) and self.op("cursor", new_cursor):
                self.insert(main, cur, 40, autocommit=True)
                self.op("autocommit off", lambda: autocommit(False))
        fb.connection_pool.enabled = True
        try:
            for key in (50, 51):
                if not self.op("pooled connect", lambda: connect(pool_id=self.pool_id)):
                    continue
                pooled = conn
                try:
                    c = pooled.cursor()
                except fb.Error:
                    self.operations.append(("pooled cursor", False))
                else:
                    self.insert(pooled, c, key)
                    self.end(pooled, "pooled commit", pooled.commit, True)
                self.end(pooled, "pooled close", pooled.close, False)
        finally:
            fb.connection_pool.enabled = False
        self.end(main, "close", main.close, False)

    def check(self, reader):
        """The wrong outcomes: rows stored that were reported as not stored, rows missing
        that were reported as stored, fetches that answered other rows."""
        try:
            rows = {r[0]: r for r in reader(f"select id, s, b from {self.table}")}
        except fb.Error:
            return ["rows were reported as stored, yet the table cannot be read"] if self.stored else []
        wrong = [f"row {k} was reported as stored, yet it is missing" for k in sorted(self.stored - set(rows))]
        wrong += [f"row {k} was reported as not stored, yet it is stored" for k in sorted(self.unstored & set(rows))]
        wrong += [f"row {k} is stored, yet no operation said so" for k in sorted(set(rows) - self.stored - self.unstored)]
        wrong += [f"a fetch answered {got}, not {expected}" for got, expected in self.fetched if got != expected]
        return wrong


def reader_of(database):
    def read(sql):
        conn = fb.connect(database=database)
        try:
            cur = conn.cursor()
            cur.execute(sql)
            return cur.fetchall()
        finally:
            conn.close()
    return read


def main():
    database, entry, nth, count, code = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    client = os.environ["KESTRO_FAULT_CLIENT"]
    lib = ctypes.CDLL(client)
    lib.kestro_fbfault_set.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_long, ctypes.c_int]
    lib.kestro_fbfault_calls.argtypes = [ctypes.c_char_p]
    lib.kestro_fbfault_names.restype = ctypes.c_char_p
    for pool_id in (8800, 8801):
        fb.connection_pool[pool_id].validate = True

    if os.environ.get("KESTRO_FAULT_SHOW_LEAK"):
        lib.kestro_fbfault_leak()  # the leak check's own proof that it sees a leak
    lib.kestro_fbfault_reset_calls()
    lib.kestro_fbfault_set(entry.encode(), nth, code, count)
    faulty = Session(database, client, "T_FAULTY", 8800)
    faulty.run()
    failures = lib.kestro_fbfault_failures()
    lib.kestro_fbfault_clear()
    names = lib.kestro_fbfault_names().decode().split()
    calls = {name: lib.kestro_fbfault_calls(name.encode()) for name in names}
    read = reader_of(database)
    wrong = faulty.check(read)

    # The same process goes on working.
    clean = Session(database, client, "T_CLEAN", 8801)
    clean.run()
    for name, ok in clean.operations:
        if not ok:
            wrong.append(f"after the faults: {name} failed")
    wrong += [f"after the faults: {w}" for w in clean.check(read)]
    print(json.dumps({"failures": failures, "calls": calls, "raised": [n for n, ok in faulty.operations if not ok]}))
    if wrong:
        print("\n".join(wrong), file=sys.stderr)
        sys.exit(3)


if __name__ == "__main__":
    main()
