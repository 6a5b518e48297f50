"""The fault loop: the session of fault_session.py in a child process per run, failing in
turn the N-th call of each entry the session calls, every call of that entry from the N-th
on, and every call of every entry from the N-th on, for each N up to the session's count.

    PYTHONPATH=BUILD /usr/bin/python3 tests/python/fault_loop.py BUILD [JOBS]

BUILD holds the module (kestro/) and the fault client (fbstub/). Prints the entries covered,
the runs, the crashes (a child ended by a signal), the wrong outcomes (a failure reported
as success or a success as failure, or a next session that did not work) and the runs that
failed otherwise, then each bad run; exits 1 when any run was bad.
"""
import concurrent.futures
import json
import os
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


def main():
    build = Path(sys.argv[1]).resolve()
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else min(8, os.cpu_count() or 1)
    client = build / "fbstub" / "libkestro_fbfault.so"
    if not client.exists():
        sys.exit(f"fault_loop: no fault client in {client.parent} (target kestro_fbfault)")
    work = Path(tempfile.mkdtemp(prefix="kestro-fault-loop-"))
    env = dict(os.environ, FIREBIRD_LOCK=str(work / "lock"), KESTRO_FAULT_CLIENT=str(client),
               PYTHONPATH=str(build))
    template = work / "template.fdb"
    done = subprocess.run([ISQL, "-q"], input=f"create database '{template}';", text=True, env=env,
                          capture_output=True, timeout=60)
    if done.returncode != 0:
        sys.exit(f"fault_loop: cannot create the database: {done.stdout}{done.stderr}")

    def run(entry, nth, count, code=NET_READ_ERR):
        folder = Path(tempfile.mkdtemp(dir=work))
        database = folder / "session.fdb"
        shutil.copy(template, database)
        try:
            done = subprocess.run([sys.executable, str(SESSION), str(database), entry, str(nth), str(count), str(code)],
                                  env=env, capture_output=True, text=True, timeout=RUN_TIMEOUT)
            return (entry, nth, count, code), done.returncode, done.stdout, done.stderr
        except subprocess.TimeoutExpired:
            return (entry, nth, count, code), "timeout", "", ""
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    try:
        _, rc, out, err = run("", 0, 0)
        if rc != 0:
            sys.exit(f"fault_loop: the session without faults failed ({rc}): {err}")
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

        crashes, wrong, other = [], [], []
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for case, rc, out, err in pool.map(lambda r: run(*r), runs):
                if rc == 0:
                    continue
                tail = " | ".join(err.strip().splitlines()[-6:])
                if isinstance(rc, int) and rc < 0:
                    crashes.append((case, f"signal {-rc}", tail))
                elif rc == 3:
                    wrong.append((case, rc, tail))
                else:
                    other.append((case, rc, tail))
        print(f"fault loop: {len(calls)} entries covered ({', '.join(sorted(calls))}); {len(runs)} runs, "
              f"{len(crashes)} crashes, {len(wrong)} wrong outcomes, {len(other)} other failures")
        for case, rc, tail in crashes + wrong + other:
            print(f"  {case}: {rc}: {tail}")
        return 1 if crashes or wrong or other else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
