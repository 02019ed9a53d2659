// Timings of the window's work per user step, against the same sine floor
// as the render benchmarks: a slider step or an envelope drag step renders
// the whole kick and redraws the views, and must stay a small part of a
// 60 Hz frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QSlider>
#include <QUndoStack>
#include <cmath>
#include <filesystem>

#include "core/io/preset.h"
#include "core/io/preset_library.h"
#include "qt/envelope_view.h"
#include "qt/main_window.h"
#include "qt/value_label.h"
#include "qt/waveform_view.h"

namespace thudly {
namespace {

std::string TempDataFolder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/thudly-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}

// A window showing the longest kick (250 + 2500 ms) with the filter on.
std::unique_ptr<MainWindow> LongestKickWindow() {
  auto w = std::make_unique<MainWindow>(
      MainWindow::Paths{TempDataFolder(), TempDataFolder() + "/Thudly.ini", {}});
  w->show();
  w->Panel()->Slider(Control::SweepTime)->setValue(250);
  w->Panel()->Slider(Control::BodyTime)->setValue(2500);
  w->Panel()->Slider(Control::Resonance)->setValue(100);
  w->Panel()->FilterSwitch()->setChecked(true);
  return w;
}

void SineFloor(benchmark::State& state) {
  auto w = LongestKickWindow();
  const std::vector<float> phases = w->Kick().PhaseTrace;
  std::vector<float> out(phases.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < phases.size(); ++i) out[i] = float(std::sin(double(phases[i])));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(SineFloor)->Unit(benchmark::kMicrosecond);

void DrawWaveformLongest(benchmark::State& state) {
  auto w = LongestKickWindow();
  const KickRender& kick = w->Kick();
  for (auto _ : state)
    w->Panel()->Waveform()->DrawWaveform(kick.SampleBuffer, kick.KickLength, kick.SweepLength,
                                         false);
}
BENCHMARK(DrawWaveformLongest)->Unit(benchmark::kMicrosecond);

// A user's slider step: the handler with its sender, the render, the redraw.
void SliderStep(benchmark::State& state) {
  auto w = LongestKickWindow();
  QSlider* s = w->Panel()->Slider(Control::StartFreq);
  int p = s->value();
  for (auto _ : state) {
    p = p == 2000 ? 2001 : 2000;
    s->setValue(p);
  }
}
BENCHMARK(SliderStep)->Unit(benchmark::kMicrosecond);

// Undo and redo of a slider step: the kick before the step comes back.
void UndoSliderStep(benchmark::State& state) {
  auto w = LongestKickWindow();
  w->Panel()->Slider(Control::StartFreq)->setValue(2001);
  QUndoStack* history = w->Panel()->History();
  bool undone = false;
  for (auto _ : state) {
    undone ? history->redo() : history->undo();
    undone = !undone;
  }
}
BENCHMARK(UndoSliderStep)->Unit(benchmark::kMicrosecond);

// An accepted envelope drag step: move, editor redraw, render, waveform.
void EnvelopeDragStep(benchmark::State& state) {
  auto w = LongestKickWindow();
  EnvelopeEditor* env = w->Panel()->Editor();
  env->Press(Qt::LeftButton, 106, 98);  // adds a node and drags it
  int y = 98;
  for (auto _ : state) {
    y = y == 98 ? 99 : 98;
    env->MoveTo(106, y);
  }
  env->Release(Qt::LeftButton, 106, y);
}
BENCHMARK(EnvelopeDragStep)->Unit(benchmark::kMicrosecond);

// The preset browser: every step reads a factory kick, renders it and
// redraws the views. One iteration walks the whole list; its floor is the
// sine over the phases of all those kicks.
std::unique_ptr<MainWindow> FactoryWindow() {
  auto w = std::make_unique<MainWindow>(MainWindow::Paths{
      TempDataFolder(), TempDataFolder() + "/Thudly.ini", THUDLY_FACTORY_PRESETS});
  w->show();
  return w;
}

void BrowserFloor(benchmark::State& state) {
  auto w = FactoryWindow();
  std::vector<std::vector<float>> phases;
  for (const std::string& path : ListPresets({THUDLY_FACTORY_PRESETS}))
    phases.push_back(RenderState(ReadPresetFile(path)).PhaseTrace);
  std::vector<float> out;
  for (auto _ : state) {
    for (const std::vector<float>& kick : phases) {
      out.resize(kick.size());
      for (std::size_t i = 0; i < kick.size(); ++i) out[i] = float(std::sin(double(kick[i])));
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.counters["kicks"] = double(phases.size());
}
BENCHMARK(BrowserFloor)->Unit(benchmark::kMicrosecond);

void BrowserCycle(benchmark::State& state) {
  auto w = FactoryWindow();
  const std::size_t kicks = ListPresets({THUDLY_FACTORY_PRESETS}).size();
  for (auto _ : state)
    for (std::size_t i = 0; i < kicks; ++i) w->NextPreset();
  state.counters["kicks"] = double(kicks);
}
BENCHMARK(BrowserCycle)->Unit(benchmark::kMicrosecond);

// Start-up to the first drawn kick: the window made and shown. The
// shut-down, which writes the settings and the kept kick through to the
// disk, is left out of the timing.
void StartUp(benchmark::State& state) {
  for (auto _ : state) {
    auto w = std::make_unique<MainWindow>(
        MainWindow::Paths{TempDataFolder(), TempDataFolder() + "/Thudly.ini", {}});
    w->show();
    benchmark::DoNotOptimize(w->Panel()->Waveform()->Image().constBits());
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(StartUp)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace thudly

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(thudly::TempDataFolder());
  return 0;
}
