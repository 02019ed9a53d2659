// Playback through a real PulseAudio server: the window's buttons play to a
// null sink whose monitor parec records, and the recording is matched
// sample for sample against the rendered kick. The test owns the server, so
// it can stop it and start it again under the running window.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/io/audio_sample.h"
#include "core/io/preset.h"
#include "core/io/wav.h"
#include "qt/panel/value_label.h"
#include "qt/shell/sample_matcher.h"
#include "qt/window/main_window.h"
#include "qt/window/playback.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

constexpr double kSamplesPerMs = 44.1;

// Runs the event loop as the application does (QTest's waits sleep between
// rounds, which would delay the sink's feeding) until `done` or `ms` pass.
bool RunUntil(const std::function<bool()>& done, int ms) {
  QEventLoop loop;
  QTimer check;
  check.setTimerType(Qt::PreciseTimer);
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  check.start(5);
  loop.exec();
  return done();
}
void RunFor(int ms) {
  RunUntil([] { return false; }, ms);
}

// Runs a program to its end while the event loop goes on; true when it
// exited with 0.
bool RunProgram(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  RunUntil([&] { return p.state() == QProcess::NotRunning; }, 5000);
  return p.state() == QProcess::NotRunning && p.error() == QProcess::UnknownError &&
         p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A private PulseAudio server in a scratch folder of its own (runtime and
// home: nothing of a desktop's server is touched) with two null sinks,
// float, mono, 44100 Hz. PULSE_SERVER names its socket for this process and
// the programs it starts. Stop() ends it by its PID and Start() starts it
// again on the same socket, as a restart of the sound server does.
class SoundServer {
 public:
  static constexpr const char* kSinks[] = {"thudly_test", "thudly_other"};
  // Realtime: scheduled as a desktop's server is by default, where the
  // system allows it: its audio threads realtime, the rest at a raised
  // priority. Plain: as a server the system grants neither, at the priority
  // of everything else.
  enum class Priority { Realtime, Plain };

  SoundServer() {
    setenv("PULSE_SERVER", ("unix:" + folder_ / "pulse.sock").c_str(), 1);
    // A test run that is killed takes the server with it.
    server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    server_.setStandardOutputFile(QString::fromStdString(folder_ / "server.log"),
                                  QIODevice::Append);
    server_.setStandardErrorFile(QString::fromStdString(folder_ / "server.log"), QIODevice::Append);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder_.path()));
    env.insert("HOME", QString::fromStdString(folder_.path()));
    env.remove("PULSE_SERVER");
    server_.setProcessEnvironment(env);
  }
  ~SoundServer() { Stop(); }

  // Starts the server and waits until it answers, with the first sink as
  // the default output.
  ::testing::AssertionResult Start(Priority priority = Priority::Realtime) {
    const bool raised = priority == Priority::Realtime;
    QStringList args{"--daemonize=no",
                     "--exit-idle-time=-1",
                     "-n",
                     "--disallow-exit",
                     "--use-pid-file=no",
                     raised ? "--realtime=yes" : "--realtime=no",
                     raised ? "--high-priority=yes" : "--high-priority=no"};
    for (const char* sink : kSinks)
      args << QString("--load=module-null-sink sink_name=%1 rate=44100 format=float32le channels=1")
                  .arg(sink);
    args << QString::fromStdString("--load=module-native-protocol-unix socket=" +
                                   folder_ / "pulse.sock" + " auth-anonymous=1");
    server_.start("pulseaudio", args);
    if (!server_.waitForStarted(5000)) return ::testing::AssertionFailure() << "no pulseaudio";
    QElapsedTimer clock;
    clock.start();
    // A default source of its own: left to choose, the server's follows the
    // default sink and takes the recording of a monitor along.
    const QString source = QString(kSinks[0]) + ".monitor";
    while (Running() && clock.elapsed() < 10000) {
      if (RunProgram("pactl", {"set-default-sink", kSinks[0]}) &&
          RunProgram("pactl", {"set-default-source", source}))
        return ::testing::AssertionSuccess();
      RunFor(50);
    }
    Stop();
    return ::testing::AssertionFailure() << "the test's sound server did not start:\n" << ReadLog();
  }

  void Stop() {
    if (!Running()) return;
    ::kill(pid_t(server_.processId()), SIGTERM);
    if (!server_.waitForFinished(5000)) {
      server_.kill();
      server_.waitForFinished();
    }
  }

  bool Running() const { return server_.state() != QProcess::NotRunning; }
  // A server that hangs: it keeps its connections and answers nothing.
  void Freeze() { ::kill(pid_t(server_.processId()), SIGSTOP); }
  void Thaw() { ::kill(pid_t(server_.processId()), SIGCONT); }

 private:
  std::string ReadLog() const {
    QFile log(QString::fromStdString(folder_ / "server.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : "";
  }

  test_util::TempFolder folder_;
  QProcess server_;
};

// A sink's monitor as parec delivers it: every sample since the first
// start, and when each piece arrived. A server that goes away ends parec;
// Start() again carries on recording after what was there.
class Monitor {
 public:
  Monitor() {
    clock_.start();
    QObject::connect(&parec_, &QProcess::readyReadStandardOutput, [this] { Take(); });
  }
  ~Monitor() { Stop(); }

  bool Start(const QString& sink) {
    Stop();
    pending_.clear();
    const std::size_t before = samples_.size();
    parec_.start("parec", {"-d", sink + ".monitor", "--format=float32le", "--rate=44100",
                           "--channels=1", "--raw", "--latency-msec=5"});
    // parec delivers nothing for its first second or so.
    return parec_.waitForStarted() &&
           RunUntil([this, before] { return samples_.size() > before; }, 10000);
  }
  void Stop() {
    parec_.kill();
    parec_.waitForFinished();
  }
  bool Running() const { return parec_.state() != QProcess::NotRunning; }

  std::size_t Size() const { return samples_.size(); }
  // Where a kick played from now on may begin in the recording. A new
  // stream sounds at once because the server rewinds the sink over what it
  // had mixed ahead; the monitor had already passed that on, so the kick's
  // first samples are lost (the 1 to 5 ms it drops) and it begins a little
  // before what parec has delivered by then.
  std::size_t Mark() const { return samples_.size() - std::min<std::size_t>(samples_.size(), 441); }
  std::span<const float> Since(std::size_t mark) const {
    return std::span<const float>(samples_).subspan(mark);
  }
  qint64 Now() const { return clock_.elapsed(); }
  // When sample `index` had arrived.
  qint64 ArrivalOf(std::size_t index) const {
    for (auto [count, ms] : arrivals_)
      if (count > index) return ms;
    return -1;
  }

 private:
  void Take() {
    pending_ += parec_.readAllStandardOutput();
    const qsizetype n = pending_.size() / qsizetype(sizeof(float));
    const auto* floats = reinterpret_cast<const float*>(pending_.constData());
    samples_.insert(samples_.end(), floats, floats + n);
    pending_.remove(0, n * qsizetype(sizeof(float)));
    arrivals_.push_back({samples_.size(), clock_.elapsed()});
  }

  QProcess parec_;
  QByteArray pending_;
  std::vector<float> samples_;
  std::vector<std::pair<std::size_t, qint64>> arrivals_;
  QElapsedTimer clock_;
};

// Programs that keep cores busy for as long as they live. They are ended by
// their PIDs.
class BusyCores {
 public:
  // `count` programs that never rest, children of this one.
  explicit BusyCores(int count) {
    for (int i = 0; i < count; ++i) Add("yes", {}, false);
  }
  // Adds `jobs` loops that start one short computation after another in a
  // session of their own, as a build started from another terminal does
  // with its compiler jobs: processes that come and go, that the system
  // schedules apart from this program and its children.
  void AddBuild(int jobs) {
    for (int i = 0; i < jobs; ++i)
      Add("sh",
          {"-c", "while :; do sh -c 'i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done'; done"},
          true);
  }
  ~BusyCores() {
    for (auto& [p, session] : busy_) {
      if (p->state() == QProcess::NotRunning) continue;
      // A session's leader leads its process group too: the job it runs
      // goes with it.
      const auto pid = pid_t(p->processId());
      ::kill(session ? -pid : pid, SIGKILL);
      p->waitForFinished();
    }
  }
  bool Started() {
    return std::all_of(busy_.begin(), busy_.end(),
                       [](Busy& busy) { return busy.process->waitForStarted(); });
  }

 private:
  void Add(const QString& program, const QStringList& args, bool ownSession) {
    auto& p = *busy_.emplace_back(Busy{std::make_unique<QProcess>(), ownSession}).process;
    p.setChildProcessModifier([ownSession] {
      if (ownSession) ::setsid();
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
  }

  struct Busy {
    std::unique_ptr<QProcess> process;
    bool session;  // in a session of its own
  };
  std::vector<Busy> busy_;
};

// One playing of a kick found in the recording.
struct Heard {
  std::size_t start;  // where the kick's first sample falls in the recording
  int first;          // the first sample heard: the server drops 1 to 2 ms
  int end;            // one past the last heard: the kick's length, unless cut
};

// Where `kick` sounds in `recording`, found by 32 samples of its sweep past
// the dropped start and grown both ways while the samples are equal.
std::vector<Heard> FindKick(std::span<const float> recording, std::span<const float> kick,
                            int kickLength) {
  constexpr int kProbe = 400, kProbeLength = 32;
  const auto probe = kick.subspan(kProbe, kProbeLength);
  std::vector<Heard> found;
  auto from = recording.begin();
  while (true) {
    const auto at = std::search(from, recording.end(), probe.begin(), probe.end());
    if (at == recording.end()) break;
    if (at - recording.begin() < kProbe) {  // began before the recording
      from = at + 1;
      continue;
    }
    Heard h{std::size_t(at - recording.begin()) - kProbe, kProbe, kProbe};
    while (h.first > 0 && recording[h.start + h.first - 1] == kick[h.first - 1]) --h.first;
    while (h.end < kickLength && h.start + h.end < recording.size() &&
           recording[h.start + h.end] == kick[h.end])
      ++h.end;
    found.push_back(h);
    from = recording.begin() + std::ptrdiff_t(h.start + h.end);
  }
  return found;
}

double Ms(std::ptrdiff_t samples) { return double(samples) / kSamplesPerMs; }

// The cores this test may run on.
int Cores() {
  cpu_set_t cores;
  return ::sched_getaffinity(0, sizeof cores, &cores) == 0
             ? CPU_COUNT(&cores)
             : int(std::thread::hardware_concurrency());
}

class PulsePlaybackTest : public ::testing::Test {
 protected:
  static constexpr const char* kSink = SoundServer::kSinks[0];

  static void TearDownTestSuite() {
    monitor.reset();
    server.reset();
  }

  // One server for the suite, its default sink recorded throughout; a test
  // that left it stopped or switched gets it back as it was.
  void SetUp() override {
    if (!server) server = std::make_unique<SoundServer>();
    if (!monitor) monitor = std::make_unique<Monitor>();
    if (!server->Running()) {
      ASSERT_TRUE(server->Start());
    }
    ASSERT_TRUE(RunProgram("pactl", {"set-default-sink", kSink}));
    if (!monitor->Running()) {
      ASSERT_TRUE(monitor->Start(kSink)) << "parec recorded nothing from the test sink";
    }
    OpenWindow();
  }

  void OpenWindow() {
    window =
        std::make_unique<MainWindow>(MainWindow::Paths{folder.path(), folder / "Thudly.ini", {}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    mark = monitor->Mark();
  }

  // The server goes away for a few seconds, as one restarted by hand or by
  // its service manager does, then comes back on the same socket; the
  // recording goes on from there.
  void StopServer() {
    server->Stop();
    away.start();
  }
  ::testing::AssertionResult StartServerAgain() {
    RunUntil([this] { return away.elapsed() >= kAwayMs; }, kAwayMs);
    if (auto started = server->Start(); !started) return started;
    if (!monitor->Start(kSink)) return ::testing::AssertionFailure() << "parec recorded nothing";
    mark = monitor->Mark();
    return ::testing::AssertionSuccess();
  }

  // The kick now in the window, and its length without the tail padding.
  std::vector<float> Kick() const { return window->Kick().sampleBuffer; }
  int KickLength() const { return window->Kick().kickLength; }

  std::vector<Heard> Find(std::span<const float> kick, int kickLength) const {
    return FindKick(monitor->Since(mark), kick, kickLength);
  }
  // Waits until `kick` has been heard `count` times on `on` since `from`,
  // the last one whole.
  static bool WaitHeardOn(const Monitor& on, std::size_t from, std::span<const float> kick,
                          int kickLength, std::size_t count) {
    return RunUntil(
        [&] {
          const auto heard = FindKick(on.Since(from), kick, kickLength);
          return heard.size() >= count && heard[count - 1].end == kickLength;
        },
        3000);
  }
  bool WaitHeard(std::span<const float> kick, int kickLength, std::size_t count) {
    return WaitHeardOn(*monitor, mark, kick, kickLength, count);
  }
  bool WaitIdle() {
    return RunUntil([this] { return window->Playing() == PlaybackState::Idle; }, 3000);
  }
  // Waits until `kick` has started to sound `count` times.
  bool WaitStarted(std::span<const float> kick, int kickLength, std::size_t count) {
    return RunUntil([&] { return Find(kick, kickLength).size() >= count; }, 3000);
  }

  void SetKick(int sweepMs, int bodyMs) {
    window->Panel()->Slider(Control::SweepTime)->setValue(sweepMs);
    window->Panel()->Slider(Control::BodyTime)->setValue(bodyMs);
  }

  // Time between the starts of successive kicks.
  static std::vector<double> Spacing(const std::vector<Heard>& heard) {
    std::vector<double> ms;
    for (std::size_t i = 1; i < heard.size(); ++i)
      ms.push_back(Ms(std::ptrdiff_t(heard[i].start) - std::ptrdiff_t(heard[i - 1].start)));
    return ms;
  }

  static constexpr int kMaxDrop = 5 * 44;  // the server drops 1 to 2 ms; 5 at most
  static constexpr int kAwayMs = 4000;

  static inline std::unique_ptr<SoundServer> server;
  static inline std::unique_ptr<Monitor> monitor;  // of kSink
  test_util::TempFolder folder;
  std::unique_ptr<MainWindow> window;
  std::size_t mark = 0;
  QElapsedTimer away;  // since the server was stopped
};

TEST_F(PulsePlaybackTest, KickSoundsTheRenderedSamples) {
  const std::vector<float> kick = Kick();
  for (int press = 0; press < 5; ++press) {
    SCOPED_TRACE(press);
    mark = monitor->Mark();
    const qint64 clicked = monitor->Now();
    QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
    EXPECT_EQ(window->Playing(), PlaybackState::Playing);
    // The kick ends when its sound has ended, tail padding and all, not when
    // its last byte leaves for the server (a buffer before it sounds): by
    // then parec has brought nearly all of it.
    ASSERT_TRUE(RunUntil([&] { return window->Playing() == PlaybackState::Idle; }, 3000));
    const std::size_t recordedAtEnd = monitor->Size();
    ASSERT_TRUE(WaitHeard(kick, KickLength(), 1));
    const Heard h = Find(kick, KickLength())[0];
    // Every sample from the first heard to the kick's end, bit for bit.
    EXPECT_LE(h.first, kMaxDrop);
    EXPECT_EQ(h.end, KickLength());
    const qint64 latency = monitor->ArrivalOf(mark + h.start + std::size_t(h.first)) - clicked;
    std::printf("Kick to its first sample at the sink's monitor: %lld ms\n", latency);
    const std::size_t bufferEnd = mark + h.start + kick.size();
    EXPECT_LT(Ms(std::ptrdiff_t(bufferEnd) - std::ptrdiff_t(recordedAtEnd)), 50)
        << "the end came before the sound had ended";
  }
}

// A kick has ended once its last sample, tail padding included, has
// sounded, never sooner: a kick started at the end of another begins in the
// recording after the whole buffer of the first.
TEST_F(PulsePlaybackTest, AKickEndsOnlyOnceItsWholeBufferHasSounded) {
  const std::vector<float> first = Kick();
  std::vector<float> second = first;
  for (float& x : second) x *= 0.5f;  // the same kick, quieter: found apart from it
  const int length = KickLength();
  const std::unique_ptr<AudioOut> out = OpenPulseOut();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    mark = monitor->Mark();
    bool ended = false;
    ASSERT_TRUE(out->Start(first, [&] { EXPECT_TRUE(out->Start(second, [&] { ended = true; })); }));
    ASSERT_TRUE(RunUntil([&] { return ended; }, 3000));
    ASSERT_TRUE(WaitHeard(second, length, 1));
    const auto a = Find(first, length), b = Find(second, length);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].end, length);
    const std::ptrdiff_t gap =
        std::ptrdiff_t(b[0].start) - std::ptrdiff_t(a[0].start + first.size());
    EXPECT_GE(gap, 0) << "the first kick ended " << Ms(-gap) << " ms before its buffer had sounded";
    std::printf("From the end of a kick's buffer to the next kick: %.1f ms\n", Ms(gap));
  }
}

// The device tells that a kick is over as soon as its buffer has sounded by
// the stream's clock, with no help from the event loop: a loop's tick asks
// it, so a tick never waits for the end's report (a timer on the
// connection's thread, then a call through the event loop), which a busy
// machine can hold back past the tick.
TEST_F(PulsePlaybackTest, TheDeviceKnowsAKickIsOverWithoutTheEventLoop) {
  const std::vector<float> kick = Kick();
  const auto bufferMs = qint64(Ms(std::ptrdiff_t(kick.size())));
  const std::unique_ptr<AudioOut> out = OpenPulseOut();
  // The first kick on a new stream, the next ones on the stream made ready
  // during the kick before.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    bool ended = false;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(out->Start(kick, [&] { ended = true; }));
    // From here no event loop runs until the kick is over.
    const auto waitUntil = [&](qint64 ms) {
      while (clock.elapsed() < ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    waitUntil(bufferMs / 2);
    EXPECT_FALSE(out->Over()) << "over before its buffer has sounded";
    // The server's latency and a late timing report on a busy machine fit
    // well within the 255 ms by which the Init kick's buffer ends before a
    // tick at 140 BPM.
    waitUntil(bufferMs + 200);
    EXPECT_TRUE(out->Over()) << "the device knew nothing of the end without the event loop";
    EXPECT_FALSE(ended);
    ASSERT_TRUE(RunUntil([&] { return ended; }, 3000));
  }
}

// Space plays the kick wherever the focus is, but a button keeps Space for
// itself: on "Loop" it starts the loop.
TEST_F(PulsePlaybackTest, SpacePlaysTheKickUnlessAButtonHasTheFocus) {
  const std::vector<float> kick = Kick();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QSlider* volume = window->Panel()->Slider(Control::Volume);
  volume->setFocus();
  QTest::keyClick(volume, Qt::Key_Space);
  EXPECT_EQ(window->Playing(), PlaybackState::Playing);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 1));
  EXPECT_EQ(volume->value(), 0);
  window->Find<QPushButton>("Loop")->setFocus();
  QTest::keyClick(window->Find<QPushButton>("Loop"), Qt::Key_Space);
  EXPECT_TRUE(window->TimerEnabled());
  QTest::keyClick(window->Find<QPushButton>("Loop"), Qt::Key_Escape);
  EXPECT_FALSE(window->TimerEnabled());
  EXPECT_EQ(window->Playing(), PlaybackState::Idle);
}

// After a match, Shift+Space plays the sample it was matched to, also when a
// button has the focus, and Space still plays the kick.
TEST_F(PulsePlaybackTest, ShiftSpacePlaysTheSampleTheKickWasMatchedTo) {
  const std::string path = folder / "Techno Punch.wav";
  WriteWaveFile(path, ExportedSamples(RenderState(ReadPresetFile(
                          std::string(THUDLY_FACTORY_PRESETS) + "/Techno Punch.tdy"))));
  const std::vector<float> sample = ReadKickSample(path).samples;
  window->Matcher().options = {.renders = 64, .threads = 2};
  window->MatchSampleFile(path);
  ASSERT_TRUE(RunUntil([&] { return !window->Matcher().Running(); }, 20000));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QPushButton* loop = window->Find<QPushButton>("Loop");
  loop->setFocus();
  mark = monitor->Mark();
  QTest::keyClick(loop, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_FALSE(window->TimerEnabled()) << "the button took Shift+Space";
  ASSERT_TRUE(WaitHeard(sample, int(sample.size()), 1));
  ASSERT_TRUE(WaitIdle());
  const std::vector<float> kick = Kick();
  mark = monitor->Mark();
  window->Panel()->Slider(Control::Volume)->setFocus();
  QTest::keyClick(window->Panel()->Slider(Control::Volume), Qt::Key_Space);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 1));
  EXPECT_TRUE(Find(sample, int(sample.size())).empty());
}

TEST_F(PulsePlaybackTest, KickAgainStartsTheKickAfresh) {
  SetKick(150, 150);
  const std::vector<float> kick = Kick();
  QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
  ASSERT_TRUE(WaitStarted(kick, KickLength(), 1));
  RunFor(60);
  QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 2));
  const auto heard = Find(kick, KickLength());
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_LT(heard[0].end, KickLength()) << "the first kick is cut";
  EXPECT_LE(heard[1].first, kMaxDrop);
  EXPECT_EQ(heard[1].end, KickLength());
}

TEST_F(PulsePlaybackTest, LoopPlaysOnEveryBeatUntilStop) {
  SetKick(150, 150);  // 300 ms: long enough to be cut by "Stop", shorter than a beat
  ASSERT_EQ(window->TimerInterval(), 428);
  const std::vector<float> kick = Kick();
  const qint64 clicked = monitor->Now();
  QTest::mouseClick(window->Find<QPushButton>("Loop"), Qt::LeftButton);
  ASSERT_TRUE(WaitStarted(kick, KickLength(), 4));
  RunFor(40);
  QTest::mouseClick(window->Find<QPushButton>("Stop"), Qt::LeftButton);
  EXPECT_FALSE(window->TimerEnabled());
  EXPECT_TRUE(window->Find<QPushButton>("Loop")->isEnabled());
  EXPECT_FALSE(window->Find<QPushButton>("Stop")->isEnabled());
  RunFor(1000);  // two beats more: nothing may sound

  const auto heard = Find(kick, KickLength());
  ASSERT_EQ(heard.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(heard[i].end, KickLength()) << i;
  EXPECT_LT(heard[3].end, KickLength()) << "\"Stop\" cuts the kick";
  for (double ms : Spacing(heard)) EXPECT_NEAR(ms, 428, 40);
  std::printf("Loop to its first sample at the sink's monitor: %lld ms\n",
              monitor->ArrivalOf(mark + heard[0].start + std::size_t(heard[0].first)) - clicked);
}

// The Init kick (173 ms with its padding) looped at 140 BPM on a machine
// with more busy programs than cores and a build beside them, the server
// realtime and then at a plain priority: its buffer has sounded 255 ms before
// each tick, so every tick plays it and no beat goes missing. The load moves
// the onsets, by tens of milliseconds at a plain priority on two cores; that
// is the machine's doing, and costs no beat.
TEST_F(PulsePlaybackTest, LoopPlaysEveryBeatOnABusyMachine) {
  ASSERT_EQ(window->TimerInterval(), 428);
  const std::vector<float> kick = Kick();
  ASSERT_LT(Ms(std::ptrdiff_t(kick.size())), 428 - 250);
  constexpr int kBeats = 34;  // each way: 70 kicks in all
  using Priority = SoundServer::Priority;
  for (const Priority priority : {Priority::Realtime, Priority::Plain}) {
    SCOPED_TRACE(priority == Priority::Plain ? "server at a plain priority" : "server realtime");
    if (priority == Priority::Plain) {
      server->Stop();
      ASSERT_TRUE(server->Start(priority));
      ASSERT_TRUE(monitor->Start(kSink));
    }
    // The kick once first, as heard before it is looped: the first kick of
    // a window, or after a restart of the server, also connects, which
    // takes some 20 ms more.
    mark = monitor->Mark();
    QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
    ASSERT_TRUE(WaitHeard(kick, KickLength(), 1));
    ASSERT_TRUE(WaitIdle());
    mark = monitor->Mark();

    BusyCores busy(Cores() + 2);
    busy.AddBuild(2);
    ASSERT_TRUE(busy.Started());
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(window->Find<QPushButton>("Loop"), Qt::LeftButton);
    // Stopped between two beats. (A long single shot is a coarse timer: it
    // may come 5 % early.)
    RunUntil([&] { return clock.elapsed() >= kBeats * 428 + 214; }, kBeats * 428 + 1000);
    QTest::mouseClick(window->Find<QPushButton>("Stop"), Qt::LeftButton);
    RunFor(500);  // what parec still has to bring

    const auto heard = Find(kick, KickLength());
    EXPECT_EQ(heard.size(), std::size_t(kBeats + 1)) << "a kick on every beat";
    for (std::size_t i = 0; i < heard.size(); ++i) {
      EXPECT_LE(heard[i].first, kMaxDrop) << i;
      EXPECT_EQ(heard[i].end, KickLength()) << i;
    }
    // A beat left out shows as a gap of two beats, one played twice as two
    // kicks close together.
    const std::vector<double> spacing = Spacing(heard);
    for (std::size_t i = 0; i < spacing.size(); ++i) {
      EXPECT_GT(spacing[i], 428 / 2) << i;
      EXPECT_LT(spacing[i], 428 * 3 / 2) << i;
    }
    if (!spacing.empty())
      std::printf("Loop on a busy machine, %s, from onset to onset: %.1f to %.1f ms\n",
                  priority == Priority::Plain ? "server at a plain priority" : "server realtime",
                  *std::min_element(spacing.begin(), spacing.end()),
                  *std::max_element(spacing.begin(), spacing.end()));
  }
  server->Stop();  // the next test starts the server as it always is
}

TEST_F(PulsePlaybackTest, ASoundChangeCutsTheKickAndTheNextTickPlaysTheNewOne) {
  SetKick(150, 150);
  const std::vector<float> before = Kick();
  const int length = KickLength();
  QTest::mouseClick(window->Find<QPushButton>("Loop"), Qt::LeftButton);
  ASSERT_TRUE(WaitStarted(before, length, 1));
  RunFor(40);
  window->Panel()->Slider(Control::Volume)->setValue(-60);
  EXPECT_TRUE(window->TimerEnabled());
  EXPECT_TRUE(window->Find<QPushButton>("Stop")->isEnabled());
  const std::vector<float> after = Kick();
  ASSERT_NE(after, before);
  ASSERT_TRUE(WaitHeard(after, length, 1));
  QTest::mouseClick(window->Find<QPushButton>("Stop"), Qt::LeftButton);

  const auto old = Find(before, length);
  const auto changed = Find(after, length);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_LT(old[0].end, length) << "the change cuts the kick at once";
  ASSERT_GE(changed.size(), 1u);
  EXPECT_NEAR(Ms(std::ptrdiff_t(changed[0].start) - std::ptrdiff_t(old[0].start)), 428, 40)
      << "the next tick plays the new kick";
}

TEST_F(PulsePlaybackTest, AKickLongerThanTheBeatSkipsTicks) {
  window->TempoSlider()->setValue(200);
  ASSERT_EQ(window->TimerInterval(), 300);
  SetKick(150, 230);  // 380 ms and its padding: longer than a beat, shorter than two
  const std::vector<float> kick = Kick();
  QTest::mouseClick(window->Find<QPushButton>("Loop"), Qt::LeftButton);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 3));
  QTest::mouseClick(window->Find<QPushButton>("Stop"), Qt::LeftButton);

  const auto heard = Find(kick, KickLength());
  ASSERT_GE(heard.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(heard[i].end, KickLength()) << i;
  for (double ms : Spacing(heard)) EXPECT_NEAR(ms, 600, 50);
}

// --- The server coming and going, the default output changing --------------

TEST_F(PulsePlaybackTest, KickSoundsWholeAgainAfterTheServerRestarts) {
  const std::vector<float> kick = Kick();
  QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 1)) << "the first kick, before the restart";
  ASSERT_TRUE(WaitIdle());

  StopServer();
  QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
  EXPECT_TRUE(WaitIdle()) << "a kick with the server away must leave playback idle";

  ASSERT_TRUE(StartServerAgain());
  QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
  EXPECT_EQ(window->Playing(), PlaybackState::Playing);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 1)) << "nothing sounds after the restart";
  EXPECT_LE(Find(kick, KickLength())[0].first, kMaxDrop);
  EXPECT_TRUE(WaitIdle());
}

TEST_F(PulsePlaybackTest, ALoopSoundsAgainOnceTheServerIsBack) {
  SetKick(150, 150);
  const std::vector<float> kick = Kick();
  QTest::mouseClick(window->Find<QPushButton>("Loop"), Qt::LeftButton);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 1));

  StopServer();
  RunFor(1000);  // the kick that was playing fails; the next ticks find no server
  EXPECT_EQ(window->Playing(), PlaybackState::Idle);
  EXPECT_TRUE(window->TimerEnabled());

  ASSERT_TRUE(StartServerAgain());
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 2)) << "the loop stays silent after the restart";
  QTest::mouseClick(window->Find<QPushButton>("Stop"), Qt::LeftButton);
  const auto heard = Find(kick, KickLength());
  EXPECT_LE(heard[1].first, kMaxDrop);
  EXPECT_NEAR(Spacing(heard)[0], 428, 40) << "on every beat again";
}

TEST_F(PulsePlaybackTest, StartedWithNoServerTheFirstKickOnceItIsThereSounds) {
  window.reset();
  StopServer();
  OpenWindow();  // its playback has never met a server
  const std::vector<float> kick = Kick();
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
  EXPECT_LT(clock.elapsed(), 1000) << "a missing server must fail fast";
  EXPECT_TRUE(WaitIdle());

  ASSERT_TRUE(StartServerAgain());
  EXPECT_TRUE(Find(kick, KickLength()).empty()) << "the failed kick sounded late";
  QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 1)) << "nothing sounds once the server is there";
  EXPECT_LE(Find(kick, KickLength())[0].first, kMaxDrop);
  EXPECT_TRUE(WaitIdle());
}

TEST_F(PulsePlaybackTest, AKickOnAHungServerEndsASecondAfterItsTime) {
  const std::vector<float> kick = Kick();
  QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 1)) << "the first kick, before the server hangs";
  ASSERT_TRUE(WaitIdle());

  server->Freeze();
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
  EXPECT_LT(clock.elapsed(), 1000) << "the window waited for a hung server";
  EXPECT_EQ(window->Playing(), PlaybackState::Playing);
  const bool ended = WaitIdle();
  const qint64 endedAfter = clock.elapsed();
  // A connection first made while it hangs gives up soon.
  Playback fresh;
  clock.restart();
  fresh.Play(kick);
  EXPECT_LT(clock.elapsed(), 1000) << "the window waited for a hung server";
  EXPECT_EQ(fresh.State(), PlaybackState::Idle);
  server->Thaw();
  ASSERT_TRUE(ended) << "a stalled kick plays for ever";
  EXPECT_GE(endedAfter, Ms(std::ptrdiff_t(kick.size())) + 900);

  // The connection outlives the hang.
  mark = monitor->Mark();
  QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 1)) << "nothing sounds after the hang";
  EXPECT_TRUE(WaitIdle());
}

// Every kick after the change, not only the next: each one's stream is made
// ready during the kick before it, so three kicks cover the stream that was
// waiting when the default changed and those made after.
TEST_F(PulsePlaybackTest, EveryKickAfterAChangeOfDefaultOutputPlaysOnTheNewOne) {
  Monitor other;
  ASSERT_TRUE(other.Start(SoundServer::kSinks[1]));
  const std::vector<float> kick = Kick();
  std::size_t otherMark = other.Mark();
  QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 1));
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(FindKick(other.Since(otherMark), kick, KickLength()).empty());

  ASSERT_TRUE(RunProgram("pactl", {"set-default-sink", SoundServer::kSinks[1]}));
  mark = monitor->Mark();
  otherMark = other.Mark();
  constexpr std::size_t kKicks = 3;
  for (std::size_t n = 1; n <= kKicks; ++n) {
    SCOPED_TRACE(n);
    QTest::mouseClick(window->Find<QPushButton>("Kick"), Qt::LeftButton);
    ASSERT_TRUE(WaitHeardOn(other, otherMark, kick, KickLength(), n))
        << "not heard on the new default";
    ASSERT_TRUE(WaitIdle());
  }
  RunFor(100);  // what parec still has to bring of the old default
  const auto heard = FindKick(other.Since(otherMark), kick, KickLength());
  EXPECT_EQ(heard.size(), kKicks);
  for (const Heard& h : heard) EXPECT_LE(h.first, kMaxDrop);
  EXPECT_TRUE(Find(kick, KickLength()).empty()) << "heard on the old default";
}

}  // namespace
}  // namespace thudly
