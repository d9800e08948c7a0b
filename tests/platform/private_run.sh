#!/bin/sh
# Runs a test program as root in a mount namespace of its own: /run on a fresh tmpfs (so the
# machine's state folder /run/zorv starts missing and nothing of the host's is touched) and a
# group "zorv" whose only member is the system user daemon. Exits 77 (skipped) where root or
# mount namespaces are not available, so that the suite never passes these checks silently.
# Usage: private_run.sh PROGRAM [ARGUMENT...]
set -eu
if [ "$(id -u)" -ne 0 ]; then echo "private_run: needs root to mount a private /run" >&2; exit 77; fi
if ! timeout 10 unshare --mount --propagation private true 2>/dev/null; then
  echo "private_run: mount namespaces are refused here" >&2
  exit 77
fi
groups=$(mktemp)
trap 'rm -f "$groups"' EXIT
gid=64242
while getent group "$gid" >/dev/null; do gid=$((gid + 1)); done
grep -v '^zorv:' /etc/group > "$groups"
echo "zorv:x:$gid:daemon" >> "$groups"
timeout 300 unshare --mount --propagation private sh -c '
  groups=$1; shift
  mount -t tmpfs -o mode=0755 tmpfs /run && mount --bind "$groups" /etc/group || exit 77
  exec "$@"' sh "$groups" "$@"
