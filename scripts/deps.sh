#!/usr/bin/env bash
# Installs what building and testing need on Debian, when something is missing.
# As root it runs apt-get; otherwise it prints the line to run and stops.
set -euo pipefail

PACKAGES=(
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine64
  jq python3
  nlohmann-json3-dev
  python3-jsonschema
  clang libclang-rt-14-dev
  lld llvm python3-pefile zip unzip
  wixl msitools osslsigncode openssl faketime
  ansible ansible-lint
  xvfb imagemagick xdotool
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
