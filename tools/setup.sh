#!/usr/bin/env bash
# One set-up step for a fresh machine: installs the Debian packages the project
# needs when any is missing, then configures and builds a build tree.
#   tools/setup.sh [normal|asan|tsan|fuzz]   (default: normal, tree build/)
#   tools/setup.sh vm    only the packages of the driver VM (tools/vm-test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake ninja-build g++ python3 pkg-config
  android-libutils-dev          # RefBase, sp/wp, String8/String16
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  clang libclang-rt-14-dev      # sanitizer and fuzz builds
  util-linux procps             # unshare/mount for the private namespace, pgrep
)
# The VM with the kernel's binder driver: a kernel whose package builds the
# driver as a module, the emulator, and what the initramfs is made of.
VM_PACKAGES=(linux-image-amd64 qemu-system-x86 busybox-static cpio file binutils)
[[ ${1:-} == vm ]] && PACKAGES=("${VM_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    SUDO=sudo
    command -v sudo >/dev/null || { echo "setup: run as root to install: ${missing[*]}" >&2; exit 1; }
  else
    SUDO=
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

kind=${1:-normal}
[[ $kind == vm ]] && exit 0
case "$kind" in
  normal) dir=build; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)   dir=build-asan; args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                               -DTV_SANITIZE=address,undefined -DTV_BUILD_BENCH=OFF) ;;
  tsan)   dir=build-tsan; args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                               -DTV_SANITIZE=thread -DTV_BUILD_BENCH=OFF) ;;
  fuzz)   dir=build-fuzz; args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                               -DTV_FUZZ=ON -DTV_SANITIZE=address,undefined -DTV_BUILD_TESTS=OFF -DTV_BUILD_BENCH=OFF) ;;
  *) echo "setup: unknown build kind '$kind' (normal, asan, tsan, fuzz)" >&2; exit 2 ;;
esac

if [[ ! -f $dir/build.ninja ]]; then
  cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir"
