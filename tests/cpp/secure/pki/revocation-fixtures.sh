#!/usr/bin/env bash
# Makes the certificates and CRLs of the revocation tests with openssl in the folder given
# (which must exist): a CA run by `openssl ca`, leaves whose CRL distribution points are
# URLs on 127.0.0.1 at the port given (default 1), and the CA's CRLs.
#
#   revocation-fixtures.sh DIR [PORT]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../fixture-common.sh"
cd "$1"
BASE="http://127.0.0.1:${2:-1}"

write_openssl_cnf <<CNF
[ v3_root ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ v3_ca ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ v3_leaf ]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:localhost,IP:127.0.0.1
crlDistributionPoints = URI:$BASE/base.crl
[ v3_leaf_none ]
basicConstraints = CA:FALSE
[ v3_leaf_ldap ]
basicConstraints = CA:FALSE
crlDistributionPoints = URI:ldap://127.0.0.1/cn=CRL
[ v3_leaf_two ]
basicConstraints = CA:FALSE
crlDistributionPoints = dp1, dp2
[ dp1 ]
fullname = URI:$BASE/base.crl
[ dp2 ]
fullname = URI:$BASE/second.crl
[ v3_leaf_delta ]
basicConstraints = CA:FALSE
crlDistributionPoints = URI:$BASE/base.crl
freshestCRL = URI:$BASE/delta.crl
[ crl_ext ]
authorityKeyIdentifier = keyid:always

[ ca ]
default_ca = test_ca
[ test_ca ]
database = index.txt
new_certs_dir = issued
serial = serial
crlnumber = crlnumber
default_md = sha256
default_days = 30
default_crl_days = 30
policy = any
[ any ]
commonName = supplied
CNF

q openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out root.key
q openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key
q openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key
q openssl req -x509 -new -key root.key -subj "/CN=Revocation Root" -days 30 -sha256 -config openssl.cnf \
  -extensions v3_root -out root.pem
q openssl req -new -key ca.key -subj "/CN=Revocation CA" -config openssl.cnf -out ca.csr
q openssl x509 -req -in ca.csr -CA root.pem -CAkey root.key -set_serial 2 -days 30 -extfile openssl.cnf \
  -extensions v3_ca -out ca.pem

mkdir -p issued
: > index.txt
echo 1000 > serial
echo 01 > crlnumber
for leaf in good:v3_leaf revoked:v3_leaf none:v3_leaf_none ldap:v3_leaf_ldap two:v3_leaf_two delta:v3_leaf_delta; do
  name=${leaf%%:*}
  q openssl req -new -key leaf.key -subj "/CN=$name" -config openssl.cnf -out "leaf-$name.csr"
  q openssl ca -batch -config openssl.cnf -cert ca.pem -keyfile ca.key -in "leaf-$name.csr" -notext \
    -extfile openssl.cnf -extensions "${leaf#*:}" -out "leaf-$name.pem"
done
for name in revoked two delta; do
  q openssl ca -config openssl.cnf -cert ca.pem -keyfile ca.key -revoke "leaf-$name.pem" -crl_reason keyCompromise
done
q openssl ca -gencrl -config openssl.cnf -cert ca.pem -keyfile ca.key -crlexts crl_ext -out base.crl
q openssl crl -in base.crl -outform DER -out base.der
# The same CRL long out of date.
q openssl ca -gencrl -config openssl.cnf -cert ca.pem -keyfile ca.key -crlexts crl_ext \
  -crl_lastupdate 20200101000000Z -crl_nextupdate 20200201000000Z -out stale.crl
# A CRL listing nothing: nothing was revoked in this second database.
mkdir -p empty && : > empty/index.txt && echo 01 > empty/crlnumber
sed 's/^database = index.txt/database = empty\/index.txt/; s/^crlnumber = crlnumber/crlnumber = empty\/crlnumber/' \
  openssl.cnf > empty.cnf
q openssl ca -gencrl -config empty.cnf -cert ca.pem -keyfile ca.key -crlexts crl_ext -out empty.crl
echo done
