#!/usr/bin/env bash
# Builds everything in build/ (the "host" preset: Ninja, RelWithDebInfo, warnings as
# errors) and runs all tests in parallel. Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
jobs="$(nproc)"

cmake --preset host
cmake --build --preset host --parallel "$jobs"
ctest --preset host --output-on-failure --parallel "$jobs"
