#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the whole suite again in an
# AddressSanitizer + UndefinedBehaviorSanitizer build (clang) with the fuzz targets
# run briefly, then the recorder tests (device, transfer, command line) and the window's
# threaded tests (live area, main window with its recorders, dialogs) in a
# ThreadSanitizer build. Prints one closing line with the totals.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

JOBS=$(nproc)
# The tests mostly wait on peers and time-outs (three at a time keep about 1.2 of 2
# cores busy), so one more runs at a time than there are cores.
TEST_JOBS=$((JOBS + 1))
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp"
# Any report fails its test: the program stops with exit code 66 at the first one.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  TSAN_OPTIONS="$TSAN_OPTIONS:external_symbolizer_path=/usr/lib/llvm-14/bin/llvm-symbolizer"
fi

passed=0
failed=0
skipped=0

# Files beside the sources that no one asked git about, before any test runs: a test
# that leaves one more behind wrote into the source tree.
untracked_before=$(git status --porcelain --untracked-files=all --ignored -- . ':(exclude)build' 2>/dev/null || true)

# Formatting stays applied: every source file must already be as clang-format leaves it.
echo "== format check"
if git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    | xargs clang-format-14 --dry-run -Werror; then
  passed=$((passed + 1))
else
  echo "format check: run clang-format-14 -i on the files above"
  failed=$((failed + 1))
fi
run_suite() {  # name, build dir, cmake args...
  local name=$1 dir=$2; shift 2
  echo "== $name: configure and build"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  echo "== $name: tests"
  local log="$dir/ctest.log" rc=0
  (cd "$dir" && ctest -j "$TEST_JOBS" --output-on-failure --timeout 900) 2>&1 | tee "$log" || rc=$?
  local total fails skips
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  fails=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  # ctest counts a skipped test among those that did not fail; it lists it under
  # "The following tests did not run:" as "<n> - <name> (Skipped)".
  skips=$(grep -c '^[[:space:]]*[0-9]* - .* (Skipped)$' "$log" || true)
  total=${total:-0}; fails=${fails:-0}; skips=${skips:-0}
  if [ "$rc" -ne 0 ] && [ "$fails" -eq 0 ]; then fails=1; fi
  passed=$((passed + total - fails - skips))
  failed=$((failed + fails))
  skipped=$((skipped + skips))
}

run_suite "release" build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite "asan+ubsan" build/asan -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELOMARK_SANITIZE=ON -DVELOMARK_FUZZ=ON -DVELOMARK_BENCH=OFF
# With VELOMARK_TSAN the tree holds the core, the simulator, velomark-cli, the GUI library
# and the device, transfer, cli, live, app and dialogs test programs (see
# tests/CMakeLists.txt).
run_suite "tsan" build/tsan -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELOMARK_TSAN=ON -DVELOMARK_GUI=ON -DVELOMARK_FUZZ=OFF -DVELOMARK_BENCH=OFF

# The tests keep every file they write in temporary homes: nothing may have landed
# beside the programs (logs/, s_log.ini, Export_to_csv/, ...) or in the sources.
echo "== clean trees"
dirty=0
for dir in build/release build/asan build/tsan; do
  [ -d "$dir/bin" ] || continue
  # The build puts only programs there.
  strays=$(find "$dir/bin" -mindepth 1 \( -type d -o \( -type f ! -perm -u+x \) -o \( ! -type f ! -type d \) \) | sort)
  if [ -n "$strays" ]; then
    echo "written beside the programs in $dir/bin:"
    echo "$strays" | sed 's/^/  /'
    dirty=1
  fi
done
untracked_after=$(git status --porcelain --untracked-files=all --ignored -- . ':(exclude)build' 2>/dev/null || true)
new_files=$(comm -13 <(echo "$untracked_before" | sort) <(echo "$untracked_after" | sort))
if [ -n "$new_files" ]; then
  echo "written into the source tree:"
  echo "$new_files" | sed 's/^/  /'
  dirty=1
fi
if [ "$dirty" -eq 0 ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
