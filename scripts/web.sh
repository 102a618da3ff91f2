#!/usr/bin/env bash
# Builds the simulated board's web page into build-web/site/ (index.html, the page's
# scripts and one WebAssembly module per board) with the "web" preset; with --serve,
# then serves it on http://127.0.0.1:8000/ until interrupted.
# usage: bash scripts/web.sh [--serve] [--port N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

serve=0
port=8000
while [ $# -gt 0 ]; do
  case "$1" in
  --serve) serve=1 ;;
  --port)
    [ $# -ge 2 ] || { echo "web.sh: --port needs a number" >&2; exit 2; }
    port=$2
    shift
    ;;
  -h | --help)
    sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "web.sh: unknown option $1 (try --serve, --port N)" >&2
    exit 2
    ;;
  esac
  shift
done

if ! command -v emcc >/dev/null; then
  echo "web.sh: emscripten is missing: run bash scripts/setup.sh (it installs Debian's emscripten and node-acorn)" >&2
  exit 1
fi
# Emscripten's JavaScript optimizer needs acorn, which Debian installs where Node does not look.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

cmake --preset web >/dev/null
cmake --build --preset web --parallel "$(nproc)"
site="$root/build-web/site"
echo "web.sh: the page is in $site"

if [ "$serve" -eq 1 ]; then
  echo "web.sh: serving it on http://127.0.0.1:$port/ (Ctrl-C stops)"
  exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
fi
