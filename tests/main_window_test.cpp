// The main window driven as a user drives it: real sliders, buttons, wheel
// events and file dialogs, on Qt's offscreen platform.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <cstring>
#include <filesystem>

#include "output/atomic_file.h"
#include "presets/ini.h"
#include "presets/preset.h"
#include "tests/file_test_util.h"
#include "ui/up_down.h"
#include "ui/value_label.h"
#include "ui/waveform_view.h"

namespace thudly {
namespace {

using testing::TempFolder;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  void Open() {
    window.reset();
    window = std::make_unique<TfrmMain>(TfrmMain::Paths{folder.path(), folder / "Thudly.ini"});
    window->reportError = [this](const QString& text) { errors << text; };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
  }

  // Answers the next file dialog with `path`, or cancels it when empty.
  void AnswerDialog(const QString& path) {
    window->runFileDialog = [path, this](QFileDialog& d) {
      lastDialog = {d.windowTitle(), d.directory().absolutePath(), d.nameFilters().join(";;"),
                    d.defaultSuffix(), QFileInfo(d.selectedFiles().value(0)).fileName()};
      if (path.isEmpty()) return false;
      d.selectFile(path);
      return true;
    };
  }

  QSlider* S(Control c) { return window->Slider(c); }

  TempFolder folder;
  std::unique_ptr<TfrmMain> window;
  QStringList errors;
  QStringList lastDialog;
};

TEST_F(MainWindowTest, StartsWithTheInitKick) {
  EXPECT_EQ(window->windowTitle(), "Thudly - v0.0.3 (alpha)");
  EXPECT_EQ(window->size(), QSize(561, 559));
  EXPECT_EQ(window->StatusPanels[1]->text(), "Preset: Init");
  EXPECT_TRUE(window->StatusPanels[0]->text().startsWith("v0.0.3 (alpha) "));
  EXPECT_TRUE(window->rbSweepA->isChecked());
  EXPECT_FALSE(window->btnStop->isEnabled());
  const std::pair<Control, const char*> labels[] = {
      {Control::fStart, "2000 Hz"}, {Control::fEnd, "65.41 Hz"}, {Control::Sweep, "150 ms"},
      {Control::End, "0 ms"},       {Control::VSweep, "5.00"},   {Control::Decay, "30% = 45 ms"},
      {Control::Volume, "0.0 dB"},  {Control::Dist, "0.00"},     {Control::DistHardness, "0.01"},
      {Control::Cut, "22.00 kHz"},  {Control::Res, "0.00"},      {Control::BPM, "140"},
  };
  for (auto [c, text] : labels) EXPECT_EQ(window->LabelText(c), text) << SpecOf(c).name;
  EXPECT_EQ(window->lbNote->text(), "C3");
  EXPECT_EQ(window->lbDuration->text(), "150 ms");
  EXPECT_EQ(window->lbNumSamples->text(), "6615");
  EXPECT_EQ(window->lbNotelength->text(), "1.40 Steps");
  EXPECT_EQ(window->TimerInterval(), 428);
  // The kick on screen is the Init preset's, as the command line renders it.
  Envelope envelope;
  envelope.ResetEnvelope(385, 197);
  FilterState filter;
  KickRender kick;
  RenderPreset(InitPreset(), envelope, filter, kick);
  EXPECT_EQ(window->Kick().SampleBuffer, kick.SampleBuffer);
}

TEST_F(MainWindowTest, SliderMovesSetFieldsAndLabels) {
  struct Case {
    Control c;
    int position;
    const char* label;
    const char* note;  // lbNote after a body-frequency move
  } cases[] = {
      {Control::Volume, -420, "-42.0 dB", nullptr},
      {Control::Volume, -421, "-inf", nullptr},
      {Control::Volume, 0, "0.0 dB", nullptr},
      {Control::Cut, 45, "990 Hz", nullptr},
      {Control::Cut, 46, "1.01 kHz", nullptr},
      {Control::Cut, 1000, "22.00 kHz", nullptr},
      {Control::fEnd, 2312, "23.12 Hz", "F#1"},
      {Control::fEnd, 2313, "23.13 Hz", ""},
      {Control::fEnd, 6541, "65.41 Hz", "C3"},
      {Control::BPM, 200, "200", nullptr},
      {Control::BPM, 10, "10", nullptr},
      {Control::BPM, 140, "140", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(SpecOf(k.c).name) + " " + std::to_string(k.position));
    S(k.c)->setValue(k.position);
    EXPECT_EQ(window->LabelText(k.c), k.label);
    if (k.note) {
      EXPECT_EQ(window->lbNote->text(), k.note);
    }
  }
  S(Control::fEnd)->setValue(2312);
  EXPECT_EQ(window->Voice().BodyFreq, 23.125f);
  S(Control::Volume)->setValue(-421);
  EXPECT_EQ(window->Voice().Volume, 0.0f);
  S(Control::BPM)->setValue(200);
  EXPECT_EQ(window->TimerInterval(), 300);
  S(Control::BPM)->setValue(10);
  EXPECT_EQ(window->TimerInterval(), 6000);
  // A time changes the duration, sample count, steps and decay labels.
  S(Control::End)->setValue(25);
  EXPECT_EQ(window->lbDuration->text(), "175 ms");
  EXPECT_EQ(window->lbNumSamples->text(), "7717");
  EXPECT_EQ(window->LabelText(Control::Decay), "30% = 52 ms");
}

TEST_F(MainWindowTest, OnlyAUserMoveRenders) {
  const int before = window->RenderCount();
  S(Control::Dist)->blockSignals(true);
  S(Control::Dist)->setValue(50);
  S(Control::Dist)->blockSignals(false);
  window->tbDistChange(nullptr);  // the field and label follow, no render
  EXPECT_EQ(window->LabelText(Control::Dist), "0.50");
  EXPECT_EQ(window->RenderCount(), before);
  S(Control::Dist)->setValue(60);  // as the user moves it
  EXPECT_EQ(window->RenderCount(), before + 1);
  S(Control::Dist)->setValue(60);  // no change, no event
  EXPECT_EQ(window->RenderCount(), before + 1);
  // The tempo never renders; the switches always do.
  S(Control::BPM)->setValue(120);
  EXPECT_EQ(window->RenderCount(), before + 1);
  window->cbFilter->setChecked(true);
  window->rbSweepB->setChecked(true);
  EXPECT_EQ(window->RenderCount(), before + 3);
  EXPECT_EQ(window->Voice().Type, SweepType::B);
  EXPECT_TRUE(window->Voice().FilterOn);
}

TEST_F(MainWindowTest, NoteArrowsStepAndStopAtTheEnds) {
  struct Case {
    int from;
    UpDownDirection direction;
    int to;
  } cases[] = {
      {6000, UpDownDirection::Up, 6174},   {6000, UpDownDirection::Down, 5827},
      {9800, UpDownDirection::Up, 9800},   {10000, UpDownDirection::Up, 10000},
      {2060, UpDownDirection::Down, 2060}, {2000, UpDownDirection::Down, 2000},
  };
  for (const Case& k : cases) {
    S(Control::fEnd)->setValue(k.from);
    const int before = window->RenderCount();
    window->UpDown1->Press(k.direction);
    EXPECT_EQ(S(Control::fEnd)->value(), k.to) << k.from;
    EXPECT_EQ(window->RenderCount(), before + (k.to != k.from ? 1 : 0)) << k.from;
    EXPECT_EQ(window->UpDown1->Position(), 0);
  }
  window->UpDown1->Press(UpDownDirection::Down);
  S(Control::fEnd)->setValue(6000);
  window->UpDown1->Press(UpDownDirection::Up);
  EXPECT_EQ(window->lbNote->text(), "B2");
  EXPECT_EQ(window->Voice().BodyFreq, 61.735f);
}

// A wheel event of `delta` eighths of a degree, aimed at `target`.
void Wheel(QWidget* target, int delta) {
  const QPoint pos = target->rect().center();
  QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &e);
}

TEST_F(MainWindowTest, WheelMovesTheFocusedSliderOnePosition) {
  QSlider* body = S(Control::fEnd);
  body->setFocus();
  const int before = window->RenderCount();
  Wheel(body, 240);  // two notches in one event: still one position
  EXPECT_EQ(body->value(), 6542);
  EXPECT_EQ(window->RenderCount(), before + 1);
  Wheel(window->btnKick, -120);  // aimed elsewhere: the focused slider moves
  EXPECT_EQ(body->value(), 6541);
  QSlider* volume = S(Control::Volume);
  volume->setFocus();
  Wheel(volume, 120);  // at the top of its range: nothing changes
  EXPECT_EQ(volume->value(), 0);
  EXPECT_EQ(window->RenderCount(), before + 2);
  window->cbFilter->setFocus();
  Wheel(S(Control::Dist), 120);  // no slider focused: no slider moves
  EXPECT_EQ(S(Control::Dist)->value(), 0);
}

TEST_F(MainWindowTest, WheelLeavesOtherWindowsAlone) {
  QSlider* body = S(Control::fEnd);
  body->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_TRUE(window->isActiveWindow());
  // A turn aimed at another window keeps its own effect, even while this
  // one is active: X11 sends a turn to the window under the pointer.
  QSlider other;
  other.setRange(0, 100);
  other.setValue(50);
  Wheel(&other, 120);
  EXPECT_NE(other.value(), 50);
  EXPECT_EQ(body->value(), 6541);
  // While another window is active (a dialog), a turn over this one
  // changes nothing.
  QDialog dialog(window.get());
  dialog.show();
  QApplication::setActiveWindow(&dialog);  // the offscreen platform activates nothing itself
  ASSERT_FALSE(window->isActiveWindow());
  Wheel(body, 120);
  EXPECT_EQ(body->value(), 6541);
}

TEST_F(MainWindowTest, PresetRoundTripThroughTheDialogs) {
  S(Control::fStart)->setValue(3333);
  S(Control::Volume)->setValue(-120);
  window->rbSweepB->setChecked(true);
  AnswerDialog(QString::fromStdString(folder / "Presets/boom"));
  window->btnSavePresetClick(window->btnSavePreset);
  EXPECT_EQ(lastDialog,
            (QStringList{"Save Thudly preset", QString::fromStdString(folder / "Presets"),
                         "Thudly presets (*.tdy);;All files (*)", "tdy", "untitled.tdy"}));
  EXPECT_EQ(window->PresetName(), "boom");
  ASSERT_TRUE(std::filesystem::exists(folder / "Presets/boom.tdy"));

  window->btnInitClick(window->btnInit);
  EXPECT_EQ(S(Control::fStart)->value(), 2000);
  window->pbSampleMouseUp(Qt::RightButton);  // sweep close-up on
  ASSERT_TRUE(window->SweepView());

  AnswerDialog(QString::fromStdString(folder / "Presets/boom.tdy"));
  const int before = window->RenderCount();
  window->btnLoadPresetClick(window->btnLoadPreset);
  EXPECT_EQ(window->RenderCount(), before + 1);
  EXPECT_EQ(lastDialog[0], "Load Thudly preset");
  EXPECT_EQ(lastDialog[3], "");  // a name typed without an extension is taken as it is
  EXPECT_EQ(S(Control::fStart)->value(), 3333);
  EXPECT_EQ(window->LabelText(Control::Volume), "-12.0 dB");
  EXPECT_TRUE(window->rbSweepB->isChecked());
  EXPECT_EQ(window->StatusPanels[1]->text(), "Preset: boom");
  EXPECT_FALSE(window->SweepView());
  EXPECT_FALSE(window->lbSweepView->isVisible());
  // Loading the same preset again changes nothing and still renders once.
  window->btnLoadPresetClick(window->btnLoadPreset);
  EXPECT_EQ(window->RenderCount(), before + 2);
  // The window's kick is the one the command line renders from the file.
  Envelope envelope;
  envelope.ResetEnvelope(385, 197);
  FilterState filter;
  KickRender kick;
  RenderPreset(ReadPresetFile(folder / "Presets/boom.tdy"), envelope, filter, kick);
  EXPECT_EQ(window->Kick().SampleBuffer, kick.SampleBuffer);

  // A cancelled dialog changes nothing.
  AnswerDialog("");
  window->btnLoadPresetClick(window->btnLoadPreset);
  EXPECT_EQ(window->RenderCount(), before + 2);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, PresetsLoadWithTheEnvelopeInEffect) {
  const int before = window->RenderCount();
  window->cbBypassEnv->setChecked(true);  // the switch renders
  EXPECT_EQ(window->RenderCount(), before + 1);
  EXPECT_TRUE(window->Voice().BypassEnvelope);
  window->btnInitClick(window->btnInit);
  EXPECT_FALSE(window->cbBypassEnv->isChecked());
  EXPECT_FALSE(window->Voice().BypassEnvelope);
  EXPECT_EQ(window->RenderCount(), before + 2);  // Init renders once
  window->cbBypassEnv->setChecked(true);
  AnswerDialog(QString::fromStdString(folder / "Presets/plain.tdy"));
  window->btnSavePresetClick(window->btnSavePreset);
  window->btnLoadPresetClick(window->btnLoadPreset);
  EXPECT_FALSE(window->cbBypassEnv->isChecked());
  EXPECT_FALSE(window->Voice().BypassEnvelope);
}

TEST_F(MainWindowTest, PresetErrorsAreReportedAndChangeNothing) {
  AnswerDialog(QString::fromStdString(folder / "no-such-folder/kick.tdy"));
  window->btnSavePresetClick(window->btnSavePreset);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains("no-such-folder/kick.tdy")) << errors[0].toStdString();

  AnswerDialog(QString::fromStdString(folder.path()));  // a folder, not a file
  const int before = window->RenderCount();
  window->btnLoadPresetClick(window->btnLoadPreset);
  EXPECT_EQ(errors.size(), 2);
  EXPECT_EQ(window->RenderCount(), before);
}

TEST_F(MainWindowTest, SettingsAreSavedAtShutDown) {
  S(Control::BPM)->setValue(120);
  const WId native = window->winId();
  window->cbStayOnTop->setChecked(true);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_NE(window->windowHandle(), nullptr);
  EXPECT_TRUE(window->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
  // The same native window, still shown: a close request sent to it must
  // still reach the program.
  EXPECT_EQ(window->winId(), native);
  EXPECT_TRUE(window->isVisible());
  window->close();
  IniFile ini = ReadIniFile(folder / "Thudly.ini");
  EXPECT_EQ(ini.ReadInteger("Settings", "LastBPM", 0), 120);
  EXPECT_EQ(ini.ReadInteger("Settings", "AlwaysOnTop", 0), 1);
  // The next run starts with them.
  Open();
  EXPECT_EQ(S(Control::BPM)->value(), 120);
  EXPECT_TRUE(window->cbStayOnTop->isChecked());
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MainWindowTest, AGarbageSettingsFileIsReplacedAndReportedOnce) {
  window.reset();
  testing::WriteText(folder / "Thudly.ini", std::string(kMaxIniBytes + 1, '\xff'));
  Open();
  S(Control::BPM)->setValue(120);
  window->close();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QString::fromStdString(folder / "Thudly.ini.bad")))
      << errors[0].toStdString();
  EXPECT_EQ(std::filesystem::file_size(folder / "Thudly.ini.bad"), kMaxIniBytes + 1);
  Open();
  EXPECT_EQ(S(Control::BPM)->value(), 120);
  window->close();
  EXPECT_EQ(errors.size(), 1);
}

// The waveform view, read from its pixels: the last column drawn on (the
// trace, or the red sweep-end line over its last column) and the column of
// the red line.
struct Picture {
  int lastDrawnColumn = -1;
  int redColumn = -1;
  int yellowPixels = 0;
};

Picture ReadPicture(const QImage& image) {
  Picture p;
  for (int x = 0; x < image.width(); ++x) {
    bool red = true;
    for (int y = 0; y < image.height(); ++y) {
      const QRgb c = image.pixel(x, y);
      red = red && c == kWaveSweepEnd;
      if (c != kWaveGround) p.lastDrawnColumn = x;
      if (c == kWaveTrace) ++p.yellowPixels;
    }
    if (red) p.redColumn = x;
  }
  return p;
}

TEST_F(MainWindowTest, WaveformViewColumns) {
  struct Case {
    int sweep, body;
    bool closeUp;
    int perColumn, lastColumn, marker;
  } cases[] = {
      {150, 0, false, 18, 367, 367},
      {250, 2500, false, 316, 383, 34},
      {10, 0, false, 2, 220, 220},
      {25, 100, true, 3, 384, 367},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.sweep) + " + " + std::to_string(k.body) +
                 (k.closeUp ? " sweep" : ""));
    S(Control::Sweep)->setValue(k.sweep);
    S(Control::End)->setValue(k.body);
    if (window->SweepView() != k.closeUp) window->pbSampleMouseUp(Qt::RightButton);
    EXPECT_EQ(window->lbSweepView->isVisible(), k.closeUp);
    const WaveformTrace& t = window->WaveformView()->Trace();
    EXPECT_EQ(t.samplesPerColumn, k.perColumn);
    EXPECT_EQ(t.markerColumn, k.marker);
    const Picture p = ReadPicture(window->WaveformView()->Image());
    EXPECT_EQ(p.redColumn, k.marker);
    EXPECT_GT(p.yellowPixels, 300);
    // The trace is about two pixels wide, so it may colour one column more.
    EXPECT_GE(p.lastDrawnColumn, k.lastColumn);
    EXPECT_LE(p.lastDrawnColumn, k.lastColumn + 1);
    EXPECT_EQ(window->WaveformView()->Image().pixel(k.lastColumn + 3 < 385 ? 384 : 0, 0),
              kWaveGround);
  }
  window->pbSampleMouseUp(Qt::RightButton);
  EXPECT_FALSE(window->SweepView());
}

}  // namespace
}  // namespace thudly
