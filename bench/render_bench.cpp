// Render timings. Every slider step and every envelope drag step renders the
// whole kick, so the longest kick must render in a small part of a frame.
// The floor is a loop that does nothing but the one sine per sample every
// render needs: float(sin(double(phase))) over the longest kick's phases.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/dsp/renderer.h"
#include "core/model/controls.h"
#include "core/model/kick_session.h"

namespace thudly {
namespace {

struct Setting {
  SweepType type;
  std::int32_t sweep, body, res;
  bool filter;
  std::int32_t rate = kSampleRate;
};

VoiceParams Voice(const Setting& s) {
  ControlState c = InitControls();
  c.sweepType = s.type;
  c[Control::SweepTime] = s.sweep;
  c[Control::BodyTime] = s.body;
  c[Control::Resonance] = s.res;
  c.filterOn = s.filter;
  return VoiceFor(c, s.rate);
}

void Render(benchmark::State& state, Setting s) {
  const VoiceParams v = Voice(s);
  const Envelope envelope;
  KickRender kick;
  for (auto _ : state) {
    RenderKick(v, envelope, kick);
    benchmark::DoNotOptimize(kick.sampleBuffer.data());
  }
  state.counters["samples"] = double(kick.kickLength);
}
BENCHMARK_CAPTURE(Render, Init, Setting{SweepType::A, 150, 0, 0, false})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Render, LongestA, Setting{SweepType::A, 250, 2500, 100, true})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Render, LongestB, Setting{SweepType::B, 250, 2500, 100, true})
    ->Unit(benchmark::kMicrosecond);
// An export at 96 kHz: against the floor over its own phases (Sine96).
BENCHMARK_CAPTURE(Render, LongestA96k, Setting{SweepType::A, 250, 2500, 100, true, 96000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Render, LongestANoFilter, Setting{SweepType::A, 250, 2500, 100, false})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Render, LongestBNoFilter, Setting{SweepType::B, 250, 2500, 100, false})
    ->Unit(benchmark::kMicrosecond);

// The filter alone over the longest type-A kick before filtering: its
// stages form one chain of roundings from sample to sample, so this is
// bound by latency rather than by the work per sample.
void Filter(benchmark::State& state) {
  VoiceParams v = Voice({SweepType::A, 250, 2500, 100, false});
  KickRender kick;
  RenderKick(v, Envelope(), kick);
  v.filterOn = true;
  FilterState filter;
  const std::vector<float> input(kick.sampleBuffer.begin(),
                                 kick.sampleBuffer.begin() + kick.kickLength);
  std::vector<float> samples;
  for (auto _ : state) {
    samples = input;
    ResetFilter(filter, v);
    LowPass24(filter, v, samples.data(), std::int32_t(samples.size()));
    benchmark::DoNotOptimize(samples.data());
  }
  state.counters["samples"] = double(samples.size());
}
BENCHMARK(Filter)->Unit(benchmark::kMicrosecond);

void SineFloor(benchmark::State& state, std::int32_t rate) {
  // The phases of the longest type-A kick: the floor sees the same arguments.
  const VoiceParams v = Voice({SweepType::A, 250, 2500, 0, false, rate});
  KickRender kick;
  RenderKick(v, Envelope(), kick);
  const std::vector<float>& phases = kick.phaseTrace;
  std::vector<float> out(phases.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < phases.size(); ++i) out[i] = float(std::sin(double(phases[i])));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["samples"] = double(phases.size());
}
BENCHMARK_CAPTURE(SineFloor, Sine44k, kSampleRate)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SineFloor, Sine96k, 96000)->Unit(benchmark::kMicrosecond);

void SampleEnvelope(benchmark::State& state) {
  Envelope envelope;
  std::vector<Envelope::Pixel> nodes;
  for (int i = 0; i < 12; ++i) nodes.push_back({i * 372 / 11, (i * 37) % 185});
  envelope.SetNodes(nodes);
  for (auto _ : state) {
    const std::vector<float> curve = envelope.SampleEnvelope(11025);
    benchmark::DoNotOptimize(curve.data());
  }
}
BENCHMARK(SampleEnvelope)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace thudly
