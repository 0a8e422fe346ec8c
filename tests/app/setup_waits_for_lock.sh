#!/usr/bin/env bash
# scripts/setup with every package missing and another installation holding the package lock: it
# must ask apt to wait for the lock rather than fail at once (apt's exit status 100). Stand-ins for
# dpkg-query, apt-get and sudo record what they are asked; nothing is installed.
set -euo pipefail
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
mkdir "$work/bin"
cat > "$work/bin/dpkg-query" <<'SH'
#!/bin/sh
exit 1
SH
# Like apt with the lock taken: refuses unless told to wait for it.
cat > "$work/bin/apt-get" <<'SH'
#!/bin/sh
echo "$*" >> "$APT_LOG"
case " $* " in *" DPkg::Lock::Timeout="*) exit 0 ;; esac
echo "E: Could not get lock /var/lib/dpkg/lock-frontend" >&2
exit 100
SH
cat > "$work/bin/sudo" <<'SH'
#!/bin/sh
exec "$@"
SH
chmod +x "$work/bin/"*
APT_LOG=$work/apt.log PATH="$work/bin:$PATH" "$setup" > "$work/out" 2>&1 || { cat "$work/out" >&2; fail "setup failed while the lock was held"; }
grep -q -- '-o DPkg::Lock::Timeout=[0-9]* update' "$work/apt.log" || fail "update does not wait for the lock"
grep -q -- '-o DPkg::Lock::Timeout=[0-9]* install' "$work/apt.log" || fail "install does not wait for the lock"
echo "setup waits for the lock: ok"
