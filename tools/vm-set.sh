#!/usr/bin/env bash
# Boots a virtual set: Debian's arm64 kernel with its binder module under
# qemu-system-aarch64 (TCG, virt machine), its root file system an initramfs
# made of the cross-built install bundle and a static busybox only. At boot
# the set's init loads the binder module, mounts /Customer (the writable
# partition) and runs the bundle's etc/init.d/tvagent, whose launcher
# (tvsim --servicemanager) starts the service manager, the simulated TV and
# the agent on the driver; then a shell takes the console. The console is the VM's serial port, on a
# pseudo-terminal whose path is printed and written to a file.
#
#   tools/vm-set.sh [--arch arm64|armhf] [--scenario FILE] [--no-autotest]
#                   [--pty-file FILE] [--image DIR]
#
#   --arch        the user space: arm64, or armhf (32-bit) on the arm64 kernel (default arm64)
#   --scenario    the simulated TV's scenario (default the bundle's default.json)
#   --no-autotest leaves autotest=true off the kernel command line
#   --pty-file    where the console's path is written (default build-vmset/ARCH.pty)
#   --image DIR   only writes the kernel, initramfs and kernel command line into DIR
#
# Stays in the foreground until the VM ends; SIGINT or SIGTERM ends the VM
# and removes what the run made. Bounds (seconds, from qemu's start):
#   VM_SET_SILENT_S (60)  no byte on the console: "the console stayed silent"
#   VM_SET_BOOT_S (300)   no start-up line from the set: "the set did not boot"
# and a binder module that does not load ends the run at once; each prints
# its line and exits 4 with the VM gone. Exit 0 when the VM ended or was
# stopped, 2 for bad options or a refused scenario, 3 for a missing piece.
#   VM_CPUS (2), VM_MEM_MB (1024), VM_SET_CMDLINE (more kernel arguments),
#   VM_SET_CONSOLE (the kernel's console, ttyAMA0: the serial port),
#   VM_SET_MODULE (another binder module, for the tests of the bounds).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

usage() { echo "usage: tools/vm-set.sh [--arch arm64|armhf] [--scenario FILE] [--no-autotest] [--pty-file FILE] [--image DIR]" >&2; exit 2; }
arch=arm64 scenario= autotest=1 pty_file= image=
while (($#)); do
  case "$1" in
    --arch) [[ ${2:-} == arm64 || ${2:-} == armhf ]] || usage; arch=$2; shift ;;
    --scenario) [[ -n ${2:-} ]] || usage; scenario=$2; shift ;;
    --no-autotest) autotest=0 ;;
    --pty-file) [[ -n ${2:-} ]] || usage; pty_file=$2; shift ;;
    --image) [[ -n ${2:-} ]] || usage; image=$2; shift ;;
    *) usage ;;
  esac
  shift
done
say() { echo "vm-set: $*"; }
bad() { say "$*" >&2; exit 2; }
fail() { say "$*" >&2; exit 3; }

if [[ -n $scenario ]]; then
  [[ -f $scenario ]] || bad "no such scenario file: $scenario"
  scenario=$(realpath "$scenario")
fi
pty_file=${pty_file:-$src/build-vmset/$arch.pty}

tools/setup.sh vm-arm >/dev/null || fail "cannot install the virtual set's packages (tools/setup.sh vm-arm)"
tree=$src/build-$arch
if [[ -f $tree/build.ninja ]]; then
  cmake --build "$tree" >/dev/null || fail "build-$arch does not build"
else
  tools/setup.sh "$arch" >/dev/null || fail "cannot build build-$arch (tools/setup.sh $arch)"
fi
if [[ -n $scenario ]]; then
  check=$(QEMU_LD_PREFIX=$tree/target-root "$tree/bin/tvsim" --check "$scenario" 2>&1) ||
    bad "the scenario was refused: $check"
fi

kdir=$src/build-vmset/kernel
kernel=$(ls "$kdir"/boot/vmlinuz-* 2>/dev/null | head -1)
kver=${kernel##*/vmlinuz-}
module=${VM_SET_MODULE:-$(find "$kdir/lib/modules" -name 'binder_linux.ko*' 2>/dev/null | head -1)}
[[ -n $kernel && -n $module ]] || fail "no arm64 kernel or binder module in build-vmset (tools/setup.sh vm-arm)"
busybox=$src/build-vmset/busybox-$arch/bin/busybox

work=$(mktemp -d /tmp/vm-set-XXXXXX)
qpid=
finish() {
  trap - INT TERM EXIT
  if [[ -n $qpid ]] && kill -0 "$qpid" 2>/dev/null; then
    kill -TERM "$qpid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$qpid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$qpid" 2>/dev/null || true
  fi
  [[ -n $qpid ]] && wait "$qpid" 2>/dev/null || true
  [[ -n ${VM_KEEP:-} ]] || rm -rf "$work"
  if [[ -z $image ]]; then rm -f "$pty_file"; fi
}
trap 'finish; exit 0' INT TERM
trap finish EXIT

# The root file system: the bundle with its prefix at the top (bin/, lib/,
# etc/init.d/, share/tvagent/), the target's C and C++ runtime from the same
# install rules, busybox, the binder module, the scenario and the init below.
root=$work/root
cmake --install "$tree" --prefix "$root" --strip >/dev/null
cmake --install "$tree" --prefix "$root" --strip --component c-runtime >/dev/null
mkdir -p "$root/proc" "$root/sys" "$root/dev" "$root/tmp" "$root/run" "$root/Customer" "$root/lib/modules/$kver"
cp "$busybox" "$root/bin/busybox"
case "$module" in
  *.xz) xz -dc "$module" >"$root/lib/modules/$kver/binder_linux.ko" ;;
  *.zst) zstd -qdc "$module" >"$root/lib/modules/$kver/binder_linux.ko" ;;
  *) cp "$module" "$root/lib/modules/$kver/binder_linux.ko" ;;
esac
scenario_arg=
if [[ -n $scenario ]]; then
  mkdir -p "$root/etc/tvsim"
  cp "$scenario" "$root/etc/tvsim/scenario.json"
  scenario_arg=/etc/tvsim/scenario.json
fi
# What the set prints for the host to follow its start: "vmset-init: ..." lines.
cat >"$root/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin HOME=/ TERM=vt100
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
mount -t tmpfs -o mode=0755 customer /Customer
mkdir -p /dev/pts && mount -t devpts pts /dev/pts
echo "vmset-init: user space up (\$(uname -r), \$(uname -m) kernel, $arch user space)"
if out=\$(insmod /lib/modules/$kver/binder_linux.ko devices=binder 2>&1) && [ -c /dev/binder ]; then
  chmod 0666 /dev/binder
  echo "vmset-init: binder module loaded"
else
  echo "vmset-init: binder module not loaded: \${out:-no /dev/binder}"
  poweroff -f
fi
/etc/init.d/tvagent start $scenario_arg
echo "vmset-init: start-up done"
export PS1='/ # '
while :; do setsid cttyhack sh -i; sleep 1; done
EOF
chmod +x "$root/init"
initrd=$work/initrd.gz
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0 | gzip -1) >"$initrd"

# autotest=true is the agent's own switch; panic=-1 with -no-reboot ends the
# VM on a kernel panic.
cmdline="console=${VM_SET_CONSOLE:-ttyAMA0} panic=-1 rdinit=/init${VM_SET_CMDLINE:+ $VM_SET_CMDLINE}"
((autotest)) && cmdline+=" autotest=true"

if [[ -n $image ]]; then
  mkdir -p "$image"
  cp "$kernel" "$image/vmlinuz"
  cp "$initrd" "$image/initrd.gz"
  echo "$cmdline" >"$image/cmdline"
  say "image of the $arch set in $image: vmlinuz ($kver), initrd.gz ($(du -h "$initrd" | cut -f1)), cmdline"
  exit 0
fi

command -v qemu-system-aarch64 >/dev/null || fail "no qemu-system-aarch64 (tools/setup.sh vm-arm)"
cpus=${VM_CPUS:-2}
console=$work/console.log
: >"$console"
: >"$work/qemu.out"  # there before the loop reads it
say "booting $kver with $arch user space on $cpus CPUs (TCG), initramfs $(du -h "$initrd" | cut -f1)"
# cortex-a57 runs 32-bit user space too. No network and no shared folder:
# the set has only its console.
qemu-system-aarch64 -M virt -cpu cortex-a57 -smp "$cpus" -m "${VM_MEM_MB:-1024}" -accel tcg,thread=multi \
  -nodefaults -nic none -display none -monitor none -no-reboot \
  -kernel "$kernel" -initrd "$initrd" -append "$cmdline" \
  -chardev "pty,id=console,logfile=$console" -serial chardev:console \
  </dev/null >"$work/qemu.out" 2>&1 &
qpid=$!
started=$SECONDS

ended() {  # why
  say "$1"
  tail -n 15 "$console" | tr -d '\r' | sed 's/^/  | /' >&2
  exit 4
}
pty= ready=
silent_s=${VM_SET_SILENT_S:-60}
boot_s=${VM_SET_BOOT_S:-300}
while :; do
  alive=1
  kill -0 "$qpid" 2>/dev/null || alive=0
  if [[ -z $pty ]]; then
    pty=$(sed -n 's/^char device redirected to \(\/dev\/pts\/[0-9]*\) (label console).*/\1/p' "$work/qemu.out")
    if [[ -n $pty ]]; then
      mkdir -p "$(dirname "$pty_file")"
      echo "$pty" >"$pty_file.new" && mv "$pty_file.new" "$pty_file"
      say "console on $pty (path in $pty_file)"
    fi
  fi
  if [[ -n $ready ]]; then
    wait "$qpid" && rc=0 || rc=$?
    qpid=
    say "the VM ended (qemu status $rc)"
    exit 0
  fi
  # What the console said is read before whether the VM still runs: a set
  # that powers itself off has said why first.
  elapsed=$((SECONDS - started))
  log=$(tr -d '\r' <"$console")
  if grep -q '^vmset-init: binder module not loaded' <<<"$log"; then
    ended "the binder module did not load: $(sed -n 's/^vmset-init: binder module not loaded: //p' <<<"$log" | head -1)"
  elif grep -q '^vmset-init: start-up done' <<<"$log"; then
    ready=1
    if grep -q '^tvagent: agent .* at /Customer/testpipe' <<<"$log"; then
      say "ready after $elapsed s: the agent is at /Customer/testpipe"
    else
      say "ready after $elapsed s, without the agent: $(grep '^tvagent: ' <<<"$log" | tail -1)"
    fi
    continue
  elif ((!alive)); then
    wait "$qpid" && rc=0 || rc=$?
    qpid=
    sed 's/^/  qemu: /' "$work/qemu.out" >&2
    ended "the set did not boot: the VM ended (qemu status $rc)"
  elif [[ -z $log ]] && ((elapsed >= silent_s)); then
    ended "the console stayed silent for $silent_s s"
  elif ((elapsed >= boot_s)); then
    ended "the set did not boot within $boot_s s (no start-up line on the console)"
  fi
  sleep 0.2
done
