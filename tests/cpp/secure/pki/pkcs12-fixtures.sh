#!/usr/bin/env bash
# Makes the PKCS #12 files of the PFX tests in the folder given (which must exist): a root,
# an RSA and an EC key with certificates it issued, a CRL of the root, the keys as PKCS #8
# DER, and PFX files from `openssl pkcs12 -export` with several schemes and from Python's
# cryptography. Every file is protected by the password "secret" unless named otherwise.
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
