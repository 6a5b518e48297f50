#!/usr/bin/env bash
# The module's main job on a fresh Debian 12 machine: installs what is missing
# (tools/install-deps), builds the module, creates an embedded database in a temporary
# folder and runs examples/main_job.py against it.
#
#   bash examples/main-job.sh                      (build folder: build, or $BUILD_DIR)
#   bash examples/main-job.sh --installed [PYTHON]
#
# The second form builds nothing: it runs the example with PYTHON (default /usr/bin/python3)
# and no PYTHONPATH, on the package that pip installed for it.
set -euo pipefail
cd "$(dirname "$0")/.."
INSTALLED=0
if [ "${1:-}" = --installed ]; then
  INSTALLED=1
  INSTALLED_PY=${2:-/usr/bin/python3}
fi

tools/install-deps main-job

PY=/usr/bin/python3
BUILD=${BUILD_DIR:-build}
if [ "$INSTALLED" = 0 ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=$PY >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target firebird
fi

# A private folder for the database and the embedded engine's lock files.
WORK=$(mktemp -d /tmp/kestro-main-job.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export FIREBIRD_LOCK="$WORK/lock"
DB="$WORK/main-job.fdb"
echo "create database '$DB' page_size 8192 default character set utf8;" \
  | env -u FIREBIRD -u ISC_USER -u ISC_PASSWORD isql-fb -q -sqldialect 3
echo "main-job: database $DB"

if [ "$INSTALLED" = 1 ]; then
  # The script's own folder (examples/) heads sys.path, not the source root with its kestro/.
  env -u PYTHONPATH "$INSTALLED_PY" examples/main_job.py "$DB"
else
  PYTHONPATH="$BUILD" "$PY" examples/main_job.py "$DB"
fi
