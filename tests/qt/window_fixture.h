// A main window in a fresh data folder, shown and active on Qt's offscreen
// platform, with its errors collected.
#pragma once

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QStringList>
#include <QTest>
#include <memory>

#include "qt/window/main_window.h"
#include "tests/file_test_util.h"

namespace thudly {

// What a file dialog was set up with: its title, folder, filters, default
// suffix and the name it proposes.
inline QStringList DialogSetup(const QFileDialog& d) {
  return {d.windowTitle(), d.directory().absolutePath(), d.nameFilters().join(";;"),
          d.defaultSuffix(), QFileInfo(d.selectedFiles().value(0)).fileName()};
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  // A new window on the same data folder, as the next start of the program.
  void Open() {
    window.reset();
    window = Another();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // A window on the data folder, shown, beside any other.
  std::unique_ptr<MainWindow> Another() {
    const std::string data = dataFolder.empty() ? folder.path() : dataFolder;
    auto w =
        std::make_unique<MainWindow>(MainWindow::Paths{data, data + "/Thudly.ini", factoryFolder});
    QObject::connect(w.get(), &MainWindow::errorOccurred,
                     [this](const QString& text) { errors << text; });
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }

  QSlider* S(Control c) const { return window->Panel()->Slider(c); }
  // The third status panel's text, whole: its tooltip when shortened.
  QString Status() const {
    const QLabel* panel = window->StatusPanel(2);
    return panel->toolTip().isEmpty() ? panel->text() : panel->toolTip();
  }

  test_util::TempFolder folder;
  std::string factoryFolder;  // none unless a test sets it before Open()
  std::string dataFolder;     // the folder itself unless a test sets it before Open()
  std::unique_ptr<MainWindow> window;
  QStringList errors;
};

}  // namespace thudly
