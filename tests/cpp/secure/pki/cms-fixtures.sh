#!/usr/bin/env bash
# Makes the certificates of the CMS tests with openssl, in the folder given (which must
# exist): a root, RSA and EC signers it issued, one without a subject key identifier, one
# with a 512-bit key and one of another serial number with the first signer's key.
#
#   cms-fixtures.sh DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../fixture-common.sh"
cd "$1"

write_openssl_cnf <<'CNF'
[ v3_ca ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ v3_signer ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
subjectKeyIdentifier = hash
[ v3_noski ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
subjectKeyIdentifier = none
authorityKeyIdentifier = none
CNF

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key 2>/dev/null
openssl req -new -x509 -key ca.key -subj "/CN=CMS Test Root/O=Kestro" -days 3650 -set_serial 1 \
  -config openssl.cnf -extensions v3_ca -out ca.pem

# name  key arguments  extensions  serial  [key file to reuse]
signer() {
  local name=$1 keyargs=$2 ext=$3 serial=$4 key=${5:-}
  if [ -z "$key" ]; then
    openssl genpkey $keyargs -out "$name.key" 2>/dev/null
    key=$name.key
  else
    cp "$key" "$name.key"
  fi
  openssl req -new -key "$key" -subj "/CN=CMS $name/O=Kestro" -config openssl.cnf -out "$name.csr"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -set_serial "$serial" -days 3650 \
    -extfile openssl.cnf -extensions "$ext" -out "$name.pem" 2>/dev/null
}

signer rsa "-algorithm RSA -pkeyopt rsa_keygen_bits:2048" v3_signer 4096
signer rsa2 "-algorithm RSA -pkeyopt rsa_keygen_bits:2048" v3_signer 4097
signer ec "-algorithm EC -pkeyopt ec_paramgen_curve:P-256" v3_signer 4098
signer noski "" v3_noski 4099 rsa.key
signer rsa512 "-algorithm RSA -pkeyopt rsa_keygen_bits:512" v3_signer 4100
signer sameissuer "" v3_signer 4101 rsa.key
signer ed "-algorithm ED25519" v3_signer 4102

# An EnvelopedData message, for the refusal of other message types.
printf 'enveloped' > enveloped.txt
openssl cms -encrypt -in enveloped.txt -outform DER -out enveloped.der -aes128 rsa.pem
