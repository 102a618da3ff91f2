#!/usr/bin/env bash
# Long fuzzing runs with libFuzzer (clang): builds the fuzz targets of tests/fuzz in
# build-fuzz/ and runs one of them for a while, its corpus growing in build-fuzz/corpus-NAME/.
# CI runs the same targets for a bounded, repeatable pass instead (ctest -R '^fuzz\.').
#   scripts/fuzz.sh scenario|elf_image|gdb_stub [SECONDS (default 60)] [libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
target="${1:-}"
seconds="${2:-60}"
shift $(($# > 2 ? 2 : $#))
case "$target" in
scenario) seeds=(scenarios docs/stylus-scenarios.md) dict=tests/fuzz/scenario.dict ;;
elf_image) seeds=(build-f103/tests/images build-f407/tests/images) dict= ;;
gdb_stub) seeds=(tests/fuzz/seeds/gdb) dict=tests/fuzz/gdb_stub.dict ;;
*)
  echo "usage: scripts/fuzz.sh scenario|elf_image|gdb_stub [SECONDS] [libFuzzer options...]" >&2
  exit 2
  ;;
esac
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed (apt-get install clang)" >&2; exit 2; }

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DPANELDEMO_LIBFUZZER=ON >/dev/null
cmake --build build-fuzz --target "fuzz_$target"
corpus="build-fuzz/corpus-$target"
mkdir -p "$corpus"
# The seeds: the files themselves (directories as they are, single files copied in).
inputs=()
for s in "${seeds[@]}"; do
  if [ -d "$s" ]; then inputs+=("$s"); elif [ -f "$s" ]; then cp "$s" "$corpus/"; fi
done
export ASAN_OPTIONS="detect_leaks=1:max_allocation_size_mb=256:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
args=(-max_total_time="$seconds" -rss_limit_mb=2048 -artifact_prefix=build-fuzz/)
[ -n "$dict" ] && args+=(-dict="$dict")
exec "build-fuzz/tests/fuzz/fuzz_$target" "${args[@]}" "$@" "$corpus" "${inputs[@]}"
