# Shared by the bench/*.sh scripts; source it after `cd` to the repository,
# with the script's arguments. Sets build (the release build, or $BUILD), reps
# (rounds, $REPS or 5) and update_docs (yes with --update-docs).

build=${BUILD:-build/release}
reps=${REPS:-5}
update_docs=no
if [[ ${1:-} == --update-docs ]]; then update_docs=yes; fi

# The script's name, for its messages.
me=$(basename "$0")

# Stops unless each PROGRAM (a path in the build) has been built.
need_built() {
  local tool
  for tool in "$@"; do
    [[ -x $tool ]] || { echo "$me: $tool is missing; build the release preset first" >&2; exit 1; }
  done
}

# Stops unless each COMMAND is installed.
need_commands() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$me: $tool is missing (scripts/install-deps)" >&2; exit 1; }
  done
}

# A free TCP port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Puts the report REPORT (a file whose text runs from "<!-- NAME results:
# begin -->" to "<!-- NAME results: end -->") into docs/benchmarks.md in place
# of the same markers.
update_benchmarks_doc() {
  local name=$1 report=$2
  python3 - docs/benchmarks.md "$report" "$name" <<'PY'
import re, sys
path, report, name = sys.argv[1:4]
doc, new = open(path).read(), open(report).read().strip()
pattern = re.compile(r"<!-- %s results: begin -->.*?<!-- %s results: end -->" % (name, name), re.S)
if not pattern.search(doc):
    sys.exit("%s.sh: docs/benchmarks.md has no %s result markers" % (name, name))
open(path, "w").write(pattern.sub(lambda _: new, doc))
PY
  echo "$name.sh: docs/benchmarks.md updated" >&2
}
