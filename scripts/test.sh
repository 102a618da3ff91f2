#!/usr/bin/env bash
# Builds the two chip images (build-f103/, build-f407/) and checks them, then builds the
# web page in build-web/ and the host side in build/ (the "host" preset: simulator, tests,
# benchmark; warnings as errors) and runs all tests in parallel. Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
jobs="$(nproc)"

for image in f103 f407; do
  cmake --preset "$image"
  cmake --build --preset "$image" --parallel "$jobs"
  ctest --preset "$image" --output-on-failure
done

# The web page (build-web/site), which the host tests open in headless Chromium.
bash scripts/web.sh

# Configured after the images, so that the host tests check them too.
cmake --preset host
cmake --build --preset host --parallel "$jobs"
PANELDEMO_WEB_REQUIRED=1 ctest --preset host --output-on-failure --parallel "$jobs"
