#!/usr/bin/env bash
# The completion of zelkor-cli in bash, zsh and fish: each file is loaded in its
# shell and completes an option, diff and history and their --format values,
# and file names; the bash one offers exactly the options of --help, and the
# zsh and fish ones, written out by hand, name every option of --help, diff
# --help and history COMMAND --help.
# Usage: completion_test.sh COMPLETION_DIR ZELKOR_CLI
set -euo pipefail
dir=$1 cli=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/fall.csv" "$work/other"
mkdir "$work/pages"

# bash
source "$dir/zelkor-cli.bash"
complete_words() {  # the completions of the last of "$@"
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$#
  _zelkor_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
options_of() { "$cli" "$@" --help | grep -oE '^  -[^ ]*' | tr -d ' ' | tr ',' '\n' | sort; }
expected=$(options_of)
[[ $(wc -l <<<"$expected") -ge 6 ]] || fail "found too few options in --help: $expected"
[[ $(complete_words -) == "$expected" ]] || fail "bash: completing - gives $(complete_words - | tr '\n' ' ')"
[[ $(complete_words diff a.csv -) == "$(options_of diff)" ]] ||
  fail "bash: completing diff a.csv - gives $(complete_words diff a.csv - | tr '\n' ' ')"
[[ $(complete_words export a.csv -) == "$(options_of export)" ]] ||
  fail "bash: completing export a.csv - gives $(complete_words export a.csv - | tr '\n' ' ')"
for sub in list export diff trend import delete; do
  [[ $(complete_words history "$sub" -) == "$(options_of history "$sub")" ]] ||
    fail "bash: completing history $sub - gives $(complete_words history "$sub" - | tr '\n' ' ')"
done
while IFS='|' read -r line want; do
  read -ra words <<<"$line"
  [[ $line == *' ' ]] && words+=("")  # completing a new, empty word
  got=$(complete_words "${words[@]}" | tr '\n' ' ')
  [[ ${got% } == "$want" ]] || fail "bash: completing ${words[*]} gives '$got', not '$want'"
done <<EOT
--qu|--quiet
d|diff
h|history
history t|trend
history de|delete
history list --format |csv json text
history trend --field stu|students
history diff 1 2 --key year,sem|year,semester
history import $work/fa|$work/fall.csv
--history-file $work/fa|$work/fall.csv
-o $work/fa|$work/fall.csv
--cache $work/|$work/pages
--subjects ht|
diff $work/fa|$work/fall.csv
diff a.csv b.csv --format |csv human
diff a.csv b.csv --key year,sem|year,semester
e|export
export $work/fa|$work/fall.csv
export a.csv --format |csv jsonl xlsx
history export 1 --format |csv harvest jsonl xlsx
EOT

# zsh: an interactive zsh on a pseudo-terminal, with the file in its fpath,
# types the line and a Tab, then shows what the line became.
zsh_complete() {
  timeout 60 zsh -f /dev/stdin "$dir" "$1" <<'ZSH'
zmodload zsh/zpty
zpty shell TERM=dumb zsh -f -i
zpty -w shell "fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; show-buffer() { zle -M \"BUFFER<\$BUFFER>\" }; zle -N show-buffer; bindkey '^X' show-buffer; print RE''ADY"
zpty -r -m shell out '*READY*'
zpty -w -n shell "$2"$'\t\C-x'
zpty -r -m shell out '*BUFFER<*>*'
print -r -- "${${out##*BUFFER<}%%>*}"
zpty -d shell
ZSH
}
while IFS='|' read -r line want; do
  got=$(zsh_complete "$line")
  [[ $got == "$want" ]] || fail "zsh: completing '$line' gives '$got', not '$want'"
done <<EOT
zelkor-cli --qu|zelkor-cli --quiet 
zelkor-cli di|zelkor-cli diff 
zelkor-cli diff a.csv b.csv --format c|zelkor-cli diff a.csv b.csv --format csv 
zelkor-cli -o $work/fa|zelkor-cli -o $work/fall.csv 
zelkor-cli hi|zelkor-cli history 
zelkor-cli history tr|zelkor-cli history trend 
zelkor-cli history list --format j|zelkor-cli history list --format json 
zelkor-cli export a.csv --format x|zelkor-cli export a.csv --format xlsx 
EOT

# fish
fish_complete() { fish --no-config -c "source $dir/zelkor-cli.fish; complete -C '$1'" | cut -f1 | sort | tr '\n' ' '; }
while IFS='|' read -r line want; do
  got=$(fish_complete "$line")
  [[ ${got% } == "$want" ]] || fail "fish: completing '$line' gives '$got', not '$want'"
done <<EOT
zelkor-cli --qu|--quiet
zelkor-cli d|diff
zelkor-cli diff a.csv b.csv --format |csv human
zelkor-cli diff $work/fa|$work/fall.csv
zelkor-cli --cache $work/p|$work/pages/
zelkor-cli h|history
zelkor-cli history e|export
zelkor-cli history list --format |csv json text
zelkor-cli history trend --field stud|students
zelkor-cli e|export
zelkor-cli export a.csv --format j|jsonl
zelkor-cli history export 1 --format h|harvest
EOT

# The hand-written files name every option the program has.
for option in $(options_of | grep -- '^--') $(options_of diff | grep -- '^--') $(options_of export | grep -- '^--') \
  $(for sub in list export diff trend import delete; do options_of history "$sub"; done | grep -- '^--' | sort -u); do
  grep -qE -- "['),{]$option([[},])" "$dir/_zelkor-cli" || fail "the zsh completion lacks $option"
  grep -q -- "-l ${option#--}\b" "$dir/zelkor-cli.fish" || fail "the fish completion lacks $option"
done
echo ok
