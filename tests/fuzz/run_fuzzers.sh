#!/usr/bin/env bash
# Builds the core's libFuzzer targets with clang in build-fuzz/ and runs each for the given number of
# seconds (default 15) on a scratch copy of its seed corpus; exits non-zero when any finds a crash.
# Needs clang with its libFuzzer runtime (Debian 12: clang libclang-rt-14-dev).
# Usage: tests/fuzz/run_fuzzers.sh [seconds-per-target]    JOBS=N sets the build's parallel jobs.
set -euo pipefail

seconds="${1:-15}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-fuzz"
targets=(config http_proxy_request controller_request socks5_request)

# The first clang++ that can link a fuzzer.
find_compiler() {
  local probe
  probe="$(mktemp -d)"
  for cxx in ${CXX:-} clang++ clang++-19 clang++-14; do
    command -v "$cxx" >/dev/null || continue
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
    if "$cxx" -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
      rm -rf "$probe"
      echo "$cxx"
      return
    fi
  done
  rm -rf "$probe"
  echo "no clang++ with libFuzzer found; on Debian 12: apt-get install clang libclang-rt-14-dev" >&2
  exit 1
}

cxx="$(find_compiler)"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# Optimised for speed, with assertions kept.
cmake -S "$root" -B "$build" "${generator[@]}" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="${cxx/clang++/clang}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DOSTREL_BUILD_FUZZERS=ON -DOSTREL_BUILD_APP=OFF -DOSTREL_BUILD_TESTS=OFF
cmake --build "$build" --parallel "${JOBS:-$(nproc)}"

failed=()
for target in "${targets[@]}"; do
  corpus="$(mktemp -d)"  # new inputs the fuzzer keeps stay out of the tree
  cp "$root/tests/fuzz/corpus/$target/"* "$corpus/"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$artifacts"
  log="$build/fuzz_$target.log"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts")
  dictionary="$root/tests/fuzz/$target.dict"
  [ -f "$dictionary" ] && options+=(-dict="$dictionary")
  echo "== fuzz_$target for ${seconds}s"
  if "$build/bin/fuzz_$target" "${options[@]}" "$corpus" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$log" || true
  else
    failed+=("$target")
    tail -n 40 "$log"
    echo "fuzz_$target failed: reproducer in $artifacts, full log in $log"
  fi
  rm -rf "$corpus"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "crashes found by: ${failed[*]}"
  exit 1
fi
echo "no crashes in ${#targets[@]} fuzzers after ${seconds}s each"
