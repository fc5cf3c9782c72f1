#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang with ASan + UBSan) and runs each one for a
# bounded time, then prints one line per target: executions, corpus size and crashes.
#
#   bash scripts/fuzz.sh short                   a few seconds per target (part of the tests)
#   bash scripts/fuzz.sh long [SECONDS] [TARGET...]  SECONDS per target (default 600)
#
# Each target starts from its committed seeds (tests/fuzz/corpus/<target>/) and from what earlier
# runs found (build-fuzz/corpus/<target>/, not committed). A crash leaves its input in
# build-fuzz/artifacts/<target>/ and the run ends with a failure; reproduce it with
#   build-fuzz/bin/fuzz_<target> build-fuzz/artifacts/<target>/crash-...
# and turn it into a unit test. Targets run side by side, one per processor.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

mode=${1:-short}
case "$mode" in
  short) seconds=4; shift $(( $# > 0 ? 1 : 0 )) ;;
  long)
    shift
    seconds=600
    if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
    ;;
  *) echo "usage: bash scripts/fuzz.sh short | long [SECONDS] [TARGET...]" >&2; exit 2 ;;
esac

all_targets=(last_check preferences manifest store_settings steam_files path_form csv_export bridge uri window_state)
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")
# Targets whose input is JSON get the dictionary of JSON tokens and the program's member names.
json_targets=" last_check preferences manifest store_settings bridge window_state "

log=$(mktemp)
{ cmake --preset fuzz >/dev/null && cmake --build --preset fuzz; } >"$log" 2>&1 || {
  cat "$log"
  rm -f "$log"
  echo "fuzz: the build failed"
  exit 1
}
rm -f "$log"

out=build-fuzz/runs
rm -rf "$out"
mkdir -p "$out"

run_one() {
  local target=$1 seconds=$2
  local corpus=build-fuzz/corpus/$target artifacts=build-fuzz/artifacts/$target scratch=build-fuzz/tmp/$target
  mkdir -p "$corpus" "$artifacts" "$scratch"
  local dict=()
  [[ $json_targets == *" $target "* ]] && dict=(-dict=tests/fuzz/json.dict)
  # The targets' own folders go to a scratch TMPDIR, so a crashed run leaves nothing in /tmp.
  TMPDIR=$PWD/$scratch build-fuzz/bin/fuzz_"$target" "$corpus" "tests/fuzz/corpus/$target" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$out/$target.log" 2>&1
  echo $? >"$out/$target.rc"
  rm -rf "$scratch"
}
export -f run_one
export json_targets out

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $(nproc) at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one {} '"$seconds"

failed=0
printf '%-16s %12s %10s %8s %s\n' target executions "exec/s" corpus result
for target in "${targets[@]}"; do
  log=$out/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "build-fuzz/corpus/$target" -type f | wc -l)
  if [[ $(cat "$out/$target.rc") == 0 ]]; then
    result="no crash"
  else
    result="CRASH: $(grep -m1 -E '^(==[0-9]+==ERROR|property broken|SUMMARY)' "$log" || echo "see $log")"
    failed=1
  fi
  printf '%-16s %12s %10s %8s %s\n' "$target" "${runs:-?}" "${rate:-?}" "$corpus" "$result"
done
if [[ $failed -ne 0 ]]; then
  echo "fuzz: FAILED (logs in $out/, inputs in build-fuzz/artifacts/)"
  exit 1
fi
echo "fuzz: no crash"
