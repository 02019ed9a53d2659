// Playback without a sound server: the state machine against a stand-in
// device that forces the orderings a real server never shows, and the
// window's buttons on a machine with no server at all.
#include "qt/window/playback.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "qt/panel/value_label.h"
#include "qt/window/main_window.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

// What the stand-in device saw. A test ends any playback whenever it likes.
struct DeviceLog {
  int opened = 0;
  int starts = 0;
  bool startsFail = false;
  std::span<const float> held;              // the samples of the playback in progress
  bool sounded = false;                     // its last sample has sounded by the device's clock
  std::vector<std::function<void()>> ends;  // the end of start n is ends[n - 1]
};

class FakeOut final : public AudioOut {
 public:
  explicit FakeOut(DeviceLog& log) : log_(log) {}
  bool Start(std::span<const float> samples, std::function<void()> ended) override {
    EXPECT_TRUE(log_.held.empty()) << "the device was handed a buffer it still holds";
    ++log_.starts;
    log_.ends.push_back(std::move(ended));
    if (log_.startsFail) return false;
    log_.held = samples;
    log_.sounded = false;
    return true;
  }
  void Stop() override { log_.held = {}; }
  bool Over() const override { return log_.held.empty() || log_.sounded; }

 private:
  DeviceLog& log_;
};

class PlaybackTest : public ::testing::Test {
 protected:
  PlaybackTest() { Reset(); }

  void Reset() {
    playback.reset();
    log = {};
    playback = std::make_unique<Playback>([this] {
      ++log.opened;
      return std::make_unique<FakeOut>(log);
    });
  }

  // The device reports the end of start n, as a device does: the playback
  // in progress is over, a stopped one is long gone.
  void End(int n) {
    if (n == log.starts) log.held = {};
    log.ends[std::size_t(n - 1)]();
  }

  DeviceLog log;
  std::vector<float> sampleBuffer = std::vector<float>(1100, 0.25f);
  std::unique_ptr<Playback> playback;
};

// Sound: the device's clock passes the end of the playback in progress, its
// end not reported yet (a busy machine holds the report back).
enum class Op { Play, PlayFails, Stop, Sound, End };
struct Step {
  Op op;
  int playback;         // for End: which start ends
  PlaybackState state;  // after the step
};
constexpr PlaybackState kPlaying = PlaybackState::Playing, kIdle = PlaybackState::Idle;

struct OrderCase {
  const char* name;
  std::vector<Step> steps;
};

TEST_F(PlaybackTest, EveryOrderingKeepsStateAndDeviceInStep) {
  const OrderCase cases[] = {
      {"a kick plays to its end", {{Op::Play, 0, kPlaying}, {Op::End, 1, kIdle}}},
      {"Kick again restarts; the cut kick's late end is ignored",
       {{Op::Play, 0, kPlaying},
        {Op::Play, 0, kPlaying},
        {Op::End, 1, kPlaying},
        {Op::End, 2, kIdle}}},
      {"a stopped kick's late end does not end the next",
       {{Op::Play, 0, kPlaying},
        {Op::Stop, 0, kIdle},
        {Op::Play, 0, kPlaying},
        {Op::End, 1, kPlaying},
        {Op::End, 2, kIdle}}},
      {"a failed start leaves playback idle and the next tick tries again",
       {{Op::PlayFails, 0, kIdle},
        {Op::PlayFails, 0, kIdle},
        {Op::Play, 0, kPlaying},
        {Op::End, 3, kIdle}}},
      {"a failed restart is idle; the cut kick's end changes nothing",
       {{Op::Play, 0, kPlaying},
        {Op::PlayFails, 0, kIdle},
        {Op::End, 1, kIdle},
        {Op::Play, 0, kPlaying},
        {Op::End, 1, kPlaying},
        {Op::End, 3, kIdle}}},
      {"Stop before anything played opens nothing", {{Op::Stop, 0, kIdle}}},
      {"a kick is over once it has sounded, before its end is reported",
       {{Op::Play, 0, kPlaying}, {Op::Sound, 0, kIdle}, {Op::End, 1, kIdle}}},
      {"a loop's tick plays before the report; that late report ends nothing",
       {{Op::Play, 0, kPlaying},
        {Op::Sound, 0, kIdle},
        {Op::Play, 0, kPlaying},
        {Op::End, 1, kPlaying},
        {Op::Sound, 0, kIdle},
        {Op::Play, 0, kPlaying},
        {Op::End, 2, kPlaying},
        {Op::End, 3, kIdle}}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    int plays = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(i);
      log.startsFail = s.op == Op::PlayFails;
      switch (s.op) {
        case Op::Play:
        case Op::PlayFails:
          playback->Play(sampleBuffer);
          ++plays;
          break;
        case Op::Stop: playback->Stop(); break;
        case Op::Sound: log.sounded = true; break;
        case Op::End: End(s.playback); break;
      }
      EXPECT_EQ(playback->State(), s.state);
      // The device sounds a kick exactly while playback says so.
      EXPECT_EQ(!log.held.empty() && !log.sounded, playback->State() == PlaybackState::Playing);
    }
    EXPECT_EQ(log.starts, plays);
    EXPECT_EQ(log.opened, plays > 0 ? 1 : 0) << "the device is made once and kept";
  }
}

TEST_F(PlaybackTest, TheDeviceReadsTheWholeBufferWhereItLies) {
  playback->Play(sampleBuffer);
  EXPECT_EQ(log.held.data(), sampleBuffer.data()) << "the kick was copied";
  EXPECT_EQ(log.held.size(), sampleBuffer.size());
}

// --- The window with no sound server ---------------------------------------

class NoServerTest : public ::testing::Test {
 protected:
  // Whatever this machine has, playback finds no server: each connection
  // reads the address afresh.
  static void SetUpTestSuite() { setenv("PULSE_SERVER", "unix:/nonexistent/thudly-no-server", 1); }

  void SetUp() override {
    window =
        std::make_unique<MainWindow>(MainWindow::Paths{folder.path(), folder / "Thudly.ini", {}});
    QObject::connect(window.get(), &MainWindow::errorOccurred,
                     [this](const QString& text) { errors << text; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Clicks `button` and returns how long the click took.
  qint64 Click(QPushButton* button) {
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    return clock.elapsed();
  }

  void ExpectLoop(bool on) {
    EXPECT_EQ(window->TimerEnabled(), on);
    EXPECT_EQ(window->Find<QPushButton>("Loop")->isEnabled(), !on);
    EXPECT_EQ(window->Find<QPushButton>("Stop")->isEnabled(), on);
    EXPECT_TRUE(window->Find<QPushButton>("Kick")->isEnabled());
  }

  test_util::TempFolder folder;
  std::unique_ptr<MainWindow> window;
  QStringList errors;
};

TEST_F(NoServerTest, KickShowsNothingAndLoopStillSwitches) {
  const auto windows = QApplication::topLevelWidgets().size();
  ExpectLoop(false);
  EXPECT_LT(Click(window->Find<QPushButton>("Kick")), 2000);
  EXPECT_EQ(window->Playing(), PlaybackState::Idle);

  EXPECT_LT(Click(window->Find<QPushButton>("Loop")), 2000);
  ExpectLoop(true);
  window->TempoSlider()->setValue(200);  // 300 ms: a few ticks, each trying again
  EXPECT_EQ(window->TimerInterval(), 300);
  QTest::qWait(800);
  EXPECT_EQ(window->Playing(), PlaybackState::Idle);
  ExpectLoop(true);

  // A render leaves the loop as it is.
  const int renders = window->Document().RenderCount();
  window->Panel()->Slider(Control::Volume)->setValue(-60);
  EXPECT_EQ(window->Document().RenderCount(), renders + 1);
  ExpectLoop(true);

  EXPECT_LT(Click(window->Find<QPushButton>("Stop")), 2000);
  ExpectLoop(false);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows) << "a message was shown";
}

}  // namespace
}  // namespace thudly
