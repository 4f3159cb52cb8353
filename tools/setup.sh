#!/usr/bin/env bash
# One set-up step for a fresh machine: installs the Debian packages the project
# needs when any is missing, then configures and builds a build tree.
#   tools/setup.sh [normal|asan|tsan|fuzz|arm64|armhf]   (default: normal, tree build/)
#   tools/setup.sh vm    only the packages of the driver VM (tools/vm-test.sh)
# The ARM kinds add the target architecture to dpkg, install Debian's cross
# compiler, user-mode emulation and the target's libraries beside the host's
# (multiarch), and register the emulator with the kernel so that the tests can
# start ARM programs.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-normal}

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
VM_PACKAGES=(linux-image-amd64 qemu-system-x86 busybox-static cpio kmod)
[[ $kind == vm ]] && PACKAGES=("${VM_PACKAGES[@]}")

# Cross kinds: Debian architecture, GNU triplet, cross compiler, emulator.
case "$kind" in
  arm64) arch=arm64; triplet=aarch64-linux-gnu;   qemu=aarch64 ;;
  armhf) arch=armhf; triplet=arm-linux-gnueabihf; qemu=arm ;;
  *)     arch= ;;
esac
if [[ -n $arch ]]; then
  PACKAGES+=(
    "g++-$triplet"
    qemu-user-static binfmt-support   # runs the target's programs, and what they start
    "android-libutils-dev:$arch" "libgtest-dev:$arch" "libgmock-dev:$arch" "libbenchmark-dev:$arch"
  )
fi

if [[ $(id -u) -ne 0 ]]; then
  SUDO=sudo
else
  SUDO=
fi
need_root() {
  [[ -z $SUDO ]] || command -v sudo >/dev/null || { echo "setup: run as root to $*" >&2; exit 1; }
}

if [[ -n $arch ]] && ! { [[ $(dpkg --print-architecture) == "$arch" ]] ||
                         dpkg --print-foreign-architectures | grep -qx "$arch"; }; then
  need_root "add the $arch architecture"
  echo "setup: adding the $arch architecture to dpkg"
  $SUDO dpkg --add-architecture "$arch"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  need_root "install: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Others may be installing at the same time: wait for dpkg's lock.
  apt=(apt-get -o DPkg::Lock::Timeout=600)
  $SUDO "${apt[@]}" update -qq
  $SUDO "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests start servicemanager, tvsim and the agent as programs of their own,
# so the kernel must hand ARM executables to the emulator (binfmt_misc).
if [[ -n $arch ]] && ! grep -qx enabled "/proc/sys/fs/binfmt_misc/qemu-$qemu" 2>/dev/null; then
  need_root "register qemu-$qemu with binfmt_misc"
  if [[ ! -e /proc/sys/fs/binfmt_misc/register ]]; then
    $SUDO mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  entry=/proc/sys/fs/binfmt_misc/qemu-$qemu
  if [[ -e $entry ]]; then
    echo 1 | $SUDO tee "$entry" >/dev/null   # registered but switched off
  else
    $SUDO update-binfmts --enable "qemu-$qemu" >/dev/null ||
      $SUDO update-binfmts --import "qemu-$qemu" >/dev/null
  fi
  grep -qx enabled "$entry" ||
    { echo "setup: could not register qemu-$qemu with binfmt_misc" >&2; exit 1; }
fi

[[ $kind == vm ]] && exit 0
case "$kind" in
  normal) dir=build; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)   dir=build-asan; args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                               -DTV_SANITIZE=address,undefined -DTV_BUILD_BENCH=OFF) ;;
  tsan)   dir=build-tsan; args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                               -DTV_SANITIZE=thread -DTV_BUILD_BENCH=OFF) ;;
  fuzz)   dir=build-fuzz; args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                               -DTV_FUZZ=ON -DTV_SANITIZE=address,undefined -DTV_BUILD_TESTS=OFF -DTV_BUILD_BENCH=OFF) ;;
  arm64|armhf)
          dir=build-$kind; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                               -DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-$kind.cmake
                               -DTV_TARGET_ROOT=$PWD/build-$kind/target-root) ;;
  *) echo "setup: unknown build kind '$kind' (normal, asan, tsan, fuzz, arm64, armhf)" >&2; exit 2 ;;
esac

# Debian's libbacktrace (under libutils) needs 7z.so from p7zip-full, which is
# not multiarch: its one path /usr/lib/p7zip holds the host's copy. The
# target's copy is unpacked into the tree's target root, which the linker
# reads with -rpath-link and the emulator lays over / (QEMU_LD_PREFIX).
if [[ -n $arch && ! -e $dir/target-root/usr/lib/p7zip/7z.so ]]; then
  echo "setup: unpacking p7zip-full:$arch into $dir/target-root"
  tmp=$(mktemp -d)
  # apt checks the package against the archive's signed lists; it downloads as
  # root into this private folder. Stale lists are refreshed once.
  download=(apt-get -qq -o APT::Sandbox::User=root download "p7zip-full:$arch")
  (cd "$tmp" && { "${download[@]}" || { $SUDO apt-get -qq update && "${download[@]}"; }; }) ||
    { echo "setup: could not download p7zip-full:$arch" >&2; rm -rf "$tmp"; exit 1; }
  mkdir -p "$dir/target-root"
  dpkg-deb -x "$tmp"/p7zip-full_*.deb "$dir/target-root"
  rm -rf "$tmp"
fi

if [[ ! -f $dir/build.ninja ]]; then
  cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir"
