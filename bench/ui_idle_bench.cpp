// The plugin UI's idle(), which hosts call about 30 times a second in their
// GUI thread, in the tests' Xlib host on a private X server with the
// stand-in editor: with nothing to do, and with a few control values and a
// node list going to the editor. Target: well under 0.1 ms a call.
#include <benchmark/benchmark.h>
#include <lv2/atom/atom.h>

#include <cstdlib>

#include "lv2/interface/ports.h"
#include "tests/plugin/ui_host.h"

namespace thudly::lv2 {
namespace {

// One host and one editor for every benchmark.
UiHost& Host() {
  static UiHost* host = [] {
    auto* h = new UiHost;
    h->Open();
    if (!h->StubPid()) std::abort();
    return h;
  }();
  return *host;
}

void IdleWithNothingToDo(benchmark::State& state) {
  UiHost& host = Host();
  for (auto _ : state) benchmark::DoNotOptimize(host.Idle());
}
BENCHMARK(IdleWithNothingToDo)->Unit(benchmark::kMicrosecond);

// What a host delivers between two idle calls while automation plays: a
// few control values and a node list.
void IdleWithPortEvents(benchmark::State& state) {
  UiHost& host = Host();
  const Bytes value = UiHost::Float(440);
  const Bytes nodes = host.Forge(host.NodesReport({0, 0, 120, 40, 372, 184}));
  const LV2_URID transfer = host.Map(LV2_ATOM__eventTransfer);
  for (auto _ : state) {
    for (std::uint32_t port = kFirstSliderPort; port < kFirstSliderPort + 4; ++port)
      host.PortEvent(port, value, 0);
    host.PortEvent(kNotifyPort, nodes, transfer);
    benchmark::DoNotOptimize(host.Idle());
  }
}
BENCHMARK(IdleWithPortEvents)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace thudly::lv2

int main(int argc, char** argv) {
  thudly::lv2::XServer server;
  if (!server.Start()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  delete &thudly::lv2::Host();  // ends the editor
  server.Stop();
  return 0;
}
