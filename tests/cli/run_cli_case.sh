#!/usr/bin/env bash
# Runs one command-line case of the player in an empty folder and compares
# its standard error, standard output and exit status exactly. "@ENGINE@" in
# the expected texts stands for the player's full path.
#   run_cli_case.sh [OPTION ...] EXPECTED_STATUS EXPECTED_STDERR PLAYER [ARGUMENT ...]
# Options:
#   --stdout TEXT     the expected standard output (default: not compared)
#   --stdin TEXT      given as standard input (default: none)
#   --env NAME=VALUE  set in the player's environment ("@WORK@" in VALUE
#                     stands for the case's folder)
#   --copy FILE       copied into the folder under its own name first
#   --capsule KIND    the player is copied into the folder and given
#                     "<player>.dat" holding the capsule KIND of make_capsule.py
#   --windows         the player is halvex-win: "@ENGINE@" is its path as it
#                     sees it, on drive C:
set -u
# Windows stay offscreen whatever X display the shell has.
unset DISPLAY
here=$(dirname "$(realpath "$0")")
expected_out=
compare_out=0
input=
environment=()
copies=()
capsule=
drive=
while [ $# -gt 0 ]; do
  case $1 in
    --stdout) expected_out=$2; compare_out=1; shift 2 ;;
    --stdin) input=$2; shift 2 ;;
    --env) environment+=("$2"); shift 2 ;;
    --copy) copies+=("$2"); shift 2 ;;
    --capsule) capsule=$2; shift 2 ;;
    --windows) drive=C:; shift ;;
    *) break ;;
  esac
done
expected_status=$1
expected_err=$2
player=$(realpath "$3")
shift 3
work=$(mktemp -d)
stdin_file=$(mktemp)
trap 'rm -rf "$work" "$stdin_file"' EXIT
printf '%b' "$input" >"$stdin_file"
environment=(${environment[@]+"${environment[@]//@WORK@/$work}"})

for file in ${copies[@]+"${copies[@]}"}; do
  cp "$file" "$work/"
done
if [ -n "$capsule" ]; then
  cp "$player" "$work/player"
  player=$work/player
  python3 "$here/make_capsule.py" "$capsule" "$player.dat" || exit 1
fi

# A failed start-up exits at once without cleaning up, as the player must.
export ASAN_OPTIONS=detect_leaks=0
(cd "$work" && env ${environment[@]+"${environment[@]}"} \
  timeout --kill-after=5 60 "$player" "$@" >"$work/out" 2>"$work/err" <"$stdin_file")
status=$?

failed=0
compare() {
  printf '%b' "${2//@ENGINE@/$drive$player}" >"$work/expected.$1"
  if ! cmp -s "$work/expected.$1" "$work/$1"; then
    echo "standard $1 differs:"
    diff "$work/expected.$1" "$work/$1"
    failed=1
  fi
}
compare err "$expected_err"
[ "$compare_out" -eq 1 ] && compare out "$expected_out"
if [ "$status" -ne "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi
exit $failed
