# What the openssl fixture scripts share; each of them sources this file.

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
