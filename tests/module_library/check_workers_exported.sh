#!/bin/sh
# Usage: check_workers_exported.sh PROGRAM NAME...
# Every name must be a defined dynamic symbol of the program: the workers
# no module binds are still called by name from outside.
program=$1
shift
symbols=$(nm -D --defined-only "$program" | awk '{ print $3 }') || exit 1
status=0
for name in "$@"; do
  if ! printf '%s\n' "$symbols" | grep -qx "$name"; then
    echo "not exported: $name"
    status=1
  fi
done
exit $status
