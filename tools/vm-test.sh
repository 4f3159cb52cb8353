#!/usr/bin/env bash
# Runs tests on the kernel's binder driver in a small VM: this host's kernel
# may have no binder, but Debian's kernel package builds it as a module.
#
#   tools/vm-test.sh [--cpus N] [--timeout S] [--] [command...]
#
# Builds a small initramfs (busybox-static, the binder module and the 9p
# modules), boots it with qemu-system-x86_64 (TCG; VM_ACCEL=kvm to use
# KVM), loads the binder module with 64 devices (/dev/binder, /dev/tvb0-63),
# and runs the command in the host's file system, shared read-only, from the
# source tree (default: tools/vm-suite.sh). The build tree's programs and
# tests run at their own paths with the host's libraries; /tmp, /run and the
# build tree's Testing/ are the VM's own. Exits with the command's status.
#   VM_CPUS (2), VM_MEM_MB (2048), VM_TIMEOUT (seconds, 1800), BUILD_DIR (build),
#   VM_KEEP=1 keeps the work directory, VM_QUIET= shows the kernel messages.
#   VM_TESTS, VM_ALSO, VM_TRANSPORTS, VM_BENCH, BINDER_* and CI are passed into the VM.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

cpus=${VM_CPUS:-2}
timeout_s=${VM_TIMEOUT:-1800}
while (($#)); do
  case "$1" in
    --cpus) cpus=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
cmd=("$@")
((${#cmd[@]})) || cmd=(tools/vm-suite.sh)

tools/setup.sh vm || { echo "vm-test: cannot install the VM's packages" >&2; exit 2; }
command -v qemu-system-x86_64 >/dev/null || { echo "vm-test: no qemu-system-x86_64" >&2; exit 2; }
build=$src/${BUILD_DIR:-build}
[[ -f $build/build.ninja ]] || tools/setup.sh normal
cmake --build "$build" >/dev/null
mkdir -p "$build/Testing"

kver=$(ls /lib/modules | sort -V | tail -1)
kernel=/boot/vmlinuz-$kver
module=$(find "/lib/modules/$kver" -name 'binder_linux.ko*' | head -1)
if [[ ! -r $kernel || -z $module ]]; then
  echo "vm-test: no kernel or binder module for $kver" >&2
  exit 2
fi

work=$(mktemp -d /tmp/vm-test-XXXXXX)
[[ -n ${VM_KEEP:-} ]] || trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/bin" "$root/host" "$root/mod" "$root/proc" "$root/dev"

# Only busybox, the modules and the start script go into the initramfs: one
# that holds the whole build tree takes minutes to load under TCG.
cp /bin/busybox "$root/bin/busybox"
mods=()
for m in $(modprobe -S "$kver" -a --show-depends 9p 9pnet_virtio virtio_pci | awk '{print $2}' | awk '!s[$0]++') "$module"; do
  name=$(basename "$m")
  name=${name%%.ko*}.ko
  case "$m" in
    *.xz) xz -dc "$m" >"$root/mod/$name" ;;
    *.zst) zstd -qdc "$m" >"$root/mod/$name" ;;
    *) cp "$m" "$root/mod/$name" ;;
  esac
  mods+=("$name")
done

devices=binder$(printf ',tvb%d' $(seq 0 63))
inner=$(printf '%q ' "${cmd[@]}")
# The VM starts with an empty environment: what steers the suite and the
# runtime goes along.
forward=$(env | grep -E '^(VM_TESTS|VM_ALSO|VM_TRANSPORTS|VM_BENCH|BINDER_[A-Z_]*|CI)=' | while IFS= read -r kv; do
  printf 'export %s=%q\n' "${kv%%=*}" "${kv#*=}"
done || true)
# A source tree under /tmp or /run (a CI clone may sit there) would be hidden
# by the VM's own: keep it in view through a bind made before they cover it.
hide=: show=:
for top in /tmp /run; do
  case $src/ in "$top"/*)
    hide="mkdir -p /dev/.host$top && mount --bind $top /dev/.host$top"
    show="mkdir -p $src && mount --bind /dev/.host$src $src" ;;
  esac
done
cat >"$root/inner.sh" <<EOF
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TMPDIR=/tmp
$forward
mount -t proc proc /proc
mount -t sysfs sys /sys
$hide
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
$show
mkdir -p /dev/pts /dev/shm
mount -t devpts pts /dev/pts
mount -t tmpfs shm /dev/shm
mount -t tmpfs testing $build/Testing
chmod 0666 /dev/binder /dev/tvb* 2>/dev/null
echo "vm-test: \$(nproc) CPUs, \$(ls /dev | grep -c -e '^binder\$' -e '^tvb') binder devices"
cd $src
$inner
echo "vm-test: exit \$?"
EOF
cat >"$root/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t devtmpfs dev /dev
for m in ${mods[*]}; do
  if [ \$m = binder_linux.ko ]; then
    insmod /mod/\$m devices=$devices || echo "vm-test: cannot load the binder module"
  else
    insmod /mod/\$m
  fi
done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose host /host || echo "vm-test: cannot mount the host"
cp /inner.sh /dev/vm-inner.sh
mount --move /dev /host/dev
umount /proc
chroot /host /bin/sh /dev/vm-inner.sh
poweroff -f
EOF
chmod +x "$root/init"

(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.gz"
echo "vm-test: initramfs $(du -h "$work/initrd.gz" | cut -f1), booting $kver on $cpus CPUs"

# TCG unless told otherwise: a /dev/kvm that is there need not work (nested
# virtualisation can leave the guest spinning before its first line).
accel=(-accel tcg,thread=multi)
[[ ${VM_ACCEL:-} == kvm ]] && accel=(-accel kvm)
console=$work/console.log
set +e
timeout "$timeout_s" qemu-system-x86_64 "${accel[@]}" -smp "$cpus" -m "${VM_MEM_MB:-2048}" \
  -kernel "$kernel" -initrd "$work/initrd.gz" \
  -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
  -append "console=ttyS0 ${VM_QUIET-quiet} panic=-1 rdinit=/init" \
  -nographic -no-reboot -monitor none -serial stdio </dev/null | tee "$console"
qrc=${PIPESTATUS[0]}
set -e
# The guest's console may leave a colour sequence in front of the line.
rc=$(tr -d '\r' <"$console" | sed 's/\x1b\[[0-9;]*m//g' | sed -n 's/^vm-test: exit \([0-9]*\)$/\1/p' | tail -1)
if [[ -z $rc ]]; then
  echo "vm-test: the VM ended without a result (qemu status $qrc)" >&2
  exit 3
fi
exit "$rc"
