# What the openssl fixture scripts share; each of them sources this file.

# The openssl program the tests name (KESTRO_TEST_OPENSSL), else the one on PATH; its
# configuration is the tests' own (OPENSSL_CONF, set by the test process).
if [ -n "${KESTRO_TEST_OPENSSL:-}" ]; then
  openssl() { "$KESTRO_TEST_OPENSSL" "$@"; }
fi

# Runs the command quietly; when it fails, says so, runs it again in the open and stops.
q() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; exit 1; }; }

# Writes openssl.cnf in the current folder: the request settings every script uses (the
# subjects come from -subj), then the script's own sections, read from stdin.
write_openssl_cnf() {
  {
    cat <<'CNF'
[ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = unused
CNF
    cat
  } > openssl.cnf
}
