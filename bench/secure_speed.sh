#!/usr/bin/env bash
# The secure library's speed in one run, every figure beside its reference on this machine:
# the bulk primitives beside `openssl speed -evp` (bench_SecureSpeed), the public-key
# operations beside `openssl speed` (bench_SecureFoundation), the JSON tree beside Python's
# json and nlohmann/json (bench_Json), the decoding of a certificate beside a plain TLV walk
# (bench_ASN1Decode), TLS 1.3 handshakes with an ECDSA P-256 and an RSA-2048 certificate
# beside `openssl s_time -new` (bench_TlsHandshake), and TLS 1.3 AES-128-GCM and TLS 1.2
# AES-256-GCM downloads from `openssl s_server -WWW` beside `openssl s_client`
# (bench_TlsClient), each bench starting and configuring its own s_server.
#
#   bench/secure_speed.sh [BUILD]      (default: build, a Release build with the benchmarks)
set -euo pipefail
bench=${1:-build}/bench
run() {
  if [ -x "$bench/$1" ]; then
    echo "== $*"
    "$bench/$@"
    echo
  else
    echo "== $1: not built (cmake --build BUILD --target $1)" >&2
  fi
}
run bench_SecureSpeed --benchmark_repetitions=3
run bench_SecureFoundation
run bench_Json --benchmark_min_time=2
run bench_ASN1Decode --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
run bench_TlsHandshake
run bench_TlsClient 64 2
