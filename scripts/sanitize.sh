#!/usr/bin/env bash
# Builds Skeinly with AddressSanitizer and UndefinedBehaviorSanitizer into its own tree
# (build-sanitize/, apart from build/) and runs the tests there. Every test process stops at its
# first report (halt_on_error), and the run stops at the first test that fails.
#
#   scripts/sanitize.sh                 the whole suite
#   scripts/sanitize.sh playback        the tests of one label
#   scripts/sanitize.sh app -R Smart    extra arguments go to ctest
#
# Optimised lightly (-O1, line tables only): the tree builds faster and the reports still name
# files and lines. SK_SANITIZE_DIR moves the tree, SK_JOBS sets the build's parallel jobs (3)
# and SK_TEST_JOBS the tests' (2). Leak checking is on; SK_DETECT_LEAKS=0 turns it off.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SK_SANITIZE_DIR:-$root/build-sanitize}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
fi
cmake --build "$build" -j "${SK_JOBS:-3}"

args=()
if [[ $# -gt 0 && "$1" != -* ]]; then
  args+=(-L "$1")
  shift
fi
# The libraries the program uses but does not build (fontconfig, the GPU and sound stacks) keep
# some memory until exit; their leaks are not ours.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=${SK_DETECT_LEAKS:-1}:detect_stack_use_after_return=0:strict_string_checks=0:print_summary=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build"
exec ctest -j "${SK_TEST_JOBS:-2}" --output-on-failure --stop-on-failure "${args[@]}" "$@"
