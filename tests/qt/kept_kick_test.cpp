// The kick kept between runs, where it cannot be written and with several
// windows at once, on Qt's offscreen platform: the window says so and asks
// at a close, and every window's kick comes back at the next start.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <cstring>
#include <filesystem>

#include "core/io/preset.h"
#include "core/io/settings.h"
#include "tests/file_test_util.h"
#include "tests/qt/window_fixture.h"

namespace thudly {
namespace {

// Answers the message boxes as they come, in order, by a button's caption,
// or "close again" for a second close request from the window manager (the
// dialogs closed, then the window); a box past the answers is cancelled.
// Keeps what each box said.
class Answers {
 public:
  explicit Answers(QStringList answers) : left_(std::move(answers)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }
  QStringList asked;

 private:
  void Answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    asked << box->text() + "\n" + box->informativeText();
    const QString answer = left_.isEmpty() ? "Cancel" : left_.takeFirst();
    if (answer == "close again") {
      box->reject();
      box->parentWidget()->close();
      return;
    }
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == answer) return button->click();
    }
    ADD_FAILURE() << "no button " << answer.toStdString();
    box->reject();
  }

  QStringList left_;
  QTimer timer_;
};

class KeptKickTest : public WindowTest {
 protected:
  // A data folder below a file: no folder can be made there.
  void NoHomeFolder() {
    test_util::WriteText(folder / "home", "a file, not a folder");
    dataFolder = folder / "home/Thudly";
    Open();
  }
  QString File() const { return QString::fromStdString(dataFolder + "/LastKick.tdy"); }
  static QString Reason(int errnum) { return std::strerror(errnum); }
};

// Without a home folder to write into, or on a full disk (a small file
// system filled up, when the test runs inside a mount namespace of its own:
// tests/qt/full_disk_test.sh), the status says so once, with the file and
// the reason, and a close asks; Cancel keeps the window, "Close anyway"
// closes it, and so does a second close request while it asks.
TEST_F(KeptKickTest, WhenTheKickCannotBeKeptTheStatusSaysSoAndACloseAsks) {
  const char* fullDisk = std::getenv("THUDLY_FULL_DISK");
  struct Case {
    const char* name;
    std::function<void()> open;
    int errnum;
  } cases[] = {{"no home folder to write into", [this] { NoHomeFolder(); }, ENOTDIR},
               {"a full disk",
                [this, fullDisk] {
                  dataFolder = fullDisk;
                  Open();
                },
                ENOSPC}};
  for (const Case& c : cases) {
    if (c.errnum == ENOSPC && !fullDisk) continue;
    SCOPED_TRACE(c.name);
    c.open();
    const QString failure = File() + ": " + Reason(c.errnum);
    // The kick is kept a second after a change.
    S(Control::Volume)->setValue(-30);
    EXPECT_TRUE(QTest::qWaitFor([this] { return Status() != "Help: see README"; }, 3000));
    EXPECT_EQ(Status(), "Your kick could not be kept for the next start: " + failure);
    EXPECT_EQ(window->StatusPanel(2)->text(), "Kick not kept");
    S(Control::Volume)->setValue(-40);
    QTest::qWait(1200);
    EXPECT_EQ(Status(), "Help: see README");  // once, not at every try

    {
      Answers answers({"Cancel"});
      EXPECT_FALSE(window->close());
      EXPECT_TRUE(window->isVisible());
      ASSERT_EQ(answers.asked.size(), 1);
      EXPECT_EQ(answers.asked[0],
                "Save the kick before closing?\nThudly could not keep it for the "
                "next start:\n" +
                    failure + "\n\nIf you close anyway, the kick is lost.");
    }
    {
      Answers answers({"Close anyway"});
      EXPECT_TRUE(window->close());
      EXPECT_FALSE(window->isVisible());
      EXPECT_EQ(answers.asked.size(), 1);
    }
    Open();
    S(Control::Volume)->setValue(-50);
    Answers answers({"close again"});
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(answers.asked.size(), 1);
    // The settings cannot be written either, and say so in a box of their own.
    for (const QString& error : errors)
      EXPECT_TRUE(error.startsWith("The settings could not be saved.")) << error.toStdString();
    errors.clear();
  }
}

// "Save preset..." writes the kick elsewhere and closes; a save that fails
// says why and asks again.
TEST_F(KeptKickTest, SavePresetFromTheQuestionSavesTheKickAndCloses) {
  NoHomeFolder();
  S(Control::Volume)->setValue(-30);
  QStringList paths = {QString::fromStdString(folder / "missing/kick.tdy"),
                       QString::fromStdString(folder / "kick.tdy")};
  window->runFileDialog = [&paths](QFileDialog& d) {
    d.selectFile(paths.takeFirst());
    return true;
  };
  Answers answers({"Save preset...", "Save preset..."});
  EXPECT_TRUE(window->close());
  EXPECT_EQ(answers.asked.size(), 2);
  ASSERT_FALSE(errors.isEmpty());
  EXPECT_TRUE(errors[0].startsWith("The preset could not be saved.\n") &&
              errors[0].contains("/missing/kick.tdy: " + Reason(ENOENT)))
      << errors[0].toStdString();
  EXPECT_EQ(ReadPresetFile(folder / "kick.tdy").controls[Control::Volume], -30);
}

// A close with the kick kept asks nothing: also once the folder that could
// not be written has come back.
TEST_F(KeptKickTest, AKeptKickClosesWithoutAQuestion) {
  NoHomeFolder();
  S(Control::Volume)->setValue(-30);
  {
    Answers answers({"Cancel"});
    EXPECT_FALSE(window->close());
    EXPECT_EQ(answers.asked.size(), 1);
  }
  std::filesystem::remove(folder / "home");
  std::filesystem::create_directories(dataFolder);
  S(Control::Volume)->setValue(-40);
  Answers answers({});
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(answers.asked.isEmpty());
  EXPECT_EQ(ReadKeptKick(dataFolder + "/LastKick.tdy")->kick.controls[Control::Volume], -40);
}

// Two windows at once each keep their own kick; the next start brings back
// the one kept last with one Ctrl+Z and the other with one more. A window
// started beside it takes neither, and once the new kick is kept the older
// ones are steps of its history only.
TEST_F(KeptKickTest, TwoWindowsAtOnceLoseNoKick) {
  std::unique_ptr<MainWindow> second = Another();
  S(Control::Volume)->setValue(-30);
  second->Panel()->Slider(Control::Decay)->setValue(77);
  EXPECT_TRUE(window->close());
  QTest::qWait(50);  // the files' times apart
  EXPECT_TRUE(second->close());
  EXPECT_TRUE(std::filesystem::exists(folder / "LastKick.tdy"));
  EXPECT_TRUE(std::filesystem::exists(folder / "LastKick-2.tdy"));
  second.reset();

  Open();
  EXPECT_EQ(window->Session().State(), InitKick());
  EXPECT_EQ(Status(), "Ctrl+Z brings back your last kick");
  const std::unique_ptr<MainWindow> beside = Another();
  EXPECT_EQ(beside->Document().History()->count(), 0);
  window->activateWindow();  // for the keys
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(S(Control::Decay)->value(), 77);
  EXPECT_EQ(S(Control::Volume)->value(), 0);
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(S(Control::Decay)->value(), RowOf(Control::Decay).init);
  EXPECT_EQ(S(Control::Volume)->value(), -30);
  EXPECT_FALSE(window->Document().History()->canUndo());

  window->Document().History()->redo();
  S(Control::Distortion)->setValue(40);
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(beside->close());
  EXPECT_FALSE(std::filesystem::exists(folder / "LastKick-2.tdy"));
  Open();
  EXPECT_EQ(window->Document().History()->count(), 1);
  window->Document().History()->undo();
  EXPECT_EQ(S(Control::Distortion)->value(), 40);
  EXPECT_EQ(S(Control::Decay)->value(), 77);
  EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
}  // namespace thudly
