#!/usr/bin/env bash
# The module's main job on a fresh Debian 12 machine: installs what is missing (the list of
# .ci/run), builds the module, creates an embedded database in a temporary folder and runs
# examples/main_job.py against it.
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

PKGS="cmake g++ libgtest-dev libgmock-dev libbenchmark-dev python3-dev python3-pytest python3-cryptography openssl
      python3-setuptools python3-wheel python3-pip python3-venv
      libfbclient2 firebird-dev firebird3.0-server firebird3.0-utils"
missing=$(for p in $PKGS; do dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || echo "$p"; done)
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "main-job: missing packages (run as root to install them):" $missing >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  echo "firebird3.0-server shared/firebird/sysdba_password/first_install password masterkey" | debconf-set-selections
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi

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
