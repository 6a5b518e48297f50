#!/usr/bin/env bash
# Makes the certificates, chains and CRLs of the certificate tests with openssl, in the
# folder given (which must exist): a root, an intermediate and a leaf per fault, keys of
# every kind, and CRLs of the intermediate from `openssl ca`.
#
#   cert-fixtures.sh DIR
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
[ v3_inter_dp ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
crlDistributionPoints = URI:http://127.0.0.1/inter.crl
[ v3_inter_pathlen0 ]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
[ v3_inter_nobc ]
keyUsage = critical,keyCertSign,cRLSign
[ v3_inter_noku ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,digitalSignature
[ v3_inter_any ]
basicConstraints = critical,CA:TRUE
certificatePolicies = 2.5.29.32.0
[ v3_inter_other ]
basicConstraints = critical,CA:TRUE
certificatePolicies = 1.2.3.4
[ v3_leaf ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:leaf.example
crlDistributionPoints = URI:http://127.0.0.1/inter.crl
[ v3_leaf_critski ]
basicConstraints = CA:FALSE
subjectKeyIdentifier = critical,hash
[ v3_leaf_freshest ]
basicConstraints = CA:FALSE
freshestCRL = critical,URI:http://127.0.0.1/delta.crl
[ v3_leaf_policy ]
basicConstraints = CA:FALSE
certificatePolicies = critical,1.2.3.5
[ v3_ski ]
subjectKeyIdentifier = hash

[ ca ]
default_ca = inter_ca
[ inter_ca ]
database = index.txt
new_certs_dir = issued
serial = serial
crlnumber = crlnumber
default_md = sha256
default_days = 30
default_crl_days = 30
policy = policy_any
unique_subject = no
[ policy_any ]
commonName = supplied

[ crl_plain ]
authorityKeyIdentifier = keyid:always
[ crl_idp_dp ]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical,@idp_dp
[ idp_dp ]
fullname = URI:http://127.0.0.1/inter.crl
[ crl_idp_dp_indirect ]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical,@idp_dp_indirect
[ idp_dp_indirect ]
fullname = URI:http://127.0.0.1/inter.crl
indirectCRL = TRUE
[ crl_idp_other ]
issuingDistributionPoint = critical,@idp_other
[ idp_other ]
fullname = URI:http://127.0.0.1/other.crl
[ crl_idp_user ]
issuingDistributionPoint = critical,@idp_user
[ idp_user ]
onlyuser = TRUE
[ crl_idp_ca ]
issuingDistributionPoint = critical,@idp_ca
[ idp_ca ]
onlyCA = TRUE
[ crl_idp_aa ]
issuingDistributionPoint = critical,@idp_aa
[ idp_aa ]
onlyAA = TRUE
CNF

key() { q openssl genpkey "${@:2}" -out "$1.key"; q openssl pkey -in "$1.key" -pubout -out "$1.pub"; }
# sign NAME KEY ISSUER-CERT ISSUER-KEY EXTENSIONS SUBJECT [x509 options...]
sign() {
  local name=$1 k=$2 issuer=$3 issuerKey=$4 ext=$5 subj=$6
  shift 6
  q openssl req -new -key "$k.key" -subj "$subj" -config openssl.cnf -out "$name.csr"
  q openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuerKey.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days 30 -extfile openssl.cnf -extensions "$ext" -out "$name.pem" "$@"
}

key root -algorithm RSA -pkeyopt rsa_keygen_bits:2048
key inter -algorithm RSA -pkeyopt rsa_keygen_bits:2048
key other -algorithm RSA -pkeyopt rsa_keygen_bits:2048
key rsa -algorithm RSA -pkeyopt rsa_keygen_bits:2048
key ec -algorithm EC -pkeyopt ec_paramgen_curve:P-256
key ed25519 -algorithm ED25519
key x25519 -algorithm X25519
q openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out dsa.params
key dsa -paramfile dsa.params

q openssl req -x509 -new -key root.key -subj "/CN=Test Root/O=Kestro Tests" -days 30 -sha256 -config openssl.cnf \
  -extensions v3_ca -set_serial 0xA1B2C3D4E5F60718 -out root.pem
sign inter inter root root v3_inter "/CN=Test Intermediate/O=Kestro Tests" -sha256
sign leaf rsa inter inter v3_leaf "/CN=leaf.example/O=Kestro Tests" -sha256
sign leaf-ec ec inter inter v3_leaf "/CN=ec leaf" -sha256

# Self-signed certificates of each signature kind, names and versions.
q openssl req -x509 -new -key rsa.key -subj "/CN=RSA self" -days 30 -sha256 -config openssl.cnf -extensions v3_ski -out self-rsa.pem
q openssl req -x509 -new -key rsa.key -subj "/CN=PSS self" -days 30 -sha256 -sigopt rsa_padding_mode:pss \
  -sigopt rsa_pss_saltlen:32 -config openssl.cnf -extensions v3_ski -out self-pss.pem
q openssl req -x509 -new -key ec.key -subj "/CN=EC self" -days 30 -sha256 -config openssl.cnf -extensions v3_ski -out self-ec.pem
q openssl req -x509 -new -key ed25519.key -subj "/CN=Ed25519 self" -days 30 -config openssl.cnf -extensions v3_ski -out self-ed25519.pem
q openssl req -x509 -new -key dsa.key -subj "/CN=DSA self" -days 30 -sha256 -config openssl.cnf -extensions v3_ski -out self-dsa.pem
q openssl req -x509 -new -key rsa.key -subj "/O=Only Organisation" -days 30 -sha256 -config openssl.cnf -extensions v3_ski -out o-only.pem
q openssl req -x509 -new -key rsa.key -subj "/C=NZ" -days 30 -sha256 -config openssl.cnf -extensions v3_ski -out c-only.pem
# Version 1: no extensions at all.
q openssl req -new -key rsa.key -subj "/CN=Version one" -config openssl.cnf -out v1.csr
q openssl x509 -req -in v1.csr -signkey rsa.key -days 30 -sha256 -out v1.pem
# X25519 cannot sign: its certificate is issued by the root for a forced public key.
q openssl x509 -req -in v1.csr -CA root.pem -CAkey root.key -force_pubkey x25519.pub -set_serial 7 -days 30 -out x25519.pem
q openssl x509 -in root.pem -trustout -addtrust serverAuth -out root-trusted.pem

# The faults of the chain table; each leaf is issued below the intermediate unless named.
sign leaf-sha1 rsa inter inter v3_leaf "/CN=sha1 leaf" -sha1
sign leaf-ec-sha1 ec inter inter v3_leaf "/CN=ec sha1 leaf" -sha1
sign leaf-md5 rsa inter inter v3_leaf "/CN=md5 leaf" -md5
sign inter-nobc inter root root v3_inter_nobc "/CN=No Constraints CA" -sha256
sign leaf-nobc rsa inter-nobc inter v3_leaf "/CN=below no constraints" -sha256
sign inter-noku inter root root v3_inter_noku "/CN=No KeyCertSign CA" -sha256
sign leaf-noku rsa inter-noku inter v3_leaf "/CN=below no keyCertSign" -sha256
sign inter-renamed inter root root v3_inter "/CN=Renamed Intermediate" -sha256
sign leaf-renamed rsa inter-renamed inter v3_leaf "/CN=issued by the renamed" -sha256
sign leaf-critski rsa inter inter v3_leaf_critski "/CN=critical ski" -sha256
sign leaf-freshest rsa inter inter v3_leaf_freshest "/CN=critical freshest" -sha256
sign inter-any inter root root v3_inter_any "/CN=Any Policy CA" -sha256
sign leaf-anypolicy rsa inter-any inter v3_leaf_policy "/CN=policy below any" -sha256
sign inter-other inter root root v3_inter_other "/CN=Other Policy CA" -sha256
sign leaf-otherpolicy rsa inter-other inter v3_leaf_policy "/CN=policy below other" -sha256
sign inter-pathlen0 inter root root v3_inter_pathlen0 "/CN=Path Length Zero CA" -sha256
sign sub-pathlen0 other inter-pathlen0 inter v3_inter "/CN=Sub CA" -sha256
sign leaf-pathlen0 rsa sub-pathlen0 other v3_leaf "/CN=two below path length zero" -sha256
sign sub-ca other inter inter v3_inter_dp "/CN=Sub CA below the intermediate" -sha256
# Same name as the intermediate, another key.
sign inter-samename other root root v3_inter "/CN=Test Intermediate/O=Kestro Tests" -sha256

# The intermediate as an openssl CA: an expired leaf, a revocation and CRLs.
mkdir -p issued
: > index.txt
echo 1000 > serial
echo 01 > crlnumber
openssl req -new -key rsa.key -subj "/CN=expired leaf" -config openssl.cnf -out expired.csr >/dev/null 2>&1
q openssl ca -batch -config openssl.cnf -cert inter.pem -keyfile inter.key -in expired.csr -notext \
  -startdate 20200101000000Z -enddate 20210101000000Z -extfile openssl.cnf -extensions v3_leaf -out leaf-expired.pem
q openssl ca -config openssl.cnf -cert inter.pem -keyfile inter.key -revoke leaf.pem -crl_reason keyCompromise
q openssl ca -gencrl -config openssl.cnf -cert inter.pem -keyfile inter.key -crlexts crl_plain -out inter-crl.pem
for exts in crl_idp_dp crl_idp_dp_indirect crl_idp_other crl_idp_user crl_idp_ca crl_idp_aa; do
  q openssl ca -gencrl -config openssl.cnf -cert inter.pem -keyfile inter.key -crlexts "$exts" -out "$exts.pem"
done
q openssl ca -gencrl -config openssl.cnf -cert inter-samename.pem -keyfile other.key -crlexts crl_idp_dp -out crl_other_aki.pem
for f in *.pem; do openssl x509 -in "$f" -outform DER -out "${f%.pem}.der" 2>/dev/null || true; done
openssl crl -in inter-crl.pem -outform DER -out inter-crl.der
echo done
