#!/usr/bin/env bash
# The speed targets, each a ratio to the sine floor of the same run: runs the
# built benchmarks N times and prints every ratio's median with its target,
# then the plugin's run() per block beside a copy of the block, the least a
# plugin that plays a rendered kick can do.
#   bench/ratios.sh [BUILD_DIR [N]]   (builds nothing; defaults: build, 10)
# Both clocks: the wall clock, and the processor time, which a busy machine
# disturbs less. Pin it to one core (taskset -c N) to keep the noise down.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}" runs="${2:-10}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# bench NAME BINARY FILTER: one run's results as $out/NAME$i.json.
bench() {
  "$dir/bench/$2" --benchmark_format=json --benchmark_filter="$3" >"$out/$1$i.json" 2>"$out/err" ||
    { cat "$out/err"; exit 1; }
}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq "$runs"); do
  bench render thudly_bench '^(Render/LongestA|SineFloor/Sine44k)$'
  bench ui thudly_ui_bench '^(SineFloor|SliderStep.*|EnvelopeDragStep|DrawWaveformLongest)$'
  if [[ -x "$dir/bench/thudly_plugin_bench" ]]; then
    bench plugin thudly_plugin_bench '^(Play/OneKick|BlockCopyFloor)$'
  fi
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$out" "$runs" <<'PY'
import json, os, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])
# The run a step comes from, the step, its floor, its target (None: shown only).
TARGETS = [
    ("render", "Render/LongestA", "SineFloor/Sine44k", 1.5),
    ("ui", "SliderStep", "SineFloor", 2.0),
    ("ui", "SliderStepAtRatio2", "SineFloor", 2.5),
    ("ui", "SliderStepInPanelTwiceSize", "SineFloor", 2.5),
    ("ui", "EnvelopeDragStep", "SineFloor", 2.0),
    ("ui", "DrawWaveformLongest", "SineFloor", None),
]
NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}

# Every benchmark of one run in nanoseconds by the clock `field`; run()'s
# per block is the host's own timing of it.
def times(kind, i, field):
    path = f"{out}/{kind}{i}.json"
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        found = {}
        for b in json.load(f)["benchmarks"]:
            if b.get("error_occurred"):
                continue
            found[b["name"]] = b[field] * NS[b["time_unit"]]
            if "run_ns_per_block" in b:
                found["run() per block"] = b["run_ns_per_block"]
        return found

def row(runs_of, kind, step, floor, target, unit):
    found = [r for r in runs_of[kind] if step in r and floor in r]
    if not found:
        print(f"{step:28} not run")
        return
    ratios = [r[step] / r[floor] for r in found]
    ratio = statistics.median(ratios)
    verdict = "" if target is None else (
        f"<= {target} met" if ratio <= target else f">  {target} MISSED")
    print(f"{step:28} {statistics.median(r[step] for r in found) / unit:9.1f} "
          f"{statistics.median(r[floor] for r in found) / unit:8.1f} {ratio:6.2f} "
          f"{min(ratios):5.2f}..{max(ratios):<5.2f} {verdict}")

for field in ("real_time", "cpu_time"):
    runs_of = {kind: [times(kind, i, field) for i in range(1, runs + 1)]
               for kind in ("render", "ui", "plugin")}
    print(f"\n{field}: medians of {runs} runs in microseconds; ratio = step / floor of one run")
    print(f"{'step':28} {'step':>9} {'floor':>8} {'ratio':>6} {'min..max':>11}  target")
    for kind, step, floor, target in TARGETS:
        row(runs_of, kind, step, floor, target, 1e3)
    print("the plugin, in nanoseconds; floor = memcpy of the 64-frame block")
    row(runs_of, "plugin", "run() per block", "BlockCopyFloor", None, 1)
PY
