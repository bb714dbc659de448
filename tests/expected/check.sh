#!/usr/bin/env bash
# Runs quon on every line of runs.tsv and compares its standard output (and
# a failing exit status, written after it) with the kept <name>.out, so that
# any change of a written byte shows at once. `make test` runs it.
#
#   tests/expected/check.sh QUON            compare; the differences on failure
#   tests/expected/check.sh QUON --update   write the expected files anew
#
# Regenerate on purpose, after a change that is meant to alter the output:
#   bash tests/expected/check.sh build/quon --update && git diff tests/expected
set -uo pipefail
quon=$(realpath "$1")
update=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
while IFS=$'\t' read -r name args; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  read -r -a argv <<<"$args"
  got="$scratch/$name.out"
  "$quon" "${argv[@]}" >"$got" 2>/dev/null || echo "exit $?" >>"$got"
  # the SAM and MAF headers hold the command line: the program's own path
  # stands as "quon", whatever the build
  QUON="$quon" perl -pi -e 's/\Q$ENV{QUON}\E/quon/g' "$got"
  if [[ "$update" == --update ]]; then
    cp "$got" "$here/$name.out"
  elif ! diff -u "$here/$name.out" "$got" >"$scratch/$name.diff" 2>&1; then
    echo "quon ${args}: standard output differs from tests/expected/$name.out"
    head -n 40 "$scratch/$name.diff"
    failed=1
  fi
done <"$here/runs.tsv"
exit $failed
