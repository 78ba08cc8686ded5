#!/usr/bin/env bash
# Signs files of the release with Authenticode, by Debian's osslsigncode, in place, and verifies
# them:
#
#   scripts/sign.sh FILE...            signs each PE file (.dll, .exe) and MSI package
#   scripts/sign.sh --verify FILE...   verifies each signature up to a trusted root
#   scripts/sign.sh --signer FILE      prints who signed the file: the certificate's subject
#                                      and its issuer
#
# A real certificate: TAL_SIGNING_CERTIFICATE names its PKCS#12 file (.pfx: the certificate, its
# chain and its private key) and TAL_SIGNING_PASSWORD holds the file's password, which goes to
# osslsigncode on its standard input, never on a command line, and is never printed. Its root
# is one of the system's (/etc/ssl/certs), or the file that TAL_SIGNING_ROOT names.
#
# Without one, a test certificate that this script makes on first use, with openssl, in the
# build tree (TAL_TEST_SIGNING_DIR, build/signing by default): a root of its own and a code-
# signing certificate issued by it. No system trusts that root, so Windows shows the files as
# from an unknown publisher, as it does unsigned ones; the signatures show only that the files
# are the ones the build signed. Its private key never leaves that folder.
#
# The signing time is the last commit's, or SOURCE_DATE_EPOCH's, as the zips' times are: the same
# file signed with the same key gives the same bytes. No time stamp is asked for, which would
# take a time-stamping server on the network: a signature without one holds only while its
# certificate is valid.
set -euo pipefail
files=()
for argument in "$@"; do
  case "$argument" in
    --verify | --signer) ;;
    *) files+=("$(realpath -m "$argument")") ;;
  esac
done
cd "$(dirname "$0")/.."

TEST_DIR=$(realpath -m "${TAL_TEST_SIGNING_DIR:-build/signing}")
TEST_ROOT=$TEST_DIR/test-root.pem
TEST_SIGNER=$TEST_DIR/test-signer.pem
TEST_KEY=$TEST_DIR/test-signer.key

# The test root and the certificate it issued, valid from 2000 to 2099, so that any commit's
# time lies within them.
make_test_certificate() (
  [ -f "$TEST_ROOT" ] && [ -f "$TEST_SIGNER" ] && [ -f "$TEST_KEY" ] && exit 0
  umask 077
  work=$(mktemp -d)
  mkdir -p "$TEST_DIR"
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" >"$work/signer.ext"
  TZ=UTC faketime -f '2000-01-01 00:00:00' openssl req -x509 -newkey rsa:3072 -sha256 -nodes -days 36500 \
    -subj "/O=Kalvor/CN=tal64 test root (not trusted)" -keyout "$work/root.key" -out "$work/root.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  TZ=UTC faketime -f '2000-01-01 00:00:00' openssl req -newkey rsa:3072 -sha256 -nodes \
    -subj "/O=Kalvor/CN=tal64 test code signing (not trusted)" -keyout "$work/signer.key" -out "$work/signer.csr" 2>/dev/null
  TZ=UTC faketime -f '2000-01-01 00:00:00' openssl x509 -req -sha256 -days 36500 -set_serial 1 -in "$work/signer.csr" \
    -CA "$work/root.pem" -CAkey "$work/root.key" -extfile "$work/signer.ext" -out "$work/signer.pem" 2>/dev/null
  # The signer's file carries the chain, so that each signature holds both certificates.
  cat "$work/signer.pem" "$work/root.pem" >"$TEST_SIGNER"
  mv "$work/signer.key" "$TEST_KEY"
  mv "$work/root.pem" "$TEST_ROOT"
  # The root's key has issued the one certificate it is for.
  rm -rf "$work"
  echo "Made a test code-signing certificate in $TEST_DIR (not trusted by any system)" >&2
)

sign() {
  local file=$1 signed epoch
  # osslsigncode writes a file of its own, and no file it would overwrite.
  signed="$file.signing.$$"
  rm -f "$signed"
  epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
  local common=(-h sha256 -time "$epoch" -in "$file" -out "$signed")
  if [ -n "${TAL_SIGNING_CERTIFICATE:-}" ]; then
    printf '%s' "${TAL_SIGNING_PASSWORD:-}" |
      osslsigncode sign -pkcs12 "$TAL_SIGNING_CERTIFICATE" -readpass - "${common[@]}" >/dev/null ||
      { rm -f "$signed"; echo "sign.sh: could not sign $file with $TAL_SIGNING_CERTIFICATE" >&2; return 1; }
  else
    osslsigncode sign -certs "$TEST_SIGNER" -key "$TEST_KEY" "${common[@]}" >/dev/null ||
      { rm -f "$signed"; echo "sign.sh: could not sign $file" >&2; return 1; }
  fi
  chmod --reference="$file" "$signed"
  touch -r "$file" "$signed"
  mv "$signed" "$file"
}

verify() {
  local file=$1 root
  local trust=()
  if [ -n "${TAL_SIGNING_CERTIFICATE:-}" ]; then
    root=${TAL_SIGNING_ROOT:-}
  else
    root=$TEST_ROOT
  fi
  [ -n "$root" ] && trust=(-CAfile "$root")
  local output
  if ! output=$(osslsigncode verify "${trust[@]}" -in "$file" 2>&1); then
    echo "$output" >&2
    echo "sign.sh: the signature of $file does not verify" >&2
    return 1
  fi
  echo "verified: $file"
}

if [ $# -eq 0 ]; then
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
if [ "$1" = --verify ]; then
  for file in "${files[@]}"; do verify "$file"; done
  exit 0
fi
if [ "$1" = --signer ]; then
  # The first signer's subject and issuer, as osslsigncode shows them.
  osslsigncode verify -in "${files[0]}" 2>/dev/null |
    sed -n 's/^[[:space:]]*Subject: //p; s/^[[:space:]]*Issuer : //p' | head -n 2 | paste -sd '\t' |
    awk -F '\t' '$1 != "" { printf "`%s`, issued by `%s`\n", $1, $2; found = 1 } END { exit !found }'
  exit
fi
if [ -n "${TAL_SIGNING_CERTIFICATE:-}" ]; then
  [ -f "$TAL_SIGNING_CERTIFICATE" ] || { echo "sign.sh: no file $TAL_SIGNING_CERTIFICATE" >&2; exit 1; }
else
  make_test_certificate
fi
for file in "${files[@]}"; do sign "$file"; done
