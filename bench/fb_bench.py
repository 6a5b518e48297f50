"""Every speed figure of the module in one run, each as a ratio beside the plain C API
(bench/fb_raw_capi.c) or the plain C++ operation it stands for, embedded and over
loopback TCP.

    PYTHONPATH=build /usr/bin/python3 bench/fb_bench.py [--rows N] [--runs N] [--build DIR] [--quick] [--port P]
                                                        [--engine both|embedded|tcp] [--fetch-only]

- insert: executemany of N rows (default 200,000) of (INTEGER, BIGINT, DOUBLE PRECISION,
  VARCHAR(50), TIMESTAMP, NUMERIC(18,4)) beside the C program's one prepared INSERT per
  row (over TCP that is one round trip per row), and beside the C program's EXECUTE BLOCK
  chunks of 125 rows with the values typed as the module types them (the batching's own
  ceiling);
- fetch: fetchall of them beside the C program's fetch loop;
- wide rows: fetchall of a 50-column table and of a table of 4 KB VARCHARs and 64 KB text
  blobs beside the C loop, which reads every blob whole;
- memory: the bytes per row that the record store holds after execute for (INTEGER,
  VARCHAR(100)), and the peak RSS of fetchall of 200,000 rows of the first table;
- converters and the record-list walk: the C++ benchmarks bench_ConvText and
  bench_MemDataGetField of the build folder, when built (KESTRO_BENCH=ON).

TCP uses the server of FB_TEST_* when set, else a private one from tools/fb-test-server
on 127.0.0.1 (on --port, or a free port). --quick runs a few thousand rows only (a smoke
run; the figures are noisy). --engine takes one of the two engines only; --fetch-only
prints the fetch figures alone (the C loop then reads the module's rows).
"""
import argparse
import datetime
import json
import os
import resource
import shlex
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import kestro.firebird as fb

ROOT = Path(__file__).resolve().parents[1]
TABLE = ("create table BENCH (I integer, B bigint, D double precision, V varchar(50),"
         " T timestamp, N numeric(18, 4))")
WIDE_COLUMNS = 50
WIDE = "create table WIDE (" + ", ".join(
    f"C{k} " + ("integer", "bigint", "double precision", "varchar(20)", "timestamp")[k % 5]
    for k in range(WIDE_COLUMNS)) + ")"
LONG = "create table LONGTEXT (I integer, V varchar(4096), X blob sub_type text)"
MEMORY = "create table MEM (I integer, V varchar(100))"
RESULTS = []  # (section, what, python rate or figure, reference, ratio, target)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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
    tables = ";\n".join((TABLE, WIDE, LONG, MEMORY))
    isql(f"create database '{dsn}' page_size 8192 default character set utf8;\n{tables};\ncommit;\n", env)


def minor_faults(who=resource.RUSAGE_SELF):
    return resource.getrusage(who).ru_minflt


def raw(exe, mode, dsn, env, arg=None):
    """(rows, seconds, page faults of the whole C process)."""
    args = [str(exe), mode, dsn] + ([str(arg)] if arg is not None else [])
    faults = minor_faults(resource.RUSAGE_CHILDREN)
    out = subprocess.run(args, env=env, capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), float(out[2]), minor_faults(resource.RUSAGE_CHILDREN) - faults


def bench_rows(rows):
    base = datetime.datetime(2020, 1, 1)
    return [{"i": i, "b": i * 1000003, "d": i * 0.5, "v": f"row {i} of the benchmark table",
             "t": base + datetime.timedelta(days=i % 1000, seconds=i % 86400), "n": i * 1.2345}
            for i in range(rows)]


def python_insert(keys, sql, data):
    conn = fb.connect(**keys)
    conn.autocommit = False
    cur = conn.cursor()
    started = time.perf_counter()
    cur.executemany(sql, data)
    conn.commit()
    seconds = time.perf_counter() - started
    conn.close()
    return len(data), seconds


def python_fetch(keys, sql):
    """(rows, seconds, seconds of the execute, page faults of the execute, of the fetchall)."""
    conn = fb.connect(**keys)
    cur = conn.cursor()
    faults = minor_faults()
    started = time.perf_counter()
    cur.execute(sql)
    executed = time.perf_counter() - started  # every row is in the record store now
    executed_faults = minor_faults()
    got = len(cur.fetchall())
    seconds = time.perf_counter() - started
    fetched_faults = minor_faults()
    conn.close()
    return got, seconds, executed, executed_faults - faults, fetched_faults - executed_faults


def faster(a, b):
    return b if a is None or b[1] / max(b[0], 1) < a[1] / max(a[0], 1) else a


def duel(runs, first, second):
    """The fastest of `runs` alternating measurements (rows, seconds) of each side: the least
    disturbed by a shared machine."""
    a = b = None
    for _ in range(runs):
        a, b = faster(a, first()), faster(b, second())
    return a, b


def ratio(section, what, p, r, target):
    p_rate, r_rate = p[0] / p[1], r[0] / r[1]
    RESULTS.append((section, what, f"{p_rate:,.0f} rows/s", f"{r_rate:,.0f} rows/s", p_rate / r_rate, target))


def fill_wide(keys, rows, long_rows):
    base = datetime.datetime(2021, 6, 1)
    values = []
    for i in range(rows):
        row = []
        for k in range(WIDE_COLUMNS):
            kind = k % 5
            row.append((i + k, (i + k) * 1000003, (i + k) * 0.25, f"w{i}-{k}",
                        base + datetime.timedelta(seconds=i + k))[kind])
        values.append(tuple(row))
    marks = ", ".join("?" * WIDE_COLUMNS)
    python_insert(keys, f"insert into WIDE values ({marks})", values)
    text4k = ("0123456789abcdef" * 256)[:4000]
    blob = ("a text blob line of the benchmark\n" * 2000)[:65536]
    python_insert(keys, "insert into LONGTEXT values (?, ?, ?)",
                  [(i, text4k, blob) for i in range(long_rows)])


def empty_bench(dsn, env):
    isql(f"connect '{dsn}';\ndrop table BENCH;\ncommit;\n{TABLE};\ncommit;\n", env)


def run(name, raw_dsn, py_dsn, keys, env, exe, args):
    rows, runs = args.rows, 1 if args.quick else args.runs
    fresh_database(raw_dsn, env)
    fresh_database(py_dsn, env)
    insert_sql = "insert into BENCH (I, B, D, V, T, N) values (:i, :b, :d, :v, :t, :n)"
    tcp = name == "TCP"
    data = bench_rows(rows)
    # Over TCP the C loop pays a round trip per row: it inserts a tenth of the rows. The
    # runs alternate, each into an empty table, and the fastest of each side counts: the
    # machine may be shared.
    # The C program's EXECUTE BLOCK chunks, sent as the module sends them, are the batching's
    # own ceiling: what executemany could reach with nothing of its own.
    r_ins = p_ins = r_blk = None
    if args.fetch_only:
        python_insert(keys, insert_sql, data)
        raw_fetch_dsn = py_dsn  # the C loop reads the same rows
    else:
        raw_fetch_dsn = raw_dsn
    for k in range(0 if args.fetch_only else runs):
        if k:
            empty_bench(raw_dsn, env)
            empty_bench(py_dsn, env)
        r_ins = faster(r_ins, raw(exe, "insert", raw_dsn, env, rows // 10 if tcp else rows))
        p_ins = faster(p_ins, python_insert(keys, insert_sql, data))
        empty_bench(raw_dsn, env)
        r_blk = faster(r_blk, raw(exe, "batch", raw_dsn, env, rows))
    if not args.fetch_only:
        ratio(name, "executemany", p_ins, r_ins,
              ">= 15x (one round trip per row)" if tcp else ">= 1.0x (prepared INSERT per row)")
        ratio(name, "ceiling: C EXECUTE BLOCK chunks of 125 rows / C INSERT per row", r_blk, r_ins, "printed")
        ratio(name, "executemany / C EXECUTE BLOCK chunks", p_ins, r_blk, "printed")
    fetch_sql = "select I, B, D, V, T, N from BENCH"  # the C fetch reads the rows of its last batch
    r_fetch, p_fetch = duel(runs, lambda: raw(exe, "fetch", raw_fetch_dsn, env),
                            lambda: python_fetch(keys, fetch_sql))
    ratio(name, "fetchall", p_fetch, r_fetch, ">= 0.95x")
    # What is left for the Python objects: the record store is full after execute.
    ratio(name, "of which execute (rows into the record store) / C loop", (p_fetch[0], p_fetch[2]), r_fetch,
          "printed")
    # First touches of fresh memory (a page fault each, some microseconds on a virtual
    # machine): the record store's at execute (with the engine's own), the Python objects'
    # at fetchall; the C program's are those of its whole process.
    per = 100_000 / max(p_fetch[0], 1)
    RESULTS.append((name, "page faults per 100,000 rows: execute / fetchall's Python objects",
                    f"{p_fetch[3] * per:,.0f} / {p_fetch[4] * per:,.0f}",
                    f"{r_fetch[2] * per:,.0f} (the C process)", None, "printed"))

    wide_rows, long_rows = max(rows // 10, 100), max(rows // 200, 50)
    fill_wide(keys, wide_rows, long_rows)
    for what, sql in ((f"fetchall {WIDE_COLUMNS} columns", "select * from WIDE"),
                      ("fetchall 4 KB varchar + 64 KB blob", "select * from LONGTEXT")):
        r_w, p_w = duel(runs, lambda: raw(exe, "fetch", py_dsn, env, sql), lambda: python_fetch(keys, sql))
        ratio(name, what, p_w, r_w, ">= 0.95x")


MEMORY_CHILD = r"""
import ctypes, json, resource, sys
import kestro.firebird as fb
keys, sql, mode = json.loads(sys.argv[1]), sys.argv[2], sys.argv[3]
class MallInfo(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks",
                                               "fsmblks", "uordblks", "fordblks", "keepcost")]
libc = ctypes.CDLL(None)
libc.mallinfo2.restype = MallInfo
def allocated():  # bytes the allocator has handed out, its chunk headers included
    m = libc.mallinfo2()
    return m.uordblks + m.hblkhd
def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096
conn = fb.connect(**keys)
cur = conn.cursor()
cur.execute("select count(*) from MEM")
cur.fetchall()
before, before_allocated = rss(), allocated()
cur.execute(sql)
held, held_allocated = rss() - before, allocated() - before_allocated
rows = len(cur.fetchall()) if mode == "fetch" else None
print(json.dumps({"held": held, "allocated": held_allocated, "rows": rows,
                  "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024}))
"""


def memory(keys, env, rows):
    text = "a value of forty bytes in a varchar(100)"
    python_insert(keys, "insert into MEM values (?, ?)", [(i, text) for i in range(rows)])

    def child(sql, mode):
        out = subprocess.run([sys.executable, "-c", MEMORY_CHILD, json.dumps(keys), sql, mode], env=dict(os.environ),
                             capture_output=True, text=True, check=True).stdout
        return json.loads(out)

    got = child("select I, V from MEM", "store")
    data = 4 + len(text)
    RESULTS.append(("memory", f"record store, {rows:,} rows of (INTEGER, VARCHAR(100))",
                    f"{got['held'] / rows:,.0f} bytes/row", f"{data} bytes of column data", None, "data + small fixed"))
    # What the specified layouts take for such a row: the 44-byte item header; the record
    # (INTEGER 4, the text's length word 2 and heap pointer 8, two 2-byte null indicators);
    # the heap buffer (6-byte header, the text and its zero in 8-byte units); the 20-byte
    # header of each block of 25 items and the allocator's 16-byte rounded chunk header.
    record = 4 + 2 + 8 + 2 * 2
    heap = 6 + (len(text) + 1 + 7) // 8 * 8
    block = 25 * (44 + record) + 20
    layout = 44 + record + heap + ((block + 8 + 15) // 16 * 16 - 25 * (44 + record)) / 25
    RESULTS.append(("memory", "the same, bytes the allocator handed out", f"{got['allocated'] / rows:,.1f} bytes/row",
                    f"{layout:,.1f} by the layouts (44 item header + {record} record + {heap} heap buffer + block)",
                    None, "printed"))
    got = child(f"select first {rows} I, B, D, V, T, N from BENCH", "fetch")
    RESULTS.append(("memory", f"peak RSS of fetchall of {got['rows']:,} rows (6 columns)",
                    f"{got['peak'] / 2**20:,.0f} MB", "", None, "printed"))


def cpp_benchmarks(build):
    """Ratios of the C++ benchmarks: converter / std::from_chars, GetField walk / struct array."""
    folder = Path(build) / "bench"
    pairs = {
        "bench_ConvText": [("StringToInt32 / from_chars", "BM_StringToInt32", "BM_FromCharsInt32", "<= 1.5x"),
                           ("StringToInt64 / from_chars", "BM_StringToInt64", "BM_FromCharsInt64", "<= 1.5x"),
                           ("StringToFloat / from_chars", "BM_StringToFloat", "BM_FromCharsDouble", "<= 2x")],
        "bench_MemDataGetField": [(f"GetField walk of the fetched store / struct array, {n}", f"BM_GetField/{k}",
                                   f"BM_Struct/{k}", "<= 2x")
                                  for k, n in enumerate(("int32", "int64", "double", "string50", "extstring50"))]
        + [("the same, a store of 2,000 records (in the L2 cache), int32", "BM_GetFieldSmall/0", "BM_StructSmall/0",
            "printed"),
           ("walk alone (GetNextRecord, GetEOF) / struct array GetField, int32", "BM_Walk/1000000", "BM_Struct/0",
            "printed")],
    }
    for exe, rows in pairs.items():
        path = folder / exe
        if not path.exists():
            RESULTS.append(("C++", exe, "not built", "(KESTRO_BENCH=ON)", None, ""))
            continue
        names = "|".join(f"^{n}$" for row in rows for n in row[1:3])
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            subprocess.run([str(path), f"--benchmark_filter={names}", f"--benchmark_out={out.name}",
                            "--benchmark_out_format=json", "--benchmark_repetitions=3",
                            "--benchmark_report_aggregates_only=true"], capture_output=True, check=True)
            # The benchmarks of one program may report in different units.
            times = {b["run_name"]: (b["real_time"], b["time_unit"]) for b in json.load(open(out.name))["benchmarks"]
                     if b.get("aggregate_name") == "median"}
        seconds = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
        for what, ours, plain, target in rows:
            (a, ua), (b, ub) = times[ours], times[plain]
            b_in_ua = b * seconds[ub] / seconds[ua]  # both sides shown in one unit
            RESULTS.append(("C++", what, f"{a:,.1f} {ua}", f"{b_in_ua:,.1f} {ua}", a / b_in_ua, target))


def report():
    print(f"\n| engine | measure | module | reference | ratio | target |")
    print("|---|---|---|---|---|---|")
    for section, what, p, r, x, target in RESULTS:
        shown = f"{x:.2f}x" if x is not None else ""
        print(f"| {section} | {what} | {p} | {r} | {shown} | {target} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=200_000)
    parser.add_argument("--build", default=os.environ.get("KESTRO_BUILD_DIR", str(ROOT / "build")))
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=3,
                        help="alternating runs of each measurement, the fastest of each side counts")
    parser.add_argument("--port", type=int, default=0,
                        help="port of the private server it starts (default: a free one)")
    parser.add_argument("--engine", choices=("both", "embedded", "tcp"), default="both",
                        help="the embedded engine, the loopback server or both (default)")
    parser.add_argument("--fetch-only", action="store_true",
                        help="the fetch figures only: no executemany, memory or C++ figures")
    args = parser.parse_args()
    if args.quick:
        args.rows = min(args.rows, 5000)
    with tempfile.TemporaryDirectory(prefix="kestro-bench-") as tmp:
        folder = Path(tmp)
        exe = build_raw(folder)
        env = {k: v for k, v in os.environ.items() if k not in ("FIREBIRD", "ISC_USER", "ISC_PASSWORD")}
        env["FIREBIRD_LOCK"] = os.environ.setdefault("FIREBIRD_LOCK", str(folder / "lock"))
        embedded = {"database": str(folder / "py.fdb")}
        if args.engine != "tcp":
            run("embedded", str(folder / "raw.fdb"), str(folder / "py.fdb"), embedded, env, exe, args)
            if not args.fetch_only:
                memory(embedded, env, args.rows)
        if args.engine == "embedded":
            if not args.fetch_only:
                cpp_benchmarks(args.build)
            report()
            return

        started_here = not os.environ.get("FB_TEST_PORT")
        srv = folder / "srv"
        if started_here:
            out = subprocess.run([str(ROOT / "tools" / "fb-test-server"), "start", str(srv),
                                  str(args.port or free_port())],
                                 env=dict(env, FB_TEST_PASSWORD=f"bench-{os.getpid()}"), capture_output=True,
                                 text=True, check=True).stdout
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
            try:
                run("TCP", f"{host}/{port}:{raw_path}", f"{host}/{port}:{py_path}",
                    {"server": host, "port": int(port), "database": py_path, "user": user, "password": password,
                     "charset": "UTF8"}, tcp_env, exe, args)
            finally:
                for path in (raw_path, py_path):
                    try:
                        isql(f"connect '{host}/{port}:{path}';\ndrop database;\n", tcp_env)
                    except RuntimeError:
                        pass
        finally:
            if started_here:
                subprocess.run([str(ROOT / "tools" / "fb-test-server"), "stop", str(srv)], env=env)
        if not args.fetch_only:
            cpp_benchmarks(args.build)
    report()


if __name__ == "__main__":
    main()
