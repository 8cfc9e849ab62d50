#!/usr/bin/env bash
# The bash completion of zelkor-cli offers every option of its --help, short and
# long, and file names after -o.
# Usage: completion_test.sh COMPLETION ZELKOR_CLI
set -euo pipefail
completion=$1 cli=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$completion"

complete_words() {  # the completions of the last of "$@"
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$#
  _zelkor_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

expected=$("$cli" --help | grep -oE '^  -[^ ]*' | tr -d ' ' | tr ',' '\n' | sort)
[[ $(wc -l <<<"$expected") -ge 6 ]] || fail "found too few options in --help: $expected"
[[ $(complete_words -) == "$expected" ]] || fail "completing - gives $(complete_words - | tr '\n' ' ')"
[[ $(complete_words --qu) == --quiet ]] || fail "completing --qu gives $(complete_words --qu)"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/fall.csv" "$dir/other"
[[ $(complete_words -o "$dir/fa") == "$dir/fall.csv" ]] || fail "completing -o $dir/fa gives $(complete_words -o "$dir/fa")"
[[ -z $(complete_words --subjects ht) ]] || fail "a URL is completed with something"
echo ok
