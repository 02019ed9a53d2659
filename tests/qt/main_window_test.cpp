// The main window driven as a user drives it: real sliders, buttons, wheel
// events and file dialogs, on Qt's offscreen platform.
#include "qt/window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QUndoStack>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <cstring>
#include <filesystem>

#include "core/io/atomic_file.h"
#include "core/io/ini.h"
#include "core/io/preset.h"
#include "qt/panel/up_down.h"
#include "qt/panel/value_label.h"
#include "qt/panel/waveform_view.h"
#include "tests/file_test_util.h"
#include "tests/qt/window_fixture.h"

namespace thudly {
namespace {

class MainWindowTest : public WindowTest {
 protected:
  // Answers the next file dialog with `path`, or cancels it when empty.
  void AnswerDialog(const QString& path) {
    window->runFileDialog = [path, this](QFileDialog& d) {
      lastDialog = DialogSetup(d);
      if (path.isEmpty()) return false;
      d.selectFile(path);
      return true;
    };
  }

  QStringList lastDialog;
};

TEST_F(MainWindowTest, StartsWithTheInitKick) {
  EXPECT_EQ(window->windowTitle(), "Thudly - v0.0.3 (alpha)");
  EXPECT_EQ(window->size(), QSize(561, 559));
  EXPECT_EQ(window->StatusPanel(1)->text(), "Preset: Init");
  EXPECT_TRUE(window->StatusPanel(0)->text().startsWith("v0.0.3 (alpha) "));
  EXPECT_TRUE(window->Panel()->SweepTypeSwitch(SweepType::A)->isChecked());
  EXPECT_FALSE(window->Find<QPushButton>("Stop")->isEnabled());
  // Every label is the control table's text for the Init kick (its texts
  // are pinned in the core's tests).
  for (const ControlRow& control : kControls) {
    EXPECT_EQ(window->Panel()->Label(control.id)->text().toStdString(),
              ValueText(window->Session().Voice(), control.id, control.init, "."))
        << control.name;
  }
  EXPECT_EQ(window->Panel()->NoteLabel()->text(), "C3");
  EXPECT_EQ(window->Panel()->DurationLabel()->text(), "150 ms");
  EXPECT_EQ(window->Panel()->SampleCountLabel()->text(), "6615");
  EXPECT_EQ(window->StepsLabel()->text(), "1.40 Steps");
  EXPECT_EQ(window->TimerInterval(), 428);
  // The kick on screen is the Init preset's, as the command line renders it.
  EXPECT_EQ(window->Kick().sampleBuffer, RenderState(InitKick()).sampleBuffer);
}

// One move for each kind of follow-up: the label alone, the note, the
// durations, the tempo.
TEST_F(MainWindowTest, SliderMovesSetFieldsAndLabels) {
  S(Control::Volume)->setValue(-421);
  EXPECT_EQ(window->Panel()->Label(Control::Volume)->text(), "-inf");
  EXPECT_EQ(window->Session().Voice().volume, 0.0f);
  S(Control::BodyFreq)->setValue(2312);
  EXPECT_EQ(window->Panel()->Label(Control::BodyFreq)->text(), "23.12 Hz");
  EXPECT_EQ(window->Panel()->NoteLabel()->text(), "F#1");
  EXPECT_EQ(window->Session().Voice().bodyFreq, 23.125f);
  // A time changes the duration, sample count, steps and decay labels.
  S(Control::BodyTime)->setValue(25);
  EXPECT_EQ(window->Panel()->DurationLabel()->text(), "175 ms");
  EXPECT_EQ(window->Panel()->SampleCountLabel()->text(), "7717");
  EXPECT_EQ(window->StepsLabel()->text(), "1.63 Steps");
  EXPECT_EQ(window->Panel()->Label(Control::Decay)->text(), "30% = 52 ms");
  window->TempoSlider()->setValue(200);
  EXPECT_EQ(window->TempoLabel()->text(), "200");
  EXPECT_EQ(window->TimerInterval(), 300);
  EXPECT_EQ(window->StepsLabel()->text(), "2.33 Steps");
}

TEST_F(MainWindowTest, OnlyASoundChangeRenders) {
  const int before = window->Document().RenderCount();
  S(Control::Distortion)->setValue(60);  // as the user moves it
  EXPECT_EQ(window->Panel()->Label(Control::Distortion)->text(), "0.60");
  EXPECT_EQ(window->Document().RenderCount(), before + 1);
  S(Control::Distortion)->setValue(60);  // no change, no event
  EXPECT_EQ(window->Document().RenderCount(), before + 1);
  // The tempo never renders; the switches always do.
  window->TempoSlider()->setValue(120);
  EXPECT_EQ(window->Document().RenderCount(), before + 1);
  window->Panel()->FilterSwitch()->setChecked(true);
  window->Panel()->SweepTypeSwitch(SweepType::B)->setChecked(true);
  EXPECT_EQ(window->Document().RenderCount(), before + 3);
  EXPECT_EQ(window->Session().Voice().type, SweepType::B);
  EXPECT_TRUE(window->Session().Voice().filterOn);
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
    S(Control::BodyFreq)->setValue(k.from);
    const int before = window->Document().RenderCount();
    window->Panel()->Stepper()->Press(k.direction);
    EXPECT_EQ(S(Control::BodyFreq)->value(), k.to) << k.from;
    EXPECT_EQ(window->Document().RenderCount(), before + (k.to != k.from ? 1 : 0)) << k.from;
  }
  window->Panel()->Stepper()->Press(UpDownDirection::Down);
  S(Control::BodyFreq)->setValue(6000);
  window->Panel()->Stepper()->Press(UpDownDirection::Up);
  EXPECT_EQ(window->Panel()->NoteLabel()->text(), "B2");
  EXPECT_EQ(window->Session().Voice().bodyFreq, 61.735f);
}

// A wheel event of `delta` eighths of a degree, aimed at `target`.
void Wheel(QWidget* target, int delta) {
  const QPoint pos = target->rect().center();
  QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &e);
}

TEST_F(MainWindowTest, WheelMovesTheFocusedSliderOnePosition) {
  QSlider* body = S(Control::BodyFreq);
  body->setFocus();
  const int before = window->Document().RenderCount();
  Wheel(body, 240);  // two notches in one event: still one position
  EXPECT_EQ(body->value(), 6542);
  EXPECT_EQ(window->Document().RenderCount(), before + 1);
  Wheel(window->Find<QPushButton>("Kick"), -120);  // aimed elsewhere: the focused slider moves
  EXPECT_EQ(body->value(), 6541);
  QSlider* volume = S(Control::Volume);
  volume->setFocus();
  Wheel(volume, 120);  // at the top of its range: nothing changes
  EXPECT_EQ(volume->value(), 0);
  EXPECT_EQ(window->Document().RenderCount(), before + 2);
  window->Panel()->FilterSwitch()->setFocus();
  Wheel(S(Control::Distortion), 120);  // no slider focused: no slider moves
  EXPECT_EQ(S(Control::Distortion)->value(), 0);
}

TEST_F(MainWindowTest, WheelLeavesOtherWindowsAlone) {
  QSlider* body = S(Control::BodyFreq);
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
  S(Control::StartFreq)->setValue(3333);
  S(Control::Volume)->setValue(-120);
  window->Panel()->SweepTypeSwitch(SweepType::B)->setChecked(true);
  AnswerDialog(QString::fromStdString(folder / "Presets/boom"));
  window->SavePreset();
  EXPECT_EQ(lastDialog,
            (QStringList{"Save Thudly preset", QString::fromStdString(folder / "Presets"),
                         "Thudly presets (*.tdy);;All files (*)", "tdy", "untitled.tdy"}));
  EXPECT_EQ(window->PresetName(), "boom");
  ASSERT_TRUE(std::filesystem::exists(folder / "Presets/boom.tdy"));

  window->InitPreset();
  EXPECT_EQ(S(Control::StartFreq)->value(), 2000);
  QTest::mouseClick(window->Panel()->Waveform(), Qt::RightButton);  // sweep close-up on
  ASSERT_TRUE(window->Panel()->SweepView());

  AnswerDialog(QString::fromStdString(folder / "Presets/boom.tdy"));
  const int before = window->Document().RenderCount();
  window->LoadPreset();
  EXPECT_EQ(window->Document().RenderCount(), before + 1);
  EXPECT_EQ(lastDialog[0], "Load Thudly preset");
  EXPECT_EQ(lastDialog[3], "");  // a name typed without an extension is taken as it is
  EXPECT_EQ(S(Control::StartFreq)->value(), 3333);
  EXPECT_EQ(window->Panel()->Label(Control::Volume)->text(), "-12.0 dB");
  EXPECT_TRUE(window->Panel()->SweepTypeSwitch(SweepType::B)->isChecked());
  EXPECT_EQ(window->StatusPanel(1)->text(), "Preset: boom");
  EXPECT_FALSE(window->Panel()->SweepView());
  EXPECT_FALSE(window->Panel()->SweepViewLabel()->isVisible());
  // Loading the same preset again changes nothing and still renders once.
  window->LoadPreset();
  EXPECT_EQ(window->Document().RenderCount(), before + 2);
  // The window's kick is the one the command line renders from the file.
  EXPECT_EQ(window->Kick().sampleBuffer,
            RenderState(ReadPresetFile(folder / "Presets/boom.tdy")).sampleBuffer);

  // A cancelled dialog changes nothing.
  AnswerDialog("");
  window->LoadPreset();
  EXPECT_EQ(window->Document().RenderCount(), before + 2);
  EXPECT_TRUE(errors.isEmpty());
}

// Ctrl+O, Ctrl+S and Ctrl+E open their buttons' dialogs wherever the focus
// is in the window (the browser's keys are tried below).
TEST_F(MainWindowTest, TheKeysOpenTheirButtonsDialogs) {
  const std::pair<Qt::Key, QString> keys[] = {{Qt::Key_O, "Load Thudly preset"},
                                              {Qt::Key_S, "Save Thudly preset"},
                                              {Qt::Key_E, "Save sample"}};
  AnswerDialog("");
  S(Control::Decay)->setFocus();
  for (const auto& [key, title] : keys) {
    lastDialog.clear();
    QTest::keyClick(S(Control::Decay), key, Qt::ControlModifier);
    EXPECT_EQ(lastDialog.value(0), title);
  }
  EXPECT_TRUE(errors.isEmpty());
}

// The browser: the factory kicks, then the user's, each in name order and
// wrapping at both ends; it goes on from a preset the dialog loaded, and
// from an end after Init. Each load is one step of the history.
TEST_F(MainWindowTest, TheBrowserStepsThroughFactoryThenUserPresets) {
  std::filesystem::create_directories(folder / "factory");
  const std::pair<const char*, int> presets[] = {
      {"factory/b.tdy", 3000}, {"factory/A.tdy", 2500}, {"Presets/mine.tdy", 4000}};
  for (auto [name, start] : presets)
    test_util::WriteText(folder / name, "[Settings]\nStartfreq=" + std::to_string(start) + "\n");
  factoryFolder = folder / "factory";
  Open();
  const auto shown = [this] {
    return std::pair(window->PresetName(), S(Control::StartFreq)->value());
  };
  using Shown = std::pair<QString, int>;

  QTest::mouseClick(window->Find<QPushButton>(">"), Qt::LeftButton);
  EXPECT_EQ(shown(), Shown("A", 2500));
  EXPECT_EQ(window->StatusPanel(1)->text(), "Preset: A");
  QTest::mouseClick(window->Find<QPushButton>(">"), Qt::LeftButton);
  EXPECT_EQ(shown(), Shown("b", 3000));
  window->NextPreset();
  EXPECT_EQ(shown(), Shown("mine", 4000));
  window->NextPreset();
  EXPECT_EQ(shown(), Shown("A", 2500));
  QTest::mouseClick(window->Find<QPushButton>("<"), Qt::LeftButton);
  EXPECT_EQ(shown(), Shown("mine", 4000));

  // The keys from anywhere, a slider with the focus included: the slider
  // keeps its position (Decay reads 10 from these presets).
  S(Control::Decay)->setFocus();
  QTest::keyClick(S(Control::Decay), Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(shown(), Shown("A", 2500));
  QTest::keyClick(S(Control::Decay), Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(shown(), Shown("mine", 4000));
  EXPECT_EQ(S(Control::Decay)->value(), 10);
  window->Document().History()->undo();
  EXPECT_EQ(S(Control::StartFreq)->value(), 2500);

  // "Load preset" offers the factory kicks among its places.
  AnswerDialog(QString::fromStdString(folder / "factory/b.tdy"));
  const auto answer = window->runFileDialog;
  QList<QUrl> places;
  window->runFileDialog = [&](QFileDialog& d) {
    places = d.sidebarUrls();
    return answer(d);
  };
  window->LoadPreset();
  EXPECT_TRUE(places.contains(QUrl::fromLocalFile(QString::fromStdString(factoryFolder))));
  window->NextPreset();
  EXPECT_EQ(shown(), Shown("mine", 4000));
  window->InitPreset();
  window->PreviousPreset();
  EXPECT_EQ(shown(), Shown("mine", 4000));
  window->InitPreset();
  window->NextPreset();
  EXPECT_EQ(shown(), Shown("A", 2500));
  EXPECT_TRUE(errors.isEmpty());
  // The factory folder is only read.
  EXPECT_EQ(folder.Names("factory"), (std::set<std::string>{"A.tdy", "b.tdy"}));
}

TEST_F(MainWindowTest, TheBrowserSaysSoWhenThereIsNothingToStepThrough) {
  const KickState before = window->Session().State();
  window->NextPreset();
  EXPECT_EQ(Status(), "No presets to step through");
  EXPECT_EQ(window->Session().State(), before);
  EXPECT_TRUE(errors.isEmpty());
}

// A file that is no preset changes nothing: not the kick, its name and
// mark, nor the browser's place; and the browser passes over it.
TEST_F(MainWindowTest, AFileThatIsNoPresetChangesNothing) {
  std::filesystem::create_directories(folder / "factory");
  const std::pair<const char*, const char*> files[] = {
      {"factory/a.tdy", "[Settings]\nStartfreq=2500\n"},
      {"factory/b.tdy", "[Settings]\nStartfreq=3000\n"},
      {"factory/c.tdy", "[Thudly]\nVersion=v0.0.3 (alpha)\n\n[Sett"},  // cut short
      {"Presets/d.tdy", "[Settings]\nStartfreq=4000\n"},
      {"Presets/e.tdy", ""},
      {"notes.tdy", "Deep kicks for the album\n"}};
  for (auto [name, text] : files) test_util::WriteText(folder / name, text);
  factoryFolder = folder / "factory";
  Open();
  const auto shown = [this] {
    return std::pair(window->PresetName(), S(Control::StartFreq)->value());
  };
  using Shown = std::pair<QString, int>;

  window->NextPreset();
  S(Control::Decay)->setValue(50);  // "a *"
  const KickState kick = window->Session().State();
  const QString mark = window->StatusPanel(1)->text();
  const int renders = window->Document().RenderCount();
  for (const char* name : {"notes.tdy", "factory/c.tdy", "Presets/e.tdy"}) {
    SCOPED_TRACE(name);
    errors.clear();
    window->LoadPresetFile(folder / name);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].endsWith(QString::fromStdString(folder / name) + ": not a Thudly preset"))
        << errors[0].toStdString();
    EXPECT_EQ(window->Session().State(), kick);
    EXPECT_EQ(window->StatusPanel(1)->text(), mark);
    EXPECT_EQ(window->Document().RenderCount(), renders);
  }
  EXPECT_EQ(mark, "Preset: a *");
  // The browser goes on from "a", past the files that are no presets, both ways.
  errors.clear();
  window->NextPreset();
  EXPECT_EQ(shown(), Shown("b", 3000));
  window->NextPreset();
  EXPECT_EQ(shown(), Shown("d", 4000));
  window->NextPreset();
  EXPECT_EQ(shown(), Shown("a", 2500));
  window->PreviousPreset();
  EXPECT_EQ(shown(), Shown("d", 4000));
  window->PreviousPreset();
  EXPECT_EQ(shown(), Shown("b", 3000));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// "Save preset" makes the file saved the browser's place.
TEST_F(MainWindowTest, TheBrowserGoesOnFromThePresetJustSaved) {
  std::filesystem::create_directories(folder / "factory");
  for (const char* name : {"factory/a.tdy", "factory/b.tdy", "Presets/d.tdy"})
    WritePresetFile(folder / name, InitKick());
  factoryFolder = folder / "factory";
  Open();
  window->NextPreset();
  window->NextPreset();
  ASSERT_EQ(window->PresetName(), "b");
  AnswerDialog(QString::fromStdString(folder / "Presets/c.tdy"));
  window->SavePreset();
  ASSERT_EQ(window->PresetName(), "c");
  window->NextPreset();
  EXPECT_EQ(window->PresetName(), "d");
  window->PreviousPreset();
  EXPECT_EQ(window->PresetName(), "c");
}

TEST_F(MainWindowTest, PresetsLoadWithTheEnvelopeInEffect) {
  const int before = window->Document().RenderCount();
  window->Panel()->BypassSwitch()->setChecked(true);  // the switch renders
  EXPECT_EQ(window->Document().RenderCount(), before + 1);
  EXPECT_TRUE(window->Session().Voice().bypassEnvelope);
  window->InitPreset();
  EXPECT_FALSE(window->Panel()->BypassSwitch()->isChecked());
  EXPECT_FALSE(window->Session().Voice().bypassEnvelope);
  EXPECT_EQ(window->Document().RenderCount(), before + 2);  // Init renders once
  window->Panel()->BypassSwitch()->setChecked(true);
  AnswerDialog(QString::fromStdString(folder / "Presets/plain.tdy"));
  window->SavePreset();
  window->LoadPreset();
  EXPECT_FALSE(window->Panel()->BypassSwitch()->isChecked());
  EXPECT_FALSE(window->Session().Voice().bypassEnvelope);
}

// At the longest kick and the fastest tempo the duration and the steps
// labels of one row keep apart.
TEST_F(MainWindowTest, TheDurationRowKeepsItsLabelsApart) {
  S(Control::SweepTime)->setValue(250);
  S(Control::BodyTime)->setValue(2500);
  window->TempoSlider()->setValue(200);
  EXPECT_EQ(window->Panel()->DurationLabel()->text(), "2750 ms");
  EXPECT_EQ(window->StepsLabel()->text(), "36.67 Steps");
  EXPECT_LT(window->Panel()->DurationLabel()->geometry().right(),
            window->StepsLabel()->geometry().left())
      << window->Panel()->DurationLabel()->geometry().right() << " "
      << window->StepsLabel()->geometry().left();
}

// A preset named on the command line: loaded as "Load preset" loads it.
TEST_F(MainWindowTest, LoadPresetFileLoadsOrReports) {
  test_util::WriteText(folder / "deep.tdy", "[Settings]\nStartfreq=3333\n");
  window->LoadPresetFile(folder / "deep.tdy");
  EXPECT_EQ(window->PresetName(), "deep");
  EXPECT_EQ(S(Control::StartFreq)->value(), 3333);
  window->LoadPresetFile(folder / "missing.tdy");
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains("missing.tdy")) << errors[0].toStdString();
  EXPECT_EQ(window->PresetName(), "deep");
  EXPECT_EQ(S(Control::StartFreq)->value(), 3333);
}

TEST_F(MainWindowTest, PresetErrorsAreReportedAndChangeNothing) {
  AnswerDialog(QString::fromStdString(folder / "no-such-folder/kick.tdy"));
  window->SavePreset();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains("no-such-folder/kick.tdy")) << errors[0].toStdString();

  AnswerDialog(QString::fromStdString(folder.path()));  // a folder, not a file
  const int before = window->Document().RenderCount();
  window->LoadPreset();
  EXPECT_EQ(errors.size(), 2);
  EXPECT_EQ(window->Document().RenderCount(), before);
}

TEST_F(MainWindowTest, SettingsAreSavedAtShutDown) {
  window->TempoSlider()->setValue(120);
  const WId native = window->winId();
  window->Find<QCheckBox>("alwaysOnTop")->setChecked(true);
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
  EXPECT_EQ(window->TempoSlider()->value(), 120);
  EXPECT_TRUE(window->Find<QCheckBox>("alwaysOnTop")->isChecked());
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MainWindowTest, AGarbageSettingsFileIsReplacedAndReportedOnce) {
  window.reset();
  test_util::WriteText(folder / "Thudly.ini", std::string(kMaxIniBytes + 1, '\xff'));
  Open();
  window->TempoSlider()->setValue(120);
  window->close();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QString::fromStdString(folder / "Thudly.ini.bad")))
      << errors[0].toStdString();
  EXPECT_EQ(std::filesystem::file_size(folder / "Thudly.ini.bad"), kMaxIniBytes + 1);
  Open();
  EXPECT_EQ(window->TempoSlider()->value(), 120);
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
    S(Control::SweepTime)->setValue(k.sweep);
    S(Control::BodyTime)->setValue(k.body);
    if (window->Panel()->SweepView() != k.closeUp)
      QTest::mouseClick(window->Panel()->Waveform(), Qt::RightButton);
    EXPECT_EQ(window->Panel()->SweepViewLabel()->isVisible(), k.closeUp);
    const WaveformTrace& t = window->Panel()->Waveform()->Trace();
    EXPECT_EQ(t.samplesPerColumn, k.perColumn);
    EXPECT_EQ(t.markerColumn, k.marker);
    const Picture p = ReadPicture(window->Panel()->Waveform()->Image());
    EXPECT_EQ(p.redColumn, k.marker);
    EXPECT_GT(p.yellowPixels, 300);
    // The trace is about two pixels wide, so it may colour one column more.
    EXPECT_GE(p.lastDrawnColumn, k.lastColumn);
    EXPECT_LE(p.lastDrawnColumn, k.lastColumn + 1);
    EXPECT_EQ(window->Panel()->Waveform()->Image().pixel(k.lastColumn + 3 < 385 ? 384 : 0, 0),
              kWaveGround);
  }
  QTest::mouseClick(window->Panel()->Waveform(), Qt::RightButton);
  EXPECT_FALSE(window->Panel()->SweepView());
}

}  // namespace
}  // namespace thudly
