#!/usr/bin/env bash
# Installs a tree into a scratch prefix and, in a private mount namespace where
# the given directories (Debian's paths of the android libraries and 7z.so) are
# hidden as on a set, checks that every installed program finds each library
# it needs, and that the agent starts and ends (no autotest=true here).
#   check_bundle.sh TREE CMAKE DIR...
set -euo pipefail
tree=$1 cmake=$2
shift 2
if [[ $(id -u) -ne 0 ]]; then
  echo "check_bundle: needs root for a private mount namespace; skipped"
  exit 77
fi
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
"$cmake" --install "$tree" --prefix "$stage" >/dev/null
# Nothing but the bundle and the C and C++ libraries may be found.
unset QEMU_LD_PREFIX LD_LIBRARY_PATH

unshare -m bash -s "$stage" "$@" <<'INNER'
set -euo pipefail
stage=$1
shift
for dir in "$@"; do
  [[ -d $dir ]] && mount -t tmpfs none "$dir"
done
status=0
for program in "$stage"/bin/*; do
  libs=$(LD_TRACE_LOADED_OBJECTS=1 "$program")
  if grep -q "not found" <<<"$libs"; then
    echo "check_bundle: $(basename "$program") misses:"
    grep "not found" <<<"$libs"
    status=1
  fi
  for lib in "$stage"/lib/*.so*; do
    name=$(basename "$lib")
    if grep -q "^[[:space:]]*$name => " <<<"$libs" && ! grep -q "$name => $stage/" <<<"$libs"; then
      echo "check_bundle: $(basename "$program") takes $name from outside the bundle"
      status=1
    fi
  done
done
"$stage/bin/autotest" || { echo "check_bundle: the agent ended with $?"; status=1; }
((status == 0)) && echo "check_bundle: $(ls "$stage/bin" | wc -l) programs and $(ls "$stage/lib" | wc -l) libraries load from the bundle alone"
exit $status
INNER
