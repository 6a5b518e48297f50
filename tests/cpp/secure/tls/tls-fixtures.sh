#!/usr/bin/env bash
# Makes the test CA hierarchy of the TLS tests with openssl, in the folder given (which
# must exist). Every certificate is NAME.pem with its key NAME.key.
#
#   root, inter               the test CA: a self-signed root and an intermediate below it
#   leaf-rsa, leaf-ec,        server leaves below the intermediate (RSA-2048, ECDSA P-256,
#   leaf-ed25519              Ed25519); names localhost, leaf.test and 127.0.0.1
#   leaf-dsa, leaf-rsa1023,   leaves of the key checks (DSA-2048, RSA-1023, RSA-1024)
#   leaf-rsa1024
#   leaf-expired              valid from 2020 to 2021
#   self                      a self-signed server certificate (localhost, 127.0.0.1)
#   leaf-eku-client-crit      extended key usage clientAuth only, critical / not critical
#   leaf-eku-client
#   leaf-eku-any              extended key usage anyExtendedKeyUsage only (not critical)
#   leaf-noeku                no extended key usage (any purpose)
#   leaf-noku                 key usage without digitalSignature
#   leaf-dns                  DNS name other.test only, common name localhost
#   leaf-ip                   IP address 127.0.0.1 only, common name other.test
#   leaf-cn                   no alternative names, common name localhost
#   client                    a client certificate (clientAuth) below the intermediate
#   other-root, other-leaf    a second CA that nothing trusts, and a leaf below it
#   chain-inter.pem           the intermediate alone (s_server -cert_chain)
#   leaf-rsa-chain.pem        leaf-rsa, then the intermediate (a server's whole chain)
#   chain-root-inter.pem      root, then intermediate (a chain sent out of order)
#   bundle.pem                a CA bundle holding the test root
#
#   tls-fixtures.sh DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../fixture-common.sh"
cd "$1"

write_openssl_cnf <<'CNF'

[ v3_ca ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ v3_inter ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ v3_server ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,DNS:leaf.test,IP:127.0.0.1
[ v3_eku_client_crit ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,clientAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[ v3_eku_client ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = clientAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[ v3_eku_any ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = anyExtendedKeyUsage
subjectAltName = DNS:localhost,IP:127.0.0.1
[ v3_noeku ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
subjectAltName = DNS:localhost,IP:127.0.0.1
[ v3_noku ]
basicConstraints = CA:FALSE
keyUsage = critical,keyEncipherment
subjectAltName = DNS:localhost,IP:127.0.0.1
[ v3_dns ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
subjectAltName = DNS:other.test
[ v3_ip ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
subjectAltName = IP:127.0.0.1
[ v3_cn ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
[ v3_client ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = clientAuth

[ ca ]
default_ca = inter_ca
[ inter_ca ]
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
default_days = 30
policy = policy_any
unique_subject = no
[ policy_any ]
commonName = supplied
CNF

key() { q openssl genpkey "${@:2}" -out "$1.key"; }
rsa() { key "$1" -algorithm RSA -pkeyopt "rsa_keygen_bits:$2"; }
# sign NAME ISSUER EXTENSIONS SUBJECT: NAME.key's certificate, issued by ISSUER.
sign() {
  local name=$1 issuer=$2 ext=$3 subj=$4
  q openssl req -new -key "$name.key" -subj "$subj" -config openssl.cnf -out "$name.csr"
  q openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days 30 -sha256 -extfile openssl.cnf -extensions "$ext" -out "$name.pem"
}

rsa root 2048
rsa inter 2048
rsa other-root 2048
q openssl req -x509 -new -key root.key -subj "/CN=Kestro Test Root/O=Kestro Tests" -days 30 -sha256 \
  -config openssl.cnf -extensions v3_ca -out root.pem
sign inter root v3_inter "/CN=Kestro Test Intermediate/O=Kestro Tests"
q openssl req -x509 -new -key other-root.key -subj "/CN=Untrusted Root/O=Elsewhere" -days 30 -sha256 \
  -config openssl.cnf -extensions v3_ca -out other-root.pem

rsa leaf-rsa 2048
key leaf-ec -algorithm EC -pkeyopt ec_paramgen_curve:P-256
key leaf-ed25519 -algorithm ED25519
q openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out dsa.params
key leaf-dsa -paramfile dsa.params
rsa leaf-rsa1023 1023
rsa leaf-rsa1024 1024
# The leaves of the name and usage checks share one RSA key.
rsa shared 2048
for k in leaf-expired self leaf-eku-client-crit leaf-eku-client leaf-eku-any leaf-noeku leaf-noku leaf-dns leaf-ip leaf-cn client other-leaf; do
  cp shared.key "$k.key"
done

for k in leaf-rsa leaf-ec leaf-ed25519 leaf-dsa leaf-rsa1023 leaf-rsa1024; do
  sign "$k" inter v3_server "/CN=localhost/O=Kestro Tests"
done
sign leaf-eku-client-crit inter v3_eku_client_crit "/CN=localhost"
sign leaf-eku-client inter v3_eku_client "/CN=localhost"
sign leaf-eku-any inter v3_eku_any "/CN=localhost"
sign leaf-noeku inter v3_noeku "/CN=localhost"
sign leaf-noku inter v3_noku "/CN=localhost"
sign leaf-dns inter v3_dns "/CN=localhost"
sign leaf-ip inter v3_ip "/CN=other.test"
sign leaf-cn inter v3_cn "/CN=localhost"
sign client inter v3_client "/CN=Kestro Test Client"
sign other-leaf other-root v3_server "/CN=localhost/O=Elsewhere"
q openssl req -x509 -new -key self.key -subj "/CN=localhost/O=Self Signed" -days 30 -sha256 \
  -config openssl.cnf -extensions v3_server -out self.pem

# The intermediate as an openssl CA for the dates in the past.
mkdir -p issued
: > index.txt
echo 1000 > serial
q openssl req -new -key leaf-expired.key -subj "/CN=localhost/O=Expired" -config openssl.cnf -out leaf-expired.csr
q openssl ca -batch -config openssl.cnf -cert inter.pem -keyfile inter.key -in leaf-expired.csr -notext \
  -startdate 20200101000000Z -enddate 20210101000000Z -extfile openssl.cnf -extensions v3_server -out leaf-expired.pem

cp inter.pem chain-inter.pem
cat leaf-rsa.pem inter.pem > leaf-rsa-chain.pem
cat root.pem inter.pem > chain-root-inter.pem
cp root.pem bundle.pem
rm -f ./*.csr
echo done
