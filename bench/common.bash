# Shared by the bench/*.sh scripts; source it after `cd` to the repository,
# with the script's arguments. Sets build (the release build, or $BUILD), reps
# (rounds, $REPS or 5), update_docs (yes with --update-docs), and cli and
# generator (zelkor-cli and sample-bulletin in that build; need_built checks them).

build=${BUILD:-build/release}
reps=${REPS:-5}
update_docs=no
if [[ ${1:-} == --update-docs ]]; then update_docs=yes; fi
cli=$build/src/cli/zelkor-cli
generator=$build/tools/sample-bulletin/sample-bulletin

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

# Starts nginx on 127.0.0.1:PORT serving the folder SAMPLE, its configuration,
# logs and temporary files in the folder PREFIX, and stops it when the script
# exits (a script that starts more servers sets its own trap for all). LOG is
# the access-log setting of the http block; EXTRA is added to that block (more
# servers). Waits until every URL after these five arguments answers. Sets
# nginx_pid.
start_nginx() {
  local prefix=$1 sample=$2 port=$3 log=$4 extra=$5
  shift 5
  cat >"$prefix/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $prefix/nginx.pid;
error_log $prefix/error.log warn;
events { worker_connections 64; }
http {
  $log
  client_body_temp_path $prefix/body;
  proxy_temp_path $prefix/proxy;
  fastcgi_temp_path $prefix/fastcgi;
  uwsgi_temp_path $prefix/uwsgi;
  scgi_temp_path $prefix/scgi;
  default_type text/html;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  server {
    listen 127.0.0.1:$port;
    root $sample;
    index index.html;
  }
  $extra
}
CONF
  nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" &
  nginx_pid=$!
  trap 'kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true' EXIT
  local url up
  for _ in $(seq 50); do
    up=yes
    for url in "$@"; do
      curl -sf ${SSL_CERT_FILE:+--cacert "$SSL_CERT_FILE"} -o /dev/null "$url" || { up=no; break; }
    done
    [[ $up == yes ]] && return 0
    kill -0 "$nginx_pid" 2>/dev/null || { echo "$me: nginx did not start:" >&2; cat "$prefix/error.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "$me: nginx does not answer" >&2
  exit 1
}
