"""The fault loop: the session of fault_session.py in a child process per run, failing in
turn the N-th call of each entry the session calls, every call of that entry from the N-th
on, and every call of every entry from the N-th on, for each N up to the session's count.

    PYTHONPATH=BUILD /usr/bin/python3 tests/python/fault_loop.py BUILD [JOBS] [--leaks] [--every K]

BUILD holds the module (kestro/) and the fault client (fbstub/). Prints the entries covered,
the runs, the crashes (a child ended by a signal), the leaks, the wrong outcomes (a failure
reported as success or a success as failure, or a next session that did not work) and the
runs that failed otherwise, then each bad run; exits 1 when any run was bad.

--leaks: BUILD is an address-sanitizer build. Each child runs with the sanitizer's runtime
preloaded (the interpreter itself is not built with it) and LeakSanitizer's report at exit;
the interpreter allocates through malloc (PYTHONMALLOC=malloc), so that what its objects
point to is seen as reachable. The interpreter keeps memory of its own until the process
ends (its static types, objects it never frees at exit), so a report counts only the leaks
allocated by the module or the fault client: a direct leak whose first frame past the
allocator and the C and C++ run-time libraries is code of this tree. Indirect leaks follow
their direct one. Memory the client library allocates for a handle the module never
frees is the client's own allocation and is not seen this way. Before the loop, one run
in which the fault client drops a block it allocated must be reported, or the loop stops.

--every K: only every K-th run of the loop (all entries still covered), to bound the time.
"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SESSION = HERE / "fault_session.py"
ISQL = "/usr/bin/isql-fb"
NET_READ_ERR = 335544726
LOCK_CONFLICT = 335544345
RUN_TIMEOUT = 120
ROOT = HERE.parent.parent
# Frames of the allocator and of the C and C++ run-time libraries, passed over to find the
# code that asked for the memory.
RUNTIME_FRAME = re.compile(r"libsanitizer|/libstdc\+\+\.so|/libc\.so|/libgcc_s\.so|/usr/include/c\+\+/")


def sanitizer_runtime(module):
    """The sanitizer's run-time libraries the module links, to preload them into the
    interpreter: the address sanitizer first, and the C++ library, whose exceptions the
    sanitizer must find at its start."""
    done = subprocess.run(["ldd", str(module)], capture_output=True, text=True, check=True)
    found = {}
    for line in done.stdout.splitlines():
        m = re.match(r"\s*(lib(asan|stdc\+\+)\.so\S*) => (\S+)", line)
        if m:
            found[m.group(2)] = m.group(3)
    if "asan" not in found:
        sys.exit(f"fault_loop: --leaks needs an address-sanitizer build; {module} does not link libasan")
    return [found["asan"]] + ([found["stdc++"]] if "stdc++" in found else [])


def own_leaks(report, build):
    """The direct leaks of a LeakSanitizer report that this tree's code allocated, each as
    its first lines."""
    ours = []
    for block in re.split(r"\n(?=Direct leak|Indirect leak|SUMMARY)", report):
        if not block.startswith("Direct leak"):
            continue
        frames = [line.strip() for line in block.splitlines()[1:] if line.strip().startswith("#")]
        first = next((f for f in frames if not RUNTIME_FRAME.search(f)), "")
        if "../src/" in first or "../tests/" in first or str(ROOT) in first or str(build) in first:
            ours.append(" / ".join(block.splitlines()[:1] + frames[:8]))
    return ours


def main():
    args = sys.argv[1:]
    leaks = "--leaks" in args
    every = 1
    if "--every" in args:
        every = int(args[args.index("--every") + 1])
        del args[args.index("--every"):args.index("--every") + 2]
    args = [a for a in args if a != "--leaks"]
    build = Path(args[0]).resolve()
    jobs = int(args[1]) if len(args) > 1 else min(8, os.cpu_count() or 1)
    client = build / "fbstub" / "libkestro_fbfault.so"
    if not client.exists():
        sys.exit(f"fault_loop: no fault client in {client.parent} (target kestro_fbfault)")
    work = Path(tempfile.mkdtemp(prefix="kestro-fault-loop-"))
    env = dict(os.environ, FIREBIRD_LOCK=str(work / "lock"), KESTRO_FAULT_CLIENT=str(client),
               PYTHONPATH=str(build))
    if leaks:
        module = next((build / "kestro").glob("firebird*.so"), None)
        if module is None:
            sys.exit(f"fault_loop: no module in {build / 'kestro'}")
        # A leak alone does not change the child's exit status (the interpreter's own would).
        sanitized = {"LD_PRELOAD": ":".join(sanitizer_runtime(module)), "PYTHONMALLOC": "malloc",
                     "LSAN_OPTIONS": "exitcode=0"}
    template = work / "template.fdb"
    done = subprocess.run([ISQL, "-q"], input=f"create database '{template}';", text=True, env=env,
                          capture_output=True, timeout=60)
    if done.returncode != 0:
        sys.exit(f"fault_loop: cannot create the database: {done.stdout}{done.stderr}")

    def run(entry, nth, count, code=NET_READ_ERR, more_env=None):
        folder = Path(tempfile.mkdtemp(dir=work))
        database = folder / "session.fdb"
        shutil.copy(template, database)
        child_env = dict(env, **(more_env or {}))
        if leaks:
            # The report goes to a file of the run's folder; full stacks, since the interpreter
            # has no frame pointers to walk.
            child_env = dict(child_env, **sanitized,
                             ASAN_OPTIONS=f"detect_leaks=1:fast_unwind_on_malloc=0:log_path={folder / 'asan'}")
        try:
            done = subprocess.run([sys.executable, str(SESSION), str(database), entry, str(nth), str(count), str(code)],
                                  env=child_env, capture_output=True, text=True, timeout=RUN_TIMEOUT)
            report = "".join(p.read_text(errors="replace") for p in folder.glob("asan.*"))
            err = done.stderr
            if "ERROR: AddressSanitizer" in report:
                err += "\n" + report
            return (entry, nth, count, code), done.returncode, done.stdout, err, own_leaks(report, build)
        except subprocess.TimeoutExpired:
            return (entry, nth, count, code), "timeout", "", "", []
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    try:
        _, rc, out, err, leaked = run("", 0, 0)
        if rc != 0:
            sys.exit(f"fault_loop: the session without faults failed ({rc}): {err}")
        if leaked:
            sys.exit("fault_loop: the session without faults leaks:\n  " + "\n  ".join(leaked))
        if leaks:
            # The check must see a leak it is shown: the fault client drops a block it allocated.
            _, rc, _, err, leaked = run("", 0, 0, more_env={"KESTRO_FAULT_SHOW_LEAK": "1"})
            if rc != 0 or not any("FbFaultClient.c" in leak for leak in leaked):
                sys.exit(f"fault_loop: the leak check does not see the leak it was shown ({rc}): {err}")
        calls = {name: n for name, n in json.loads(out)["calls"].items() if n > 0}
        runs = []
        for entry, n in calls.items():
            for nth in range(1, n + 1):
                runs.append((entry, nth, 1))
                runs.append((entry, nth, 0))
        # A refusal rather than a lost connection, for the calls of the session's commits.
        for entry in ("isc_commit_transaction", "isc_commit_retaining", "isc_start_multiple"):
            for nth in range(1, calls.get(entry, 0) + 1):
                runs.append((entry, nth, 1, LOCK_CONFLICT))
        total = sum(calls.values())
        runs += [("*", nth, 0) for nth in range(1, total + 1)]
        # Every K-th run, and the first failure of each entry, so that each is still failed.
        runs = [r for i, r in enumerate(runs) if i % every == 0 or (r[1] == 1 and r[2] == 1)]

        crashes, leaking, wrong, other = [], [], [], []
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for case, rc, out, err, leaked in pool.map(lambda r: run(*r), runs):
                if leaked:
                    leaking.append((case, "leak", " || ".join(leaked)))
                if rc == 0:
                    continue
                tail = " | ".join(err.strip().splitlines()[-6:])
                if isinstance(rc, int) and rc < 0:
                    crashes.append((case, f"signal {-rc}", tail))
                elif rc == 3:
                    wrong.append((case, rc, tail))
                else:
                    other.append((case, rc, tail))
        print(f"fault loop{' (leak check)' if leaks else ''}: {len(calls)} entries covered "
              f"({', '.join(sorted(calls))}); {len(runs)} runs, {len(crashes)} crashes, "
              f"{f'{len(leaking)} runs with leaks, ' if leaks else ''}{len(wrong)} wrong outcomes, "
              f"{len(other)} other failures")
        for case, rc, tail in crashes + leaking + wrong + other:
            print(f"  {case}: {rc}: {tail}")
        return 1 if crashes or leaking or wrong or other else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
