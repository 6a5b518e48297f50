"""Rows per second of the module against the plain C API (bench/fb_raw_capi.c), embedded and
over loopback TCP, in one run.

    PYTHONPATH=build /usr/bin/python3 bench/fb_bench.py [ROWS]

For each engine: INSERT of ROWS rows (default 200,000) of (INTEGER, BIGINT, DOUBLE
PRECISION, VARCHAR(50), TIMESTAMP, NUMERIC(18,4)) with executemany and with the C
program's one prepared statement, then fetchall of them and the C program's fetch loop.
TCP uses the server of FB_TEST_* when set, else a private one from tools/fb-test-server.
"""
import datetime
import os
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import kestro.firebird as fb

ROOT = Path(__file__).resolve().parents[1]
TABLE = ("create table BENCH (I integer, B bigint, D double precision, V varchar(50),"
         " T timestamp, N numeric(18, 4))")


def build_raw(folder):
    exe = folder / "fb_raw_capi"
    subprocess.run(["gcc", "-O2", "-o", str(exe), str(ROOT / "bench" / "fb_raw_capi.c"), "-ldl"], check=True)
    return exe


def isql(sql, env):
    done = subprocess.run(["isql-fb", "-q", "-bail", "-sqldialect", "3"], input=sql, text=True,
                          capture_output=True, env=env)
    if done.returncode != 0:
        raise RuntimeError(done.stdout + done.stderr)


def fresh_database(dsn, env):
    isql(f"create database '{dsn}' page_size 8192 default character set utf8;\n{TABLE};\ncommit;\n", env)


def raw(exe, mode, dsn, env, rows=None):
    args = [str(exe), mode, dsn] + ([str(rows)] if rows else [])
    out = subprocess.run(args, env=env, capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), float(out[2])


def python_insert(keys, rows):
    conn = fb.connect(**keys)
    base = datetime.datetime(2020, 1, 1)
    data = [{"i": i, "b": i * 1000003, "d": i * 0.5, "v": f"row {i} of the benchmark table",
             "t": base + datetime.timedelta(days=i % 1000, seconds=i % 86400), "n": i * 1.2345}
            for i in range(rows)]
    conn.autocommit = False
    cur = conn.cursor()
    started = time.perf_counter()
    cur.executemany("insert into BENCH (I, B, D, V, T, N) values (:i, :b, :d, :v, :t, :n)", data)
    conn.commit()
    seconds = time.perf_counter() - started
    conn.close()
    return rows, seconds


def python_fetch(keys):
    conn = fb.connect(**keys)
    cur = conn.cursor()
    started = time.perf_counter()
    cur.execute("select I, B, D, V, T, N from BENCH")
    got = len(cur.fetchall())
    seconds = time.perf_counter() - started
    conn.close()
    return got, seconds


def run(name, raw_dsn, py_dsn, keys, env, exe, rows):
    fresh_database(raw_dsn, env)
    r_ins = raw(exe, "insert", raw_dsn, env, rows)
    r_fetch = raw(exe, "fetch", raw_dsn, env)
    fresh_database(py_dsn, env)
    p_ins = python_insert(keys, rows)
    p_fetch = python_fetch(keys)
    for what, p, r in (("insert", p_ins, r_ins), ("fetch", p_fetch, r_fetch)):
        p_rate, r_rate = p[0] / p[1], r[0] / r[1]
        print(f"{name:9} {what:7} python {p_rate:12,.0f} rows/s   C API {r_rate:12,.0f} rows/s   "
              f"ratio {p_rate / r_rate:5.2f}")


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 200_000
    with tempfile.TemporaryDirectory(prefix="kestro-bench-") as tmp:
        folder = Path(tmp)
        exe = build_raw(folder)
        env = {k: v for k, v in os.environ.items() if k not in ("FIREBIRD", "ISC_USER", "ISC_PASSWORD")}
        env["FIREBIRD_LOCK"] = os.environ.setdefault("FIREBIRD_LOCK", str(folder / "lock"))
        run("embedded", str(folder / "raw.fdb"), str(folder / "py.fdb"),
            {"database": str(folder / "py.fdb")}, env, exe, rows)

        started_here = not os.environ.get("FB_TEST_PORT")
        srv = folder / "srv"
        if started_here:
            out = subprocess.run([str(ROOT / "tools" / "fb-test-server"), "start", str(srv), "30597"],
                                 env=dict(env, FB_TEST_PASSWORD="bench-pw"), capture_output=True, text=True,
                                 check=True).stdout
            for line in out.splitlines():
                if line.startswith("export "):
                    for pair in shlex.split(line[len("export "):]):
                        k, _, v = pair.partition("=")
                        os.environ[k] = v
        try:
            host, port = os.environ.get("FB_TEST_HOST", "127.0.0.1"), os.environ["FB_TEST_PORT"]
            user, password, data = os.environ["FB_TEST_USER"], os.environ["FB_TEST_PASSWORD"], os.environ["FB_TEST_DIR"]
            tcp_env = dict(env, ISC_USER=user, ISC_PASSWORD=password)
            stamp = f"{os.getpid()}-{int(time.time())}"
            raw_path, py_path = f"{data}/bench-raw-{stamp}.fdb", f"{data}/bench-py-{stamp}.fdb"
            run("TCP", f"{host}/{port}:{raw_path}", f"{host}/{port}:{py_path}",
                {"server": host, "port": int(port), "database": py_path, "user": user, "password": password,
                 "charset": "UTF8"}, tcp_env, exe, rows)
            for path in (raw_path, py_path):
                isql(f"connect '{host}/{port}:{path}';\ndrop database;\n", tcp_env)
        finally:
            if started_here:
                subprocess.run([str(ROOT / "tools" / "fb-test-server"), "stop", str(srv)], env=env)


if __name__ == "__main__":
    main()
