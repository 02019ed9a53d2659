#!/usr/bin/env bash
# The speed targets, each a ratio to the sine floor of the same run: runs the
# built benchmarks N times and prints every ratio's median with its target.
#   bench/ratios.sh [BUILD_DIR [N]]   (builds nothing; defaults: build, 10)
# Both clocks: the wall clock, and the processor time, which a busy machine
# disturbs less.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}" runs="${2:-10}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq "$runs"); do
  "$dir/bench/thudly_bench" --benchmark_format=json \
    --benchmark_filter='^(Render/LongestA|SineFloor/Sine44k)$' \
    >"$out/render$i.json" 2>"$out/err" || { cat "$out/err"; exit 1; }
  "$dir/bench/thudly_ui_bench" --benchmark_format=json \
    --benchmark_filter='^(SineFloor|SliderStep.*|EnvelopeDragStep|DrawWaveformLongest)$' \
    >"$out/ui$i.json" 2>"$out/err" || { cat "$out/err"; exit 1; }
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$out" "$runs" <<'PY'
import json, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])
# The run a step comes from, the step, its floor, its target (None: shown only).
TARGETS = [
    ("render", "Render/LongestA", "SineFloor/Sine44k", 1.8),
    ("ui", "SliderStep", "SineFloor", 2.5),
    ("ui", "SliderStepAtRatio2", "SineFloor", 3.0),
    ("ui", "SliderStepInPanelTwiceSize", "SineFloor", 3.0),
    ("ui", "EnvelopeDragStep", "SineFloor", None),
    ("ui", "DrawWaveformLongest", "SineFloor", None),
]

def times(kind, i, field):
    with open(f"{out}/{kind}{i}.json") as f:
        return {b["name"]: b[field] for b in json.load(f)["benchmarks"]
                if not b.get("error_occurred")}

for field in ("real_time", "cpu_time"):
    runs_of = {kind: [times(kind, i, field) for i in range(1, runs + 1)]
               for kind in ("render", "ui")}
    print(f"\n{field}: medians of {runs} runs in microseconds; ratio = step / floor of one run")
    print(f"{'step':28} {'step':>9} {'floor':>8} {'ratio':>6} {'min..max':>11}  target")
    for kind, step, floor, target in TARGETS:
        found = [r for r in runs_of[kind] if step in r and floor in r]
        if not found:
            print(f"{step:28} not run")
            continue
        ratios = [r[step] / r[floor] for r in found]
        ratio = statistics.median(ratios)
        verdict = "" if target is None else (
            f"<= {target} met" if ratio <= target else f">  {target} MISSED")
        print(f"{step:28} {statistics.median(r[step] for r in found):9.1f} "
              f"{statistics.median(r[floor] for r in found):8.1f} {ratio:6.2f} "
              f"{min(ratios):5.2f}..{max(ratios):<5.2f} {verdict}")
PY
