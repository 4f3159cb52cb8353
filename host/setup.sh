#!/usr/bin/env bash
# Installs the Debian packages the host tool and its tests need, when any is
# missing: the serial port library, the plotting library, pytest, a schema
# validator for the JUnit report and a headless browser for the report check.
set -euo pipefail

PACKAGES=(
  python3 python3-serial python3-matplotlib python3-pytest
  python3-lxml      # checks the JUnit report against host/tests/junit.xsd
  chromium          # renders the HTML report in the screenshot check
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "host setup: installing ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "host setup: run as root to install: ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
