// Playback through a real PulseAudio server: the window's buttons play to a
// null sink whose monitor parec records, and the recording is matched
// sample for sample against the rendered kick. Run by tests/pulse_server.sh,
// which starts the server and names the sink in THUDLY_TEST_SINK.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "tests/file_test_util.h"
#include "ui/main_window.h"
#include "ui/value_label.h"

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

// The sink's monitor as parec delivers it: every sample since the start,
// and when each piece arrived.
class Monitor {
 public:
  bool Start(const QString& sink) {
    clock_.start();
    QObject::connect(&parec_, &QProcess::readyReadStandardOutput, [this] { Take(); });
    parec_.start("parec", {"-d", sink + ".monitor", "--format=float32le", "--rate=44100",
                           "--channels=1", "--raw", "--latency-msec=5"});
    // parec delivers nothing for its first second or so.
    return parec_.waitForStarted() && RunUntil([this] { return !samples_.empty(); }, 10000);
  }
  void Stop() {
    parec_.kill();
    parec_.waitForFinished();
  }

  std::size_t Size() const { return samples_.size(); }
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

class PulsePlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* sink = std::getenv("THUDLY_TEST_SINK");
    if (!sink) return;
    monitor = std::make_unique<Monitor>();
    if (!monitor->Start(sink)) monitor.reset();
  }
  static void TearDownTestSuite() {
    if (monitor) monitor->Stop();
    monitor.reset();
  }

  void SetUp() override {
    if (!std::getenv("THUDLY_TEST_SINK"))
      GTEST_SKIP() << "needs a test server: run through tests/pulse_server.sh";
    ASSERT_NE(monitor, nullptr) << "parec recorded nothing from the test sink";
    window = std::make_unique<TfrmMain>(TfrmMain::Paths{folder.path(), folder / "Thudly.ini"});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    mark = monitor->Size();
  }

  // The kick now in the window, and its length without the tail padding.
  std::vector<float> Kick() const { return window->Kick().SampleBuffer; }
  int KickLength() const { return window->Kick().KickLength; }

  std::vector<Heard> Find(std::span<const float> kick, int kickLength) const {
    return FindKick(monitor->Since(mark), kick, kickLength);
  }
  // Waits until `kick` has been heard `count` times, the last one whole.
  bool WaitHeard(std::span<const float> kick, int kickLength, std::size_t count) {
    return RunUntil(
        [&] {
          const auto heard = Find(kick, kickLength);
          return heard.size() >= count && heard[count - 1].end == kickLength;
        },
        3000);
  }
  // Waits until `kick` has started to sound `count` times.
  bool WaitStarted(std::span<const float> kick, int kickLength, std::size_t count) {
    return RunUntil([&] { return Find(kick, kickLength).size() >= count; }, 3000);
  }

  void SetKick(int sweepMs, int bodyMs) {
    window->Slider(Control::Sweep)->setValue(sweepMs);
    window->Slider(Control::End)->setValue(bodyMs);
  }

  // Time between the starts of successive kicks.
  static std::vector<double> Spacing(const std::vector<Heard>& heard) {
    std::vector<double> ms;
    for (std::size_t i = 1; i < heard.size(); ++i)
      ms.push_back(Ms(std::ptrdiff_t(heard[i].start) - std::ptrdiff_t(heard[i - 1].start)));
    return ms;
  }

  static constexpr int kMaxDrop = 5 * 44;  // the server drops 1 to 2 ms; 5 at most

  static inline std::unique_ptr<Monitor> monitor;
  testing::TempFolder folder;
  std::unique_ptr<TfrmMain> window;
  std::size_t mark = 0;
};

TEST_F(PulsePlaybackTest, KickSoundsTheRenderedSamples) {
  const std::vector<float> kick = Kick();
  for (int press = 0; press < 5; ++press) {
    SCOPED_TRACE(press);
    mark = monitor->Size();
    const qint64 clicked = monitor->Now();
    QTest::mouseClick(window->btnKick, Qt::LeftButton);
    EXPECT_EQ(window->PlayingBuffer(), 0);
    // The kick ends when its sound has ended, tail padding and all, not when
    // its last byte leaves for the server (with Qt's default buffer about
    // 100 ms before it sounds): by then parec has brought nearly all of it.
    ASSERT_TRUE(RunUntil([&] { return window->PlayingBuffer() == -1; }, 3000));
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

TEST_F(PulsePlaybackTest, KickAgainStartsTheKickAfresh) {
  SetKick(150, 150);
  const std::vector<float> kick = Kick();
  QTest::mouseClick(window->btnKick, Qt::LeftButton);
  ASSERT_TRUE(WaitStarted(kick, KickLength(), 1));
  RunFor(60);
  QTest::mouseClick(window->btnKick, Qt::LeftButton);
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
  QTest::mouseClick(window->btnLoop, Qt::LeftButton);
  ASSERT_TRUE(WaitStarted(kick, KickLength(), 4));
  RunFor(40);
  QTest::mouseClick(window->btnStop, Qt::LeftButton);
  EXPECT_FALSE(window->TimerEnabled());
  EXPECT_TRUE(window->btnLoop->isEnabled());
  EXPECT_FALSE(window->btnStop->isEnabled());
  RunFor(1000);  // two beats more: nothing may sound

  const auto heard = Find(kick, KickLength());
  ASSERT_EQ(heard.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(heard[i].end, KickLength()) << i;
  EXPECT_LT(heard[3].end, KickLength()) << "\"Stop\" cuts the kick";
  for (double ms : Spacing(heard)) EXPECT_NEAR(ms, 428, 40);
  std::printf("Loop to its first sample at the sink's monitor: %lld ms\n",
              monitor->ArrivalOf(mark + heard[0].start + std::size_t(heard[0].first)) - clicked);
}

TEST_F(PulsePlaybackTest, ASoundChangeCutsTheKickAndTheNextTickPlaysTheNewOne) {
  SetKick(150, 150);
  const std::vector<float> before = Kick();
  const int length = KickLength();
  QTest::mouseClick(window->btnLoop, Qt::LeftButton);
  ASSERT_TRUE(WaitStarted(before, length, 1));
  RunFor(40);
  window->Slider(Control::Volume)->setValue(-60);
  EXPECT_TRUE(window->TimerEnabled());
  EXPECT_TRUE(window->btnStop->isEnabled());
  const std::vector<float> after = Kick();
  ASSERT_NE(after, before);
  ASSERT_TRUE(WaitHeard(after, length, 1));
  QTest::mouseClick(window->btnStop, Qt::LeftButton);

  const auto old = Find(before, length);
  const auto changed = Find(after, length);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_LT(old[0].end, length) << "the change cuts the kick at once";
  ASSERT_GE(changed.size(), 1u);
  EXPECT_NEAR(Ms(std::ptrdiff_t(changed[0].start) - std::ptrdiff_t(old[0].start)), 428, 40)
      << "the next tick plays the new kick";
}

TEST_F(PulsePlaybackTest, AKickLongerThanTheBeatSkipsTicks) {
  window->Slider(Control::BPM)->setValue(200);
  ASSERT_EQ(window->TimerInterval(), 300);
  SetKick(150, 230);  // 380 ms and its padding: longer than a beat, shorter than two
  const std::vector<float> kick = Kick();
  QTest::mouseClick(window->btnLoop, Qt::LeftButton);
  ASSERT_TRUE(WaitHeard(kick, KickLength(), 3));
  QTest::mouseClick(window->btnStop, Qt::LeftButton);

  const auto heard = Find(kick, KickLength());
  ASSERT_GE(heard.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(heard[i].end, KickLength()) << i;
  for (double ms : Spacing(heard)) EXPECT_NEAR(ms, 600, 50);
}

}  // namespace
}  // namespace thudly
