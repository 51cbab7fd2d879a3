#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (AddressSanitizer, UndefinedBehaviorSanitizer) in a
# build folder of their own and runs each for a bounded time from its seed corpus.
#
#   FUZZ_SECONDS       seconds per target (default 20)
#   FUZZ_TARGETS       targets to run, blank-separated (default: all that are built)
#   ZV_FUZZ_BUILD_DIR  the clang build folder (default: build-fuzz beside the sources)
#   FUZZ_JOBS          build parallelism (default 3)
#   FUZZ_CC, FUZZ_CXX  the compilers (default clang, clang++)
#
# Exit status: 0 when every target ran clean, 1 when one found a crash, a leak, a timeout or a
# failed check (the inputs are under <build>/fuzz-crashes/<target>/), 77 when clang or its
# libFuzzer runtime is missing (CTest counts that as skipped).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/.." && pwd)"
build="${ZV_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_JOBS:-3}"
cc="${FUZZ_CC:-clang}"
cxx="${FUZZ_CXX:-clang++}"
all_targets="ini_document data_file hex_byte str2byte rom_id trace"

if ! command -v "$cc" >/dev/null || ! command -v "$cxx" >/dev/null; then
    echo "run-fuzzers: $cc or $cxx not found; skipped" >&2
    exit 77
fi
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    >"$probe/log" 2>&1; then
    echo "run-fuzzers: clang cannot link libFuzzer with the sanitizers; skipped" >&2
    cat "$probe/log" >&2
    exit 77
fi

generator=()
if command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
CC="$cc" CXX="$cxx" cmake -S "$source_dir" -B "$build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_FUZZERS=ON -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers --parallel "$jobs"

# Longer inputs for the file readers, so that lines past the 4096-character limit are reached.
max_len() {
    case "$1" in
        ini_document | data_file) echo 12000 ;;
        *) echo 256 ;;
    esac
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
ran=0
for target in ${FUZZ_TARGETS:-$all_targets}; do
    program="$build/fuzz/fuzz_$target"
    if [[ ! -x "$program" ]]; then
        echo "run-fuzzers: $target not built (its code is not in this tree yet); not run" >&2
        continue
    fi
    work="$build/fuzz-work/$target"
    crashes="$build/fuzz-crashes/$target"
    mkdir -p "$work" "$crashes"
    dict=()
    if [[ -f "$here/dict/$target.dict" ]]; then
        dict=(-dict="$here/dict/$target.dict")
    fi
    echo "== $target: $seconds s"
    # New finds go to the work folder; the committed seeds are only read.
    if "$program" "$work" "$here/corpus/$target" "${dict[@]}" \
        -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 \
        -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1 \
        -artifact_prefix="$crashes/" >"$build/fuzz-work/$target.log" 2>&1; then
        grep -E "^stat::(number_of_executed_units|peak_rss_mb)|cov: " "$build/fuzz-work/$target.log" |
            tail -3
    else
        echo "!! $target failed; last lines of $build/fuzz-work/$target.log:"
        tail -40 "$build/fuzz-work/$target.log"
        failed+=("$target")
    fi
    ran=$((ran + 1))
done

if ((ran == 0)); then
    echo "run-fuzzers: no target ran" >&2
    exit 1
fi
if ((${#failed[@]} > 0)); then
    echo "run-fuzzers: failed: ${failed[*]}; inputs under $build/fuzz-crashes/" >&2
    exit 1
fi
echo "run-fuzzers: $ran targets ran clean"
