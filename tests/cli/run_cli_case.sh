#!/usr/bin/env bash
# Runs one command-line case of the player in an empty folder and compares
# its standard error and exit status exactly. "@ENGINE@" in the expected
# text stands for the player's full path.
#   run_cli_case.sh EXPECTED_STATUS EXPECTED_STDERR PLAYER [ARGUMENT ...]
set -u
expected_status=$1
expected_err=$2
player=$(realpath "$3")
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A failed start-up exits at once without cleaning up, as the player must.
export ASAN_OPTIONS=detect_leaks=0
(cd "$work" && timeout --kill-after=5 60 "$player" "$@" >"$work/out" 2>"$work/err" </dev/null)
status=$?

printf '%b' "${expected_err//@ENGINE@/$player}" >"$work/expected"
failed=0
if ! cmp -s "$work/expected" "$work/err"; then
  echo "standard error differs:"
  diff "$work/expected" "$work/err"
  failed=1
fi
if [ "$status" -ne "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi
exit $failed
