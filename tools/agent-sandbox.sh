#!/usr/bin/env bash
# Runs a command (normally build/bin/autotest) in a private mount namespace in
# which /proc/cmdline and /Customer are the caller's own, so the agent runs
# with its fixed paths without touching the host's.
#
#   tools/agent-sandbox.sh (--cmdline FILE | --no-cmdline) --customer DIR -- COMMAND [ARGS...]
#
#   --cmdline FILE   FILE is bind-mounted over /proc/cmdline
#   --no-cmdline     /proc/cmdline cannot be opened (an unusable device node
#                    is mounted over it)
#   --customer DIR   DIR is bind-mounted at /Customer; the FIFO the agent makes
#                    there is DIR/testpipe on the host side too
#
# The command replaces this script (same process id, same environment, e.g.
# BINDER_SOCKET_DIR), so stopping that process stops the command. The mounts
# exist only inside the namespace and end with it.
#
# Needs root (CAP_SYS_ADMIN). If /Customer does not exist on the host it is
# created as an empty directory to serve as the mount point; nothing else on
# the host changes. Without the rights it says so in one line and exits 1.
set -euo pipefail

usage() {
    echo "usage: tools/agent-sandbox.sh (--cmdline FILE | --no-cmdline) --customer DIR -- COMMAND [ARGS...]" >&2
    exit 2
}

cmdline= no_cmdline=0 customer= inside=0
while (($#)); do
    case "$1" in
        --cmdline) (($# >= 2)) || usage; cmdline=$2; shift 2 ;;
        --no-cmdline) no_cmdline=1; shift ;;
        --customer) (($# >= 2)) || usage; customer=$2; shift 2 ;;
        --inside-namespace) inside=1; shift ;;
        --) shift; break ;;
        *) usage ;;
    esac
done
(($#)) || usage
[[ -n $customer ]] || usage
if ((no_cmdline)); then
    [[ -z $cmdline ]] || usage
else
    [[ -n $cmdline ]] || usage
fi
if ((!inside)) && { [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2>/dev/null; }; then
    echo "agent-sandbox: cannot make a private mount namespace here (needs root with CAP_SYS_ADMIN); run as root, e.g. with sudo" >&2
    exit 1
fi
[[ -d $customer ]] || { echo "agent-sandbox: no such directory: $customer" >&2; exit 2; }
[[ $no_cmdline -eq 1 || -f $cmdline ]] || { echo "agent-sandbox: no such file: $cmdline" >&2; exit 2; }

if ((!inside)); then
    # A mount point is needed on the host; an empty directory changes nothing else.
    [[ -d /Customer ]] || mkdir -p /Customer
    args=(--customer "$(realpath "$customer")")
    if ((no_cmdline)); then args+=(--no-cmdline); else args+=(--cmdline "$(realpath "$cmdline")"); fi
    # unshare makes the mounts private (not propagated to the host).
    exec unshare --mount --propagation private -- "$0" --inside-namespace "${args[@]}" -- "$@"
fi

fail() { echo "agent-sandbox: $*" >&2; exit 1; }
# Never mount over the caller's paths: the caller (our parent) must be in
# another mount namespace than we are.
own_ns=$(readlink /proc/self/ns/mnt 2>/dev/null || true)
caller_ns=$(readlink "/proc/$PPID/ns/mnt" 2>/dev/null || true)
[[ -n $own_ns && -n $caller_ns && $own_ns != "$caller_ns" ]] || fail "not in a private mount namespace"
if ((no_cmdline)); then
    tmp=$(mktemp -d)
    # Opening a character device with no driver fails (ENXIO), even for root.
    mknod "$tmp/cmdline" c 0 0 || fail "cannot make the unopenable command line"
    mount --bind "$tmp/cmdline" /proc/cmdline || fail "cannot mount over /proc/cmdline"
    rm -rf "$tmp"
else
    mount --bind "$cmdline" /proc/cmdline || fail "cannot mount $cmdline over /proc/cmdline"
fi
mount --bind "$customer" /Customer || fail "cannot mount $customer at /Customer"
exec "$@"
