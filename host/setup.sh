#!/usr/bin/env bash
# Installs what the host tool and its tests need, when any is missing: the
# serial port library, the plotting library, pytest, and the readers of the
# reports that CI servers and farms use (the report tests feed every report to
# them): schema validators, TAP readers, a JUnit reader, a headless browser.
#
#   host/setup.sh           the tool and its tests
#   host/setup.sh --tool    the tool alone (what tools/demo.sh needs)
set -euo pipefail
cd "$(dirname "$0")"

TOOL=(python3 python3-serial python3-matplotlib)
PACKAGES=(
  "${TOOL[@]}" python3-pytest
  python3-lxml        # checks the JUnit report against host/tests/junit.xsd
  libxml2-utils       # xmllint: the JUnit report against junit-10.xsd
  python3-jsonschema  # results.json against docs/results.schema.json
  python3-tap         # tappy, a TAP reader
  python3-junitparser # a JUnit reader
  perl                # prove and TAP::Parser
  chromium            # renders the HTML report in the screenshot check
  python3-yaml        # writes a plan as a device farm's job (--lava-job)
  lava-common         # the farm dispatcher's job schema, which checks those jobs
)
# node's tap-parser comes from npm (tests/consumers/package-lock.json); npm
# from Debian unless a node of its own already brought one.
command -v npm >/dev/null || PACKAGES+=(nodejs npm)
tool_only=0
if [[ ${1:-} == --tool ]]; then
  tool_only=1
  PACKAGES=("${TOOL[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "host setup: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "host setup: run as root to install: ${missing[*]}" >&2; exit 1; }
    SUDO=sudo
  else
    SUDO=
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

consumers=tests/consumers
if ((!tool_only)) && [[ ! -f $consumers/node_modules/.package-lock.json ||
      $consumers/package-lock.json -nt $consumers/node_modules/.package-lock.json ]]; then
  echo "host setup: installing the npm packages of $consumers"
  npm ci --prefix "$consumers" --no-audit --no-fund --loglevel=error >/dev/null
fi
