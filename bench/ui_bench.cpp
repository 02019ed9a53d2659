// Timings of the window's work per user step, against the same sine floor
// as the render benchmarks: a slider step or an envelope drag step renders
// the whole kick and redraws the views, and must stay a small part of a
// 60 Hz frame.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QScreen>
#include <QSlider>
#include <QUndoStack>
#include <cmath>
#include <filesystem>
#include <thread>

#include "core/io/preset.h"
#include "core/io/preset_library.h"
#include "qt/editor/kick_editor.h"
#include "qt/panel/envelope_editor.h"
#include "qt/panel/kick_panel.h"
#include "qt/panel/value_label.h"
#include "qt/panel/waveform_view.h"
#include "qt/window/main_window.h"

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

// The longest kick (250 + 2500 ms) with the filter on.
void ShowLongestKick(KickPanel* panel) {
  panel->Slider(Control::SweepTime)->setValue(250);
  panel->Slider(Control::BodyTime)->setValue(2500);
  panel->Slider(Control::Resonance)->setValue(100);
  panel->FilterSwitch()->setChecked(true);
}

// A window showing the longest kick, on the given screen or the primary one.
std::unique_ptr<MainWindow> LongestKickWindow(QScreen* screen = nullptr) {
  auto w = std::make_unique<MainWindow>(
      MainWindow::Paths{TempDataFolder(), TempDataFolder() + "/Thudly.ini", {}});
  if (screen) {  // a window shows on the screen that holds its place
    w->setScreen(screen);
    w->move(screen->geometry().topLeft());
  }
  w->show();
  ShowLongestKick(w->Panel());
  return w;
}

// The slider step the step benchmarks time: the handler with its sender,
// the render, the redraw.
void TimeSliderSteps(benchmark::State& state, KickPanel* panel) {
  QSlider* s = panel->Slider(Control::StartFreq);
  int p = s->value();
  for (auto _ : state) {
    p = p == 2000 ? 2001 : 2000;
    s->setValue(p);
  }
}

void SineFloor(benchmark::State& state) {
  auto w = LongestKickWindow();
  const std::vector<float> phases = w->Kick().phaseTrace;
  std::vector<float> out(phases.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < phases.size(); ++i) out[i] = float(std::sin(double(phases[i])));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(SineFloor)->Unit(benchmark::kMicrosecond);

// The waveform's part of a step: the trace worked out and drawn, and shown.
void TimeWaveformDrawing(benchmark::State& state, KickPanel* panel, const KickRender& kick) {
  for (auto _ : state)
    panel->Waveform()->DrawWaveform(kick.sampleBuffer, kick.kickLength, kick.sweepLength, false);
}

void DrawWaveformLongest(benchmark::State& state) {
  auto w = LongestKickWindow();
  TimeWaveformDrawing(state, w->Panel(), w->Kick());
}
BENCHMARK(DrawWaveformLongest)->Unit(benchmark::kMicrosecond);

// A user's slider step in the window.
void SliderStep(benchmark::State& state) {
  auto w = LongestKickWindow();
  TimeSliderSteps(state, w->Panel());
}
BENCHMARK(SliderStep)->Unit(benchmark::kMicrosecond);

// The window on a screen of device pixel ratio 2: the views draw four
// device pixels for each of their own. main() gives the offscreen platform
// such a screen; on another platform there may be none, and the benchmark
// is skipped.
std::unique_ptr<MainWindow> Ratio2Window(benchmark::State& state) {
  QScreen* ratio2 = nullptr;
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->devicePixelRatio() == 2) ratio2 = screen;
  auto w = LongestKickWindow(ratio2);
  if (w->Panel()->Waveform()->Image().devicePixelRatio() != 2) {
    state.SkipWithError("no screen of device pixel ratio 2");
    return nullptr;
  }
  return w;
}

// A bare panel twice the designed width and height: its waveform view and
// envelope editor take the room. Null, and the benchmark skipped, when the
// panel does not take the size.
struct LargePanel {
  KickDocument document;
  KickPanel panel{document, nullptr};
};
std::unique_ptr<LargePanel> PanelTwiceSize(benchmark::State& state) {
  auto p = std::make_unique<LargePanel>();
  p->panel.resize(2 * kPanelWidth, 2 * kPanelHeight);
  p->panel.show();
  ShowLongestKick(&p->panel);
  if (p->panel.size() != QSize(2 * kPanelWidth, 2 * kPanelHeight)) {
    state.SkipWithError("the panel did not take the size asked for");
    return nullptr;
  }
  return p;
}

void SliderStepAtRatio2(benchmark::State& state) {
  if (auto w = Ratio2Window(state)) TimeSliderSteps(state, w->Panel());
}
BENCHMARK(SliderStepAtRatio2)->Unit(benchmark::kMicrosecond);

void SliderStepInPanelTwiceSize(benchmark::State& state) {
  if (auto p = PanelTwiceSize(state)) TimeSliderSteps(state, &p->panel);
}
BENCHMARK(SliderStepInPanelTwiceSize)->Unit(benchmark::kMicrosecond);

void DrawWaveformAtRatio2(benchmark::State& state) {
  if (auto w = Ratio2Window(state)) TimeWaveformDrawing(state, w->Panel(), w->Kick());
}
BENCHMARK(DrawWaveformAtRatio2)->Unit(benchmark::kMicrosecond);

void DrawWaveformInPanelTwiceSize(benchmark::State& state) {
  if (auto p = PanelTwiceSize(state))
    TimeWaveformDrawing(state, &p->panel, p->document.Session().Kick());
}
BENCHMARK(DrawWaveformInPanelTwiceSize)->Unit(benchmark::kMicrosecond);

// The same step in the plugin's editor, which also sends the port's new
// value to the plugin's UI (here a thread that reads and drops it).
void SliderStepInPluginEditor(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  std::thread ui([fd = fds[0]] {
    char bytes[4096];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
    close(fd);
  });
  {
    KickEditor editor(fds[1], {TempDataFolder(), {}});
    editor.show();
    ShowLongestKick(editor.Panel());
    TimeSliderSteps(state, editor.Panel());
  }
  ui.join();
}
BENCHMARK(SliderStepInPluginEditor)->Unit(benchmark::kMicrosecond);

// Undo and redo of a slider step: the kick before the step comes back.
void UndoSliderStep(benchmark::State& state) {
  auto w = LongestKickWindow();
  w->Panel()->Slider(Control::StartFreq)->setValue(2001);
  QUndoStack* history = w->Document().History();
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
    phases.push_back(RenderState(ReadPresetFile(path)).phaseTrace);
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

// A close with a changed kick: the kept kick and the settings written
// through to the disk, nothing asked. Well under half a second.
void CloseWithAChangedKick(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<MainWindow>(
        MainWindow::Paths{TempDataFolder(), TempDataFolder() + "/Thudly.ini", {}});
    w->show();
    w->Panel()->Slider(Control::Decay)->setValue(77);
    state.ResumeTiming();
    if (!w->close()) state.SkipWithError("the window did not close");
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(CloseWithAChangedKick)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace thudly

// The offscreen platform's screens: the primary one as it comes by default,
// and a second of device pixel ratio 2 to its right.
constexpr char kOffscreenScreens[] = R"({"screens": [
  {"name": "Ratio1", "x": 0, "y": 0, "width": 800, "height": 800, "dpr": 1},
  {"name": "Ratio2", "x": 800, "y": 0, "width": 3200, "height": 2400, "dpr": 2}]})";

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) {
    const std::string config = thudly::TempDataFolder() + "/screens.json";
    QFile file(QString::fromStdString(config));
    if (!file.open(QIODevice::WriteOnly) || file.write(kOffscreenScreens) < 0) return 1;
    file.close();
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(thudly::TempDataFolder());
  return 0;
}
