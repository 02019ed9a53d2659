// The plugin's run() in a lilv host at 48000 Hz with 64-frame blocks: the
// cost of playing as a share of one core and per block (bench/ratios.sh sets
// it beside a copy of the block), the worst block against its real-time
// budget (64 / 48000 s = 1.33 ms), and the time from a control
// change to the new kick being ready, for the longest kick, and the host
// blocks from a change of the nodes to a note that plays it. Targets: under
// 1% of a core, no block over 10% of its budget, ready within 5 ms, a node
// change played from the next block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/model/kick_session.h"
#include "tests/plugin/lv2_host.h"

namespace thudly::lv2 {
namespace {

constexpr std::int32_t kRate = 48000;
constexpr std::uint32_t kBlock = 64;

// The bundle in this build tree, unless LV2_PATH names another.
void FindBundle() { setenv("LV2_PATH", THUDLY_LV2_PATH, 0); }

// The longest kick: 250 ms of sweep and 2500 ms of body, filtered.
void SetLongest(Lv2Host& host, float resonance) {
  host.SetPort("sweeptime", 250);
  host.SetPort("bodytime", 2500);
  host.SetPort("filter", 1);
  host.SetPort("reso", resonance);
}

// One second of audio per iteration, a note every `every` frames. The worker
// runs apart, as in a real-time host: these are run()'s own costs.
void Play(benchmark::State& state, std::int64_t every) {
  FindBundle();
  Lv2Host host(kRate, Lv2Host::Worker::Deferred);
  SetLongest(host, 1);
  host.Run(kBlock, kBlock);
  host.RunWorker();  // the kick's render, before timing
  std::vector<double> seconds;
  std::int64_t now = kBlock;
  for (auto _ : state) {
    for (std::int64_t at = 0; at < kRate; at += every) host.NoteOn(now + at);
    benchmark::DoNotOptimize(host.Run(kRate, kBlock, &seconds).data());
    now += kRate;
  }
  const double total = std::accumulate(seconds.begin(), seconds.end(), 0.0);
  const double audio = double(seconds.size()) * kBlock / kRate;
  const double budget = double(kBlock) / kRate;
  state.counters["core_percent"] = total / audio * 100;
  state.counters["run_ns_per_block"] = total / double(seconds.size()) * 1e9;
  // The worst block, and the one that 999 in 1000 stay within: on a busy
  // machine the worst may be a preemption rather than run() itself.
  std::sort(seconds.begin(), seconds.end());
  state.counters["worst_block_percent_of_budget"] = seconds.back() / budget * 100;
  state.counters["p999_block_percent_of_budget"] =
      seconds[seconds.size() * 999 / 1000] / budget * 100;
}
BENCHMARK_CAPTURE(Play, OneKick, kRate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Play, RetriggerEvery10ms, kRate / 100)->Unit(benchmark::kMillisecond);

// One block of run() while the longest kick plays, no port changed, next to
// the floor of any plugin that plays a rendered kick: a copy of the block's
// samples.
void RunBlockPlaying(benchmark::State& state) {
  FindBundle();
  Lv2Host host(kRate, Lv2Host::Worker::Deferred);
  SetLongest(host, 1);
  host.Run(kBlock, kBlock);
  host.RunWorker();
  std::vector<double> seconds;
  std::int64_t now = kBlock;
  for (auto _ : state) {
    if (now % kRate == kBlock) host.NoteOn(now);  // a kick each second
    seconds.clear();
    host.Run(kBlock, kBlock, &seconds);
    state.SetIterationTime(seconds.front());
    now += kBlock;
  }
}
BENCHMARK(RunBlockPlaying)->UseManualTime()->Unit(benchmark::kNanosecond);

void BlockCopyFloor(benchmark::State& state) {
  KickState longest = InitKick();
  longest.controls[Control::SweepTime] = 250;
  longest.controls[Control::BodyTime] = 2500;
  const std::vector<float> kick = RenderState(longest, kRate).sampleBuffer;
  std::vector<float> out(kBlock);
  std::size_t at = 0;
  for (auto _ : state) {
    std::memcpy(out.data(), kick.data() + at, kBlock * sizeof(float));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    at = (at + kBlock) % (kick.size() - kBlock);
  }
}
BENCHMARK(BlockCopyFloor)->Unit(benchmark::kNanosecond);

// A control change reaches the worker at the next block; with the worker
// run in place, as a free-wheeling host runs it, that block's time is the
// render and the handover.
void ControlChangeToReady(benchmark::State& state) {
  FindBundle();
  Lv2Host host(kRate);
  SetLongest(host, 1);
  host.Run(kBlock, kBlock);
  float resonance = 1;
  std::vector<double> seconds;
  for (auto _ : state) {
    resonance = resonance == 1 ? 0.99f : 1;
    host.SetPort("reso", resonance);
    seconds.clear();
    host.Run(kBlock, kBlock, &seconds);
    state.SetIterationTime(seconds.front());
  }
}
BENCHMARK(ControlChangeToReady)->UseManualTime()->Unit(benchmark::kMillisecond);

// The host blocks from a change of the nodes to the first note that plays
// the new kick, with the worker run after each block, as a worker thread
// that keeps up: the hand-overs between run() and the worker that a node
// change waits for. Each try starts from silence, so that a note's first
// block is the new kick's alone, and waits one block more than the last.
void NodeChangeToPlayable(benchmark::State& state) {
  FindBundle();
  const std::vector<std::int32_t> nodes[2] = {{0, 0, 100, 30, 500, 60},
                                              {0, 40, 200, 90, 372, 184, 500, 0}};
  // The first block of a note of each node list, from silence.
  std::vector<float> first[2];
  for (int i : {0, 1}) {
    Lv2Host ref(kRate);
    ref.SetNodes(0, nodes[i]);
    ref.NoteOn(kBlock);
    const std::vector<float> out = ref.Run(2 * kBlock, kBlock);
    first[i].assign(out.begin() + kBlock, out.end());
  }
  if (first[0] == first[1]) {
    state.SkipWithError("the two node lists start alike");
    return;
  }
  Lv2Host host(kRate, Lv2Host::Worker::Deferred);
  std::int64_t now = 0;
  auto block = [&] {
    std::vector<float> out = host.Run(kBlock, kBlock);
    host.RunWorker();
    now += kBlock;
    return out;
  };
  int to = 0;
  std::int64_t blocks = 0;
  for (auto _ : state) {
    to = 1 - to;
    for (blocks = 0; blocks < 8; ++blocks) {
      host.SetNodes(now, nodes[1 - to]);
      for (int i = 0; i < 4; ++i) block();
      host.SetNodes(now, nodes[to]);
      for (std::int64_t i = 0; i < blocks; ++i) block();
      host.NoteOn(now);
      const bool played = block() == first[to];
      // Until the kick is over.
      for (std::int64_t f = 0; f < 4 * kRate && block() != std::vector<float>(kBlock, 0.0f);
           f += kBlock) {
      }
      if (played) break;
    }
    state.SetIterationTime(double(blocks) * kBlock / kRate);
  }
  state.counters["host_blocks"] = double(blocks);
}
BENCHMARK(NodeChangeToPlayable)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace thudly::lv2
