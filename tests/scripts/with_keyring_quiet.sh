#!/usr/bin/env bash
# scripts/with-keyring says nothing about a keyring daemon that has already gone: a zombie
# named like the daemon is about, whose environment can no longer be read.
set -euo pipefail
top=$1
scratch=$(mktemp -d)
parent=
trap '[[ -n "$parent" ]] && kill "$parent" 2>/dev/null; rm -rf "$scratch"' EXIT
cp /bin/sleep "$scratch/gnome-keyring-daemon"
# The child ends once its parent has become sleep, which never reaps it; a child that ended
# while its parent was still bash would be reaped by bash.
bash -c '"$1" 1 & exec sleep 60' bash "$scratch/gnome-keyring-daemon" &
parent=$!
for _ in $(seq 200); do
  zombie=$(ps -o stat= --ppid "$parent" 2>/dev/null | tr -d ' ' || true)
  [[ "$zombie" == Z* ]] && break
  sleep 0.05
done
[[ "$zombie" == Z* ]] || { echo "no zombie daemon to test with"; exit 1; }
err=$("$top/scripts/with-keyring" true 2>&1 >/dev/null)
# The D-Bus daemon may note limits it cannot raise here; the script itself must say nothing.
if grep -q '/proc/' <<<"$err"; then
  echo "with-keyring printed: $err"
  exit 1
fi
echo "1 passed, 0 failed"
