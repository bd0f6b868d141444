#!/bin/bash
# Runs a command in ROOT as the root folder, in a mount namespace of its own, the way a chroot
# or a sandbox without procfs runs programs:
#
#   fresh_root.sh ROOT PYTHON_PREFIX PROC WORKDIR COMMAND [ARGUMENT...]
#
# ROOT already holds what the test placed there. The system's /usr and /etc and the CPython
# prefix (at its own path) are bound in read-only, /dev as it is, and the top-level links of a
# merged /usr (bin, lib, lib64, sbin) copied. PROC is "proc" to mount a procfs at /proc, anything
# else to leave /proc out. COMMAND is started from WORKDIR inside the root, by the name given: a
# bare name is searched on the caller's PATH there. Needs root; the mounts end with the
# namespace, so nothing outside ever sees them.
set -eu

if [ "${1-}" != "--inside" ]; then
  exec /usr/bin/unshare --mount --propagation private -- \
    /bin/bash "$0" --inside "$(/usr/bin/readlink /proc/self/ns/mnt)" "$@"
fi
shift
outer_namespace=$1
root=$2
prefix=$3
proc=$4
workdir=$5
shift 5

# The mounts below would reach the caller's own tree if the namespace were not new.
if [ "$(/usr/bin/readlink /proc/self/ns/mnt)" = "$outer_namespace" ]; then
  echo "fresh_root.sh: not in a mount namespace of its own" >&2
  exit 125
fi

caller_path=${PATH-}
export PATH=/usr/sbin:/usr/bin:/sbin:/bin

bind_read_only() {
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mount -o remount,bind,ro "$2"
}

bind_read_only /usr "$root/usr"
bind_read_only /etc "$root/etc"
bind_read_only "$prefix" "$root$prefix"
mkdir -p "$root/dev"
mount --rbind /dev "$root/dev"
for entry in bin sbin lib lib32 lib64 libx32; do
  if [ -L "/$entry" ]; then
    ln -sfn "$(readlink "/$entry")" "$root/$entry"
  elif [ -d "/$entry" ]; then
    bind_read_only "/$entry" "$root/$entry"
  fi
done
if [ "$proc" = "proc" ]; then
  mkdir -p "$root/proc"
  mount -t proc proc "$root/proc"
fi

export PATH="$caller_path"
exec /usr/sbin/chroot "$root" /bin/sh -c 'cd "$1" || exit 126; shift; exec "$@"' fresh-root \
  "$workdir" "$@"
