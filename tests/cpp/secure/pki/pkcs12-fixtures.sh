#!/usr/bin/env bash
# Makes the PKCS #12 files of the PFX tests in the folder given (which must exist): a root,
# an RSA and an EC key with certificates it issued, a CRL of the root, the keys as PKCS #8
# DER, and PFX files from `openssl pkcs12 -export` with several schemes and from Python's
# cryptography. Every file is protected by the password "secret" unless named otherwise;
# the empty*.p12 files and empty-3des.p8e by the empty password.
#
#   pkcs12-fixtures.sh DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../fixture-common.sh"
cd "$1"

write_openssl_cnf <<'CNF'
[ v3_ca ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ v3_leaf ]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
[ ca ]
default_ca = ca_default
[ ca_default ]
database = index.txt
crlnumber = crlnumber
default_md = sha256
default_crl_days = 30
CNF
touch index.txt
echo 01 > crlnumber

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key 2>/dev/null
openssl req -new -x509 -key ca.key -subj "/CN=PFX Test Root" -days 3650 -set_serial 1 \
  -config openssl.cnf -extensions v3_ca -out ca.pem
openssl ca -config openssl.cnf -gencrl -keyfile ca.key -cert ca.pem -out ca.crl 2>/dev/null
openssl crl -in ca.crl -outform DER -out ca.crl.der

for kind in rsa ec; do
  if [ $kind = rsa ]; then args="-algorithm RSA -pkeyopt rsa_keygen_bits:2048"; else args="-algorithm EC -pkeyopt ec_paramgen_curve:P-256"; fi
  openssl genpkey $args -out $kind.key 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in $kind.key -outform DER -out $kind.p8
  openssl req -new -key $kind.key -subj "/CN=PFX $kind" -config openssl.cnf -out $kind.csr
  openssl x509 -req -in $kind.csr -CA ca.pem -CAkey ca.key -set_serial $([ $kind = rsa ] && echo 16 || echo 17) \
    -days 3650 -extfile openssl.cnf -extensions v3_leaf -out $kind.pem 2>/dev/null
  openssl x509 -in $kind.pem -outform DER -out $kind.der
done

export_p12() {
  local out=$1
  shift
  openssl pkcs12 -export -inkey rsa.key -in rsa.pem -certfile ca.pem -passout pass:secret -out "$out" "$@"
}
export_p12 default.p12 -name " Friendly RSA "
export_p12 iter1000.p12 -iter 1000
export_p12 aes128.p12 -keypbe AES-128-CBC -certpbe AES-128-CBC
export_p12 legacy.p12 -legacy
export_p12 nomac.p12 -nomac
export_p12 nomaciter.p12 -nomaciter
openssl pkcs12 -export -inkey ec.key -in ec.pem -passout pass:secret -out ec.p12 -name ec-key
# The empty password: openssl derives its keys from the two-byte terminator alone.
openssl pkcs12 -export -inkey rsa.key -in rsa.pem -certfile ca.pem -passout pass: -out empty.p12
openssl pkcs12 -export -inkey rsa.key -in rsa.pem -certfile ca.pem -passout pass: -legacy -out empty-legacy.p12
openssl pkcs8 -topk8 -v1 PBE-SHA1-3DES -passout pass: -in rsa.key -outform DER -out empty-3des.p8e

/usr/bin/python3 - <<'PY'
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.serialization import pkcs12

key = serialization.load_pem_private_key(open("rsa.key", "rb").read(), None)
cert = x509.load_pem_x509_certificate(open("rsa.pem", "rb").read())
ca = x509.load_pem_x509_certificate(open("ca.pem", "rb").read())
best = serialization.BestAvailableEncryption(b"secret")
open("py-best.p12", "wb").write(pkcs12.serialize_key_and_certificates(b"python", key, cert, [ca], best))
legacy = (serialization.PrivateFormat.PKCS12.encryption_builder()
          .kdf_rounds(5000)
          .key_cert_algorithm(pkcs12.PBES.PBESv1SHA1And3KeyTripleDESCBC)
          .hmac_hash(hashes.SHA1())
          .build(b"secret"))
open("py-3des.p12", "wb").write(pkcs12.serialize_key_and_certificates(None, key, cert, None, legacy))
open("py-plain.p12", "wb").write(
    pkcs12.serialize_key_and_certificates(b"plain", key, cert, [ca], serialization.NoEncryption()))
PY

# The other form of the empty password, no bytes at all: openssl's files with their MAC
# made again that way (the legacy file's bags stay in the terminator form).
/usr/bin/python3 - <<'PY'
import hashlib, hmac

def tlv(b, i):
    n = b[i + 1]
    i += 2
    if n & 0x80:
        k = n & 0x7F
        n, i = int.from_bytes(b[i:i + k], "big"), i + k
    return i, i + n  # the content's start and end

def items(b, start, end):
    out = []
    while start < end:
        s, e = tlv(b, start)
        out.append((s, e))
        start = e
    return out

def pkcs12_mac_key(name, salt, iterations):
    # RFC 7292 B.2 with ID 3 and no password bytes: I is the salt stretched to v bytes.
    u, v = hashlib.new(name).digest_size, 64
    i = (salt * (v // len(salt) + 1))[:v]
    a = bytes([3]) * v + i
    for _ in range(iterations):
        a = hashlib.new(name, a).digest()
    return a[:u]

hashes = {bytes.fromhex("2b0e03021a"): "sha1", bytes.fromhex("608648016503040201"): "sha256"}
for source, target in (("empty.p12", "empty-absent.p12"), ("empty-legacy.p12", "empty-legacy-absent.p12")):
    b = bytearray(open(source, "rb").read())
    _, auth, mac = items(b, *tlv(b, 0))
    octets = items(b, *auth)[1]
    data = bytes(b[slice(*tlv(b, octets[0]))])
    info, salt, iterations = items(b, *mac)
    algorithm, digest = items(b, *info)
    name = hashes[bytes(b[slice(*items(b, *algorithm)[0])])]
    key = pkcs12_mac_key(name, bytes(b[slice(*salt)]), int.from_bytes(b[slice(*iterations)], "big"))
    b[slice(*digest)] = hmac.new(key, data, name).digest()
    open(target, "wb").write(b)
PY
