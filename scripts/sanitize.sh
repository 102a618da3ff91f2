#!/usr/bin/env bash
# The sanitizer pass: the asan preset (build-asan/: Debug, the address and
# undefined-behaviour sanitizers) built for the simulator and the tests of hostile input
# and hard stops, and those tests run under it: runaway images and the core's watchdog,
# signals in every state, the debugger's socket and its Ctrl-C, hostile images and input
# files, the outputs that must not be touched, the messages, the fuzz targets. Uses the
# chip images (scripts/test.sh builds them first). Exits non-zero when a test fails or a
# sanitizer reports anything.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

cmake --preset asan >/dev/null
cmake --build --preset asan --parallel "$jobs" --target paneldemo-sim paneldemo-sim-f103 paneldemo-sim-f407 paneldemo-sim-compare \
  paneldemo-sim-image tests_elf_image tests_f103 tests_f407 tests_debug fuzz_scenario fuzz_elf_image fuzz_gdb_stub
tests='Runaway|CoreWatchdog|SignalStop|TcpStub|ElfImage|gdb_interrupt|^app\.(signals|inputs|outputs|output_dir|image_refusals|image_run|messages)$|^fuzz\.'
ctest --preset asan --output-on-failure --parallel "$jobs" -R "$tests"
