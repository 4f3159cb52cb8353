#!/usr/bin/env bash
# One set-up step for a fresh machine: installs the Debian packages the project
# needs when any is missing, then configures and builds a build tree.
#   tools/setup.sh [normal|asan|tsan|fuzz|arm64|armhf]   (default: normal, tree build/)
#   tools/setup.sh vm    only the packages of the driver VM (tools/vm-test.sh)
#   tools/setup.sh vm-arm  the virtual ARM set (tools/vm-set.sh): the emulator,
#                        and Debian's arm64 kernel with its modules and the
#                        static busybox of arm64 and armhf, unpacked into
#                        build-vmset/ (they are other architectures' packages
#                        that would not sit beside the host's own)
#   tools/setup.sh lava  the device farm's dispatcher (tools/lava-test.sh)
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
# The virtual ARM set: qemu-system-aarch64 and what its initramfs is made of.
[[ $kind == vm-arm ]] && PACKAGES=(qemu-system-arm cpio gzip)
# LAVA's dispatcher with lava-run, which runs a job without a server.
[[ $kind == lava ]] && PACKAGES=(lava-dispatcher python3-yaml)

# Cross kinds: Debian architecture, GNU triplet, cross compiler, emulator.
case "$kind" in
  arm64) arch=arm64; triplet=aarch64-linux-gnu;   qemu=aarch64 ;;
  armhf) arch=armhf; triplet=arm-linux-gnueabihf; qemu=arm ;;
  *)     arch= ;;
esac
foreign=()
[[ -n $arch ]] && foreign=("$arch")
[[ $kind == vm-arm ]] && foreign=(arm64 armhf)   # apt must know them to download their packages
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

for a in "${foreign[@]}"; do
  if ! { [[ $(dpkg --print-architecture) == "$a" ]] || dpkg --print-foreign-architectures | grep -qx "$a"; }; then
    need_root "add the $a architecture"
    echo "setup: adding the $a architecture to dpkg"
    $SUDO dpkg --add-architecture "$a"
  fi
done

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

# Unpacks a package of another architecture into a folder: apt checks it
# against the archive's signed lists and downloads it as root into a private
# folder; stale lists (or an architecture just added) are refreshed once.
unpack() {  # package folder
  local tmp download
  tmp=$(mktemp -d)
  download=(apt-get -qq -o APT::Sandbox::User=root download "$1")
  (cd "$tmp" && { "${download[@]}" 2>/dev/null || { $SUDO apt-get -qq update && "${download[@]}"; }; }) ||
    { echo "setup: could not download $1" >&2; rm -rf "$tmp"; exit 1; }
  mkdir -p "$2"
  dpkg-deb -x "$tmp"/*.deb "$2"
  rm -rf "$tmp"
}

[[ $kind == vm || $kind == lava ]] && exit 0
if [[ $kind == vm-arm ]]; then
  # Debian's arm64 kernel builds the binder driver as a module; its metapackage
  # names the current image package. build-vmset/kernel holds boot/ and
  # lib/modules/ of that package, busybox-<arch>/bin/busybox the static shell.
  vm=build-vmset
  if ! ls $vm/kernel/boot/vmlinuz-* >/dev/null 2>&1; then
    image=$(apt-cache depends linux-image-arm64:arm64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -1)
    [[ -n $image ]] || { $SUDO apt-get -qq update; image=$(apt-cache depends linux-image-arm64:arm64 | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -1); }
    [[ -n $image ]] || { echo "setup: no arm64 kernel package in the archive" >&2; exit 1; }
    echo "setup: unpacking ${image%:arm64}:arm64 into $vm/kernel"
    rm -rf $vm/kernel.new
    unpack "${image%:arm64}:arm64" $vm/kernel.new
    # Only the kernel and the binder module go into a set.
    find $vm/kernel.new/lib/modules -name '*.ko*' ! -name 'binder_linux.ko*' -delete
    find $vm/kernel.new -depth -type d -empty -delete
    rm -rf $vm/kernel && mv $vm/kernel.new $vm/kernel
  fi
  for a in arm64 armhf; do
    if [[ ! -x $vm/busybox-$a/bin/busybox ]]; then
      echo "setup: unpacking busybox-static:$a into $vm/busybox-$a"
      unpack "busybox-static:$a" $vm/busybox-$a
    fi
  done
  exit 0
fi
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
  *) echo "setup: unknown build kind '$kind' (normal, asan, tsan, fuzz, arm64, armhf, vm, vm-arm, lava)" >&2; exit 2 ;;
esac

# Debian's libbacktrace (under libutils) needs 7z.so from p7zip-full, which is
# not multiarch: its one path /usr/lib/p7zip holds the host's copy. The
# target's copy is unpacked into the tree's target root, which the linker
# reads with -rpath-link and the emulator lays over / (QEMU_LD_PREFIX).
if [[ -n $arch && ! -e $dir/target-root/usr/lib/p7zip/7z.so ]]; then
  echo "setup: unpacking p7zip-full:$arch into $dir/target-root"
  unpack "p7zip-full:$arch" "$dir/target-root"
fi

if [[ ! -f $dir/build.ninja ]]; then
  cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir"
