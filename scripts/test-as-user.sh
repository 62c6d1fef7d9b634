#!/usr/bin/env bash
# Runs the normal build's test programs as an ordinary user, the way most of the launcher's
# users run it: no root to create folders anywhere, no other user's files to take. Each program
# runs whole in one process, so a test that leaves something behind for the next one shows too.
# Needs root to become that user (created when missing); as an ordinary user already, the
# programs run as that user.
#
#   ZOR_TEST_USER   the user (default zortest)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
user=${ZOR_TEST_USER:-zortest}
jobs=$(nproc)

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /usr/sbin/nologin "$user"
  home=$(getent passwd "$user" | cut -d: -f6)
  as_user=(setpriv --reuid "$user" --regid "$user" --init-groups
           env -i "HOME=$home" "USER=$user" PATH=/usr/bin:/bin LANG=C.UTF-8)
fi

# The build folder is root's and read-only to the user: each program works in a folder of
# the user's own.
work=$(mktemp -d)
chmod 0777 "$work"
logs=$(mktemp -d)
# The programs read the tree (their fixtures) and the build's programs by absolute path. A
# tree below a folder the user may not pass through (a private temporary folder, root's
# home) is opened to this user alone for the run: an access entry for passing through, taken
# away again at the end.
opened=()
cleanup() {
  for dir in "${opened[@]}"; do setfacl -x "u:$user" "$dir" 2>/dev/null || true; done
  rm -rf "$work" "$logs"
}
trap cleanup EXIT
if [ ${#as_user[@]} -gt 0 ]; then
  ancestors=()
  dir=$PWD
  while [ "$dir" != / ]; do
    ancestors=("$dir" "${ancestors[@]}")
    dir=$(dirname "$dir")
  done
  for dir in "${ancestors[@]}"; do  # from the top down
    if ! setpriv --reuid "$user" --regid "$user" --init-groups test -x "$dir"; then
      command -v setfacl >/dev/null || bash scripts/install-deps.sh acl >/dev/null
      setfacl -m "u:$user:x" "$dir"
      opened+=("$dir")
    fi
  done
fi

run_one() {
  local program=$1 name
  name=$(basename "$program")
  mkdir -p "$work/$name"
  chmod 0777 "$work/$name"
  if (cd "$work/$name" && timeout 900 "${as_user[@]}" "$program" >"$logs/$name.log" 2>&1); then
    echo "as $user: $name: $(grep -E '^\[  PASSED  \]' "$logs/$name.log" | tail -1 | cut -c14-)"
  else
    echo "as $user: $name FAILED"
    grep -E -B2 -A12 'Failure|FAILED|ERROR' "$logs/$name.log" | head -80
    return 1
  fi
}

# As many programs at once as there are processors.
status=0
running=0
for program in "$PWD/$build"/bin/zor_*_tests; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_one "$program" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
