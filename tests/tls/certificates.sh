#!/usr/bin/env bash
# Makes the certificates of the TLS tests in a folder: a test authority that a test trusts inside
# its own mount namespace (trusted.sh), and one server certificate per way a certificate can be
# good or bad. Every server certificate is for gemvalo.test, the name the tests' services go by,
# unless its point is another name.
#
#   certificates.sh DIR [CRL_URL]
#
# DIR/ca.pem          the test authority ("Gemvalo Test Root")
# DIR/NAME.pem        a server certificate and the authority's chain above it, and DIR/NAME.key, for
#   good              signed by the test authority, for gemvalo.test, valid now
#   wrong-host        signed by the test authority, for other.gemvalo.test only
#   expired           signed by the test authority, for gemvalo.test, valid through 2020 only
#   self-signed       for gemvalo.test, signed by its own key
#   untrusted         for gemvalo.test, signed by an authority no system trusts
# With CRL_URL, the address where a test serves the authority's revocation list, also:
#   listed            like good, naming CRL_URL as its revocation list's address
#   revoked           like listed, and on that list
#   list-unreachable  like good, naming a list on 127.0.0.1 where nothing listens
# DIR/ca.crl          the list (DER, as Windows fetches it), to be served at CRL_URL
# GEMVALO_TLS_KEY=rsa makes RSA keys (2048 bits) in place of P-256 ones: Wine 8 now and then
# refuses a P-256 signature of a fresh certificate as invalid.
set -euo pipefail
new_key=(-newkey ec -pkeyopt ec_paramgen_curve:P-256)
[ "${GEMVALO_TLS_KEY:-}" != rsa ] || new_key=(-newkey rsa:2048)
dir=$1
crl_url=${2:-}
mkdir -p "$dir"
cd "$dir"

authority() { # name, common name
  openssl req -x509 -new "${new_key[@]}" -nodes -days 3650 \
    -subj "/CN=$2" -keyout "$1.key" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    2>/dev/null
}

# openssl ca, not x509 -req: only it sets a start date in the past, for the expired certificate.
sign() { # name, host, authority, start date, end date[, revocation list's address]
  local name=$1 host=$2 ca=$3 start=$4 end=$5 crl=${6:-}
  openssl req -new "${new_key[@]}" -nodes -subj "/CN=$host" \
    -keyout "$name.key" -out "$name.csr" 2>/dev/null
  mkdir -p "db-$ca"
  [ -f "db-$ca/index.txt" ] || : >"db-$ca/index.txt"
  cat >"$name.cnf" <<CONF
[ca]
default_ca = test
[test]
database = db-$ca/index.txt
new_certs_dir = db-$ca
certificate = $ca.pem
private_key = $ca.key
default_md = sha256
policy = any
copy_extensions = none
x509_extensions = server
rand_serial = yes
unique_subject = no
crlnumber = db-$ca/crlnumber
[any]
commonName = supplied
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:$host
$([ -z "$crl" ] || echo "crlDistributionPoints = URI:$crl")
CONF
  openssl ca -batch -notext -config "$name.cnf" -startdate "$start" -enddate "$end" \
    -in "$name.csr" -out "$name.leaf.pem" 2>/dev/null
  cat "$name.leaf.pem" "$ca.pem" >"$name.pem"
  rm -f "$name.csr" "$name.leaf.pem"
  [ -n "$crl" ] || rm -f "$name.cnf"
}

now=$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)
later=$(date -u -d '+1 year' +%Y%m%d%H%M%SZ)
authority ca "Gemvalo Test Root"
authority stranger "Gemvalo Stranger Root"
sign good gemvalo.test ca "$now" "$later"
sign wrong-host other.gemvalo.test ca "$now" "$later"
sign expired gemvalo.test ca 20200101000000Z 20201231235959Z
sign untrusted gemvalo.test stranger "$now" "$later"
openssl req -x509 -new "${new_key[@]}" -nodes -days 365 \
  -subj /CN=gemvalo.test -addext subjectAltName=DNS:gemvalo.test \
  -keyout self-signed.key -out self-signed.pem 2>/dev/null
rm -f stranger.key
if [ -n "$crl_url" ]; then
  sign listed gemvalo.test ca "$now" "$later" "$crl_url"
  sign revoked gemvalo.test ca "$now" "$later" "$crl_url"
  # Port 1 on 127.0.0.1: refused at once, as a list behind a shop's closed firewall is.
  sign list-unreachable gemvalo.test ca "$now" "$later" http://127.0.0.1:1/ca.crl
  echo 01 >db-ca/crlnumber
  openssl ca -config revoked.cnf -revoke revoked.pem 2>/dev/null
  openssl ca -config revoked.cnf -gencrl -crldays 30 -out ca.crl.pem 2>/dev/null
  openssl crl -in ca.crl.pem -outform DER -out ca.crl
  rm -f ca.crl.pem
fi
rm -f ./*.cnf
