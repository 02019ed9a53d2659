// The kick's three ways out of the window, driven as a user drives them on
// Qt's offscreen platform: the save dialog, the clipboard, and presses on the
// waveform view that become drags, or clicks. The drop target is played by
// the test, through the window's runDrag hook.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/io/wav.h"
#include "qt/panel/std_text.h"
#include "qt/panel/value_label.h"
#include "qt/panel/waveform_view.h"
#include "qt/window/main_window.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

using test_util::ReadText;
using test_util::TempFolder;

// One step of a hand on the waveform view. Time stamps are in milliseconds.
enum class Do { Press, Move, Release, Hold, Escape, Deactivate };
struct Step {
  Do what;
  Qt::MouseButton button = Qt::NoButton;
  int x = 0, y = 0;
  quint64 ms = 0;
};

// What the drop target saw of one drag.
struct Dropped {
  QStringList formats;
  QString path;
  std::string file;  // the file's bytes as the drag began
  QImage image;
};

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window =
        std::make_unique<MainWindow>(MainWindow::Paths{folder.path(), folder / "Thudly.ini", {}});
    QObject::connect(window.get(), &MainWindow::errorOccurred,
                     [this](const QString& text) { errors << text; });
    window->runDrag = [this](QDrag& drag) {
      const QString path = drag.mimeData()->urls().value(0).toLocalFile();
      drops.push_back({drag.mimeData()->formats(), path, ReadText(path.toStdString()),
                       drag.pixmap().toImage()});
      return dropResult;
    };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // The WAV image of the kick on screen, without its tail padding.
  std::string Image() const {
    const std::vector<std::uint8_t> image = BuildWaveStream(ExportedSamples(window->Kick()));
    return {image.begin(), image.end()};
  }

  std::string Clipboard(const char* format) const {
    return QApplication::clipboard()->mimeData()->data(format).toStdString();
  }

  QTimer* HoldTimer() const { return window->findChild<QTimer*>("dragHoldTimer"); }

  void Play(const Step& s) {
    switch (s.what) {
      case Do::Press:
        held |= s.button;
        Mouse(QEvent::MouseButtonPress, s);
        break;
      case Do::Release:
        held &= ~s.button;
        Mouse(QEvent::MouseButtonRelease, s);
        break;
      case Do::Move: Mouse(QEvent::MouseMove, s); break;
      case Do::Hold:  // the time without input runs out, if it is being timed
        if (HoldTimer()->isActive()) {
          EXPECT_EQ(HoldTimer()->interval(), 500);
          QMetaObject::invokeMethod(HoldTimer(), "timeout");
        }
        break;
      case Do::Escape: QTest::keyClick(window.get(), Qt::Key_Escape); break;
      case Do::Deactivate: {
        QEvent e(QEvent::WindowDeactivate);
        QApplication::sendEvent(window.get(), &e);
        break;
      }
    }
  }

  void Mouse(QEvent::Type type, const Step& s) {
    WaveformView* view = window->Panel()->Waveform();
    const QPointF p(s.x, s.y);
    QMouseEvent e(type, p, view->mapToGlobal(p), s.button, held, Qt::NoModifier);
    e.setTimestamp(s.ms);
    QApplication::sendEvent(view, &e);
  }

  // A press held still until it becomes a drag; the drag takes the release.
  void DragOut() {
    Play({Do::Press, Qt::LeftButton, 100, 60, 1000});
    Play({Do::Hold});
    held = Qt::NoButton;
  }

  // Answers the real save dialog as a user: picks `filter` when given, then
  // types `name` and presses Return, or presses Escape when it is empty.
  // `seen` gets the dialog's set-up as it opened.
  void Answer(const QString& name, const QString& filter = {}) {
    window->runFileDialog = [this, name, filter](QFileDialog& d) {
      QTimer::singleShot(0, &d, [this, &d, name, filter] {
        auto* edit = d.findChild<QLineEdit*>("fileNameEdit");
        if (!edit) return d.reject();
        seen = {
            d.windowTitle(),
            d.directory().absolutePath(),
            d.nameFilters().join(";;"),
            d.selectedNameFilter(),
            d.defaultSuffix(),
            edit->text(),
            d.testOption(QFileDialog::DontConfirmOverwrite) ? "no confirmation" : "confirmation"};
        if (!filter.isEmpty()) d.selectNameFilter(filter);
        edit->selectAll();  // typed over the proposed name
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, name.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
      });
      return d.exec() == QDialog::Accepted;
    };
  }

  TempFolder folder;
  std::unique_ptr<MainWindow> window;
  QStringList errors;
  std::vector<Dropped> drops;
  Qt::DropAction dropResult = Qt::CopyAction;
  Qt::MouseButtons held;
  QStringList seen;
};

// The columns of `image` from x0 to x1 that hold yellow, and in how many rows.
int YellowRows(const QImage& image, int x0, int x1) {
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) {
    bool yellow = false;
    for (int x = x0; x <= x1; ++x) yellow = yellow || image.pixel(x, y) == kWaveTrace;
    rows += yellow;
  }
  return rows;
}

TEST_F(ExportTest, SavedCopiedAndDraggedKicksAreOneImage) {
  const std::string image = Image();
  // The Init kick: 6615 samples, 26504 bytes, none of the 1000 padding zeros.
  ASSERT_EQ(window->Kick().sampleBuffer.size(), 6615u + 1000u);
  ASSERT_EQ(image.size(), 44u + 4 * 6615u);

  Answer("kick");
  QTest::mouseClick(window->Find<QPushButton>("Save sample"), Qt::LeftButton);
  EXPECT_EQ(ReadText(folder / "Samples/kick.wav"), image);

  QTest::mouseClick(window->Find<QPushButton>("Copy sample"), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(),
            (QStringList{"audio/wav", "audio/x-wav"}));
  EXPECT_EQ(Clipboard("audio/wav"), image);
  EXPECT_EQ(Clipboard("audio/x-wav"), image);

  DragOut();
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].formats, QStringList{"text/uri-list"});
  EXPECT_EQ(drops[0].path, Q(folder / "DraggedKicks/DraggedKick_1.wav"));
  EXPECT_EQ(drops[0].file, image);  // whole before the drag began
  // The drag image: a yellow wave on teal that dies away to the right.
  const QImage& picture = drops[0].image;
  ASSERT_EQ(picture.size(), QSize(32, 12));
  EXPECT_EQ(picture.pixel(31, 0), qRgb(0, 128, 128));
  EXPECT_GE(YellowRows(picture, 0, 7), 8);
  EXPECT_LE(YellowRows(picture, 24, 31), 2);

  // Copying again replaces the clipboard's content.
  window->Panel()->Slider(Control::BodyTime)->setValue(100);
  QTest::mouseClick(window->Find<QPushButton>("Copy sample"), Qt::LeftButton);
  EXPECT_EQ(Image().size(), 44u + 4 * (6615u + 4410u));
  EXPECT_EQ(Clipboard("audio/wav"), Image());
  EXPECT_EQ(Clipboard("audio/x-wav"), Image());
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ExportTest, SaveDialogTypedNameCancelAndRememberedFilter) {
  Answer("kick");
  QTest::mouseClick(window->Find<QPushButton>("Save sample"), Qt::LeftButton);
  EXPECT_EQ(seen,
            (QStringList{"Save sample", Q(folder / "Samples"), "Wave files (*.wav);;All files (*)",
                         "Wave files (*.wav)", "wav", "Init.wav", "confirmation"}));
  EXPECT_EQ(folder.Names("Samples"), std::set<std::string>{"kick.wav"});

  // Cancelled: nothing is written, and the filter picked in it is forgotten.
  Answer("", "All files (*)");
  QTest::mouseClick(window->Find<QPushButton>("Save sample"), Qt::LeftButton);
  EXPECT_EQ(folder.Names("Samples"), std::set<std::string>{"kick.wav"});

  Answer("snare", "All files (*)");
  QTest::mouseClick(window->Find<QPushButton>("Save sample"), Qt::LeftButton);
  EXPECT_EQ(seen[3], "Wave files (*.wav)");
  EXPECT_EQ(ReadText(folder / "Samples/snare.wav"), Image());

  // Accepted with the other filter: the next dialog opens with it.
  Answer("");
  QTest::mouseClick(window->Find<QPushButton>("Save sample"), Qt::LeftButton);
  EXPECT_EQ(seen[3], "All files (*)");
  EXPECT_EQ(folder.Names("Samples"), (std::set<std::string>{"kick.wav", "snare.wav"}));
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ExportTest, PressesThatBecomeDragsAndPressesThatStayClicks) {
  using enum Do;
  constexpr auto L = Qt::LeftButton, R = Qt::RightButton, M = Qt::MiddleButton;
  const int d = QGuiApplication::styleHints()->startDragDistance();
  const int far = 100 + d + 1;  // just outside the drag rectangle
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::size_t drags;
    bool closeUp;  // a right click's release toggles the sweep close-up
  } cases[] = {
      {"quick click", {{Press, L, 100, 60, 1000}, {Release, L, 100, 60, 1080}}, 0, false},
      {"right click", {{Press, R, 100, 60, 1000}, {Release, R, 100, 60, 1150}}, 0, true},
      {"move out too early",
       {{Press, L, 100, 60, 1000}, {Move, {}, far, 60, 1199}, {Release, L, far, 60, 1300}},
       0,
       false},
      {"late move inside the rectangle",
       {{Press, L, 100, 60, 1000}, {Move, {}, 100 + d, 60 - d, 1300}, {Release, L, 100, 60, 1400}},
       0,
       false},
      {"move out late enough",
       {{Press, L, 100, 60, 1000}, {Move, {}, 100, 60 + d + 1, 1200}},
       1,
       false},
      {"right-button drag",
       {{Press, R, 100, 60, 1000}, {Move, {}, 100 - d - 1, 60, 1500}},
       1,
       false},
      {"held still", {{Press, L, 100, 60, 1000}, {Hold}}, 1, false},
      {"held after a small move",
       {{Press, L, 100, 60, 1000}, {Move, {}, 101, 61, 1100}, {Hold}},
       1,
       false},
      {"Escape",
       {{Press, L, 100, 60, 1000}, {Escape}, {Hold}, {Move, {}, far, 60, 1300}, {Release, L}},
       0,
       false},
      {"another button",
       {{Press, L, 100, 60, 1000}, {Press, R, 100, 60, 1100}, {Hold}, {Release, R}, {Release, L}},
       0,
       true},
      {"lost capture",
       {{Press, L, 100, 60, 1000}, {Deactivate}, {Hold}, {Move, {}, far, 60, 1300}, {Release, L}},
       0,
       false},
      {"middle button",
       {{Press, M, 100, 60, 1000}, {Hold}, {Move, {}, far, 60, 1300}, {Release, M}},
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drops.clear();
    held = Qt::NoButton;
    if (window->Panel()->SweepView())
      QTest::mouseClick(window->Panel()->Waveform(), Qt::RightButton);
    for (const Step& s : c.steps) Play(s);
    EXPECT_EQ(drops.size(), c.drags);
    EXPECT_EQ(window->Panel()->SweepView(), c.closeUp);
    EXPECT_FALSE(HoldTimer()->isActive());  // every press is decided
  }
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ExportTest, OnlyADropCompletedAsACopyKeepsTheFile) {
  struct Case {
    Qt::DropAction result;
    bool kept;
  } cases[] = {
      {Qt::CopyAction, true},  {Qt::IgnoreAction, false},  // cancelled, or released over no target
      {Qt::MoveAction, false}, {Qt::LinkAction, false},   {Qt::TargetMoveAction, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    dropResult = c.result;
    DragOut();
    ASSERT_FALSE(drops.empty());
    EXPECT_EQ(std::filesystem::exists(drops.back().path.toStdString()), c.kept);
  }
  // A freed number is used again while nothing above it is kept.
  EXPECT_EQ(drops.back().path, Q(folder / "DraggedKicks/DraggedKick_2.wav"));
  EXPECT_EQ(folder.Names("DraggedKicks"), std::set<std::string>{"DraggedKick_1.wav"});
}

TEST_F(ExportTest, FailuresAreReportedAndTheWindowGoesOn) {
  window->runFileDialog = [this](QFileDialog& d) {
    d.selectFile(Q(folder / "gone/kick.wav"));
    return true;
  };
  window->SaveSample();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(Q(folder / "gone/kick.wav"))) << errors[0].toStdString();

  // No folder for the dragged file: no drag starts.
  std::filesystem::remove_all(folder / "DraggedKicks");
  DragOut();
  EXPECT_TRUE(drops.empty());
  ASSERT_EQ(errors.size(), 2);
  EXPECT_TRUE(errors[1].contains(Q(folder / "DraggedKicks/DraggedKick_1.wav")))
      << errors[1].toStdString();

  std::filesystem::create_directory(folder / "DraggedKicks");
  DragOut();
  EXPECT_EQ(drops.size(), 1u);
  EXPECT_EQ(errors.size(), 2);
}

// Opens and drains the given pipes if the test is still blocked in a write
// after 10 s, so that a write that blocks fails the test instead of hanging it.
class PipeWatchdog {
 public:
  explicit PipeWatchdog(std::vector<std::string> pipes)
      : thread_([this, pipes = std::move(pipes)] {
          std::unique_lock lock(mutex_);
          if (done_.wait_for(lock, std::chrono::seconds(10), [this] { return finished_; })) return;
          fired_ = true;
          for (const std::string& p : pipes) {
            const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
            char buffer[65536];
            for (int i = 0; i < 100 && fd >= 0; ++i) {
              while (::read(fd, buffer, sizeof buffer) > 0) {
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (fd >= 0) ::close(fd);
          }
        }) {}
  ~PipeWatchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    thread_.join();
  }
  bool Fired() const { return fired_; }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::atomic<bool> fired_ = false;
  std::thread thread_;
};

TEST_F(ExportTest, NoWriteBlocksOnAPipe) {
  const std::string sample = folder / "Samples/pipe.wav", preset = folder / "Presets/pipe.tdy",
                    settings = folder / "Thudly.ini";
  for (const std::string& p : {sample, preset, settings}) ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
  {
    PipeWatchdog watchdog({sample, preset, settings});
    for (const auto& [path, button] :
         {std::pair{sample, &MainWindow::SaveSample}, std::pair{preset, &MainWindow::SavePreset}}) {
      window->runFileDialog = [path](QFileDialog& d) {
        d.selectFile(Q(path));
        return true;
      };
      (window.get()->*button)();
    }
    window->close();  // the settings
    EXPECT_FALSE(watchdog.Fired()) << "a write waited for a reader";
  }
  ASSERT_EQ(errors.size(), 3);
  for (int i = 0; i < 3; ++i) {
    const std::string path = std::array{sample, preset, settings}[std::size_t(i)];
    EXPECT_TRUE(errors[i].contains(Q(path + ": not a regular file"))) << errors[i].toStdString();
  }
}

// The export choice: the sample saved at 48000 Hz as 24-bit PCM is the kick
// rendered at that rate, as sox reads it; the choice is remembered; a kick
// that clips says so in the status bar.
TEST_F(ExportTest, SavedAtTheChosenRateAndFormat) {
  // A resonant low-pass rings beyond full scale: the kick clips in PCM.
  window->Panel()->FilterSwitch()->setChecked(true);
  window->Panel()->Slider(Control::Cutoff)->setValue(20);
  window->Panel()->Slider(Control::Resonance)->setValue(100);
  window->Find<QComboBox>("exportRate")
      ->setCurrentIndex(window->Find<QComboBox>("exportRate")->findData(48000));
  window->Find<QComboBox>("exportFormat")
      ->setCurrentIndex(
          window->Find<QComboBox>("exportFormat")->findData(int(SampleFormat::Pcm24)));
  Answer("kick48");
  QTest::mouseClick(window->Find<QPushButton>("Save sample"), Qt::LeftButton);
  const std::string path = folder / "Samples/kick48.wav";
  EXPECT_EQ(test_util::Output("soxi -r " + test_util::Quoted(path)), "48000\n");
  EXPECT_EQ(test_util::Output("soxi -b " + test_util::Quoted(path)), "24\n");
  EXPECT_EQ(test_util::Output("soxi -s " + test_util::Quoted(path)), "7200\n");
  const KickRender at48 = RenderState(window->Session().State(), 48000);
  const WaveImage image = BuildWaveImage(ExportedSamples(at48), {48000, SampleFormat::Pcm24});
  EXPECT_EQ(ReadText(path), std::string(image.bytes.begin(), image.bytes.end()));
  ASSERT_GT(image.clipped, 0u);
  const QLabel* note = window->StatusPanel(2);  // its tooltip has the whole text when shortened
  EXPECT_EQ(note->toolTip().isEmpty() ? note->text() : note->toolTip(),
            QString("%1 samples clipped").arg(image.clipped));

  window->close();
  window =
      std::make_unique<MainWindow>(MainWindow::Paths{folder.path(), folder / "Thudly.ini", {}});
  EXPECT_EQ(window->Find<QComboBox>("exportRate")->currentData().toInt(), 48000);
  EXPECT_EQ(window->Find<QComboBox>("exportFormat")->currentData().toInt(),
            int(SampleFormat::Pcm24));
}

}  // namespace
}  // namespace thudly
