// Editing with a safety net, on Qt's offscreen platform: every gesture is one
// step of the history that undoes and redoes bit for bit; the last kick is
// kept across a real close and start; the preset panel marks a changed kick.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "core/io/preset.h"
#include "core/io/settings.h"
#include "qt/panel/envelope_editor.h"
#include "qt/panel/value_label.h"
#include "qt/panel/waveform_view.h"
#include "qt/window/main_window.h"
#include "tests/file_test_util.h"
#include "tests/qt/window_fixture.h"

namespace thudly {
namespace {

class HistoryTest : public WindowTest {
 protected:
  // What undo must bring back: the sound, the controls and what is drawn.
  struct Seen {
    std::vector<float> samples;
    KickState state;
    QString volumeLabel;
    QImage editor, waveform;
    bool operator==(const Seen&) const = default;
  };
  Seen Look() const {
    return {window->Kick().sampleBuffer, window->Session().State(),
            window->Panel()->Label(Control::Volume)->text(), window->Panel()->Editor()->Image(),
            window->Panel()->Waveform()->Image()};
  }

  QUndoStack& History() const { return *window->Document().History(); }
  QString PresetPanel() const { return window->StatusPanel(1)->text(); }

  void Wheel(QSlider* s, int notches) {
    s->setFocus();
    for (int i = 0; i < std::abs(notches); ++i) {
      const QPoint pos = s->rect().center();
      QWheelEvent e(pos, s->mapToGlobal(pos), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(s, &e);
    }
  }
  // The editor, at a grid pixel.
  void Mouse(QEvent::Type type, Qt::MouseButton b, int column, int row) {
    EnvelopeEditor* e = window->Panel()->Editor();
    const QPointF p(column + kNodeMargin, row + kNodeMargin);
    QMouseEvent m(type, p, e->mapToGlobal(p), b, type == QEvent::MouseMove ? b : Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(e, &m);
  }
};

TEST_F(HistoryTest, EveryGestureIsOneStepThatUndoesAndRedoesBitForBit) {
  KickState deep = InitKick();
  deep.controls[Control::BodyTime] = 400;
  deep.nodes = {{0, 0}, {200, 90}, {372, 30}};
  WritePresetFile(folder / "deep.tdy", deep);
  const struct {
    const char* name;
    std::function<void()> gesture;
  } cases[] = {
      {"a slider drag",
       [&] {
         S(Control::Volume)->setSliderDown(true);
         for (int p : {-10, -50, -120}) S(Control::Volume)->setValue(p);
         S(Control::Volume)->setSliderDown(false);
       }},
      {"a run of wheel notches", [&] { Wheel(S(Control::Volume), 3); }},
      {"sweep type", [&] { window->Panel()->SweepTypeSwitch(SweepType::B)->setChecked(true); }},
      {"filter", [&] { window->Panel()->FilterSwitch()->toggle(); }},
      {"an envelope add-and-drag",
       [&] {
         Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 100, 20);
         for (int row : {40, 60, 80}) Mouse(QEvent::MouseMove, Qt::LeftButton, 100, row);
         Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 100, 80);
       }},
      {"an envelope move",
       [&] {
         Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 100, 80);
         Mouse(QEvent::MouseMove, Qt::LeftButton, 120, 150);
         Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 120, 150);
       }},
      {"an envelope delete", [&] { Mouse(QEvent::MouseButtonRelease, Qt::RightButton, 120, 150); }},
      {"a preset load", [&] { window->LoadPresetFile(folder / "deep.tdy"); }},
      {"bypass", [&] { window->Panel()->BypassSwitch()->toggle(); }},
      {"Init preset", [&] { window->InitPreset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen before = Look();
    const int steps = History().count();
    c.gesture();
    const Seen after = Look();
    ASSERT_NE(after.samples, before.samples);
    EXPECT_EQ(History().count(), steps + 1);
    History().undo();
    EXPECT_TRUE(Look() == before);
    History().redo();
    EXPECT_TRUE(Look() == after);
  }
  // Back to the start through every step, by the keys.
  while (History().canUndo()) QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(window->Session().State(), InitKick());
  QTest::keyClick(window.get(), Qt::Key_Y, Qt::ControlModifier);
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(History().index(), 2);
  EXPECT_TRUE(errors.isEmpty());
}

// A run of notches on one slider is one step until another control takes a
// step; the tempo is a setting and never a step.
TEST_F(HistoryTest, ARunOfNotchesIsOneStepUntilAnotherControlMoves) {
  Wheel(S(Control::Volume), -2);
  Wheel(S(Control::Distortion), 2);
  Wheel(S(Control::Volume), -1);
  Wheel(window->TempoSlider(), 3);
  window->Find<QCheckBox>("alwaysOnTop")->toggle();
  EXPECT_EQ(History().count(), 3);
  History().undo();
  EXPECT_EQ(S(Control::Volume)->value(), -2);
  EXPECT_EQ(window->TempoSlider()->value(), 143);
  History().undo();
  History().undo();
  EXPECT_EQ(S(Control::Volume)->value(), 0);
  EXPECT_EQ(S(Control::Distortion)->value(), 0);
}

TEST_F(HistoryTest, TheLastKickComesBackAfterARestart) {
  EXPECT_EQ(Status(), "Help: see README");  // nothing kept yet
  S(Control::BodyTime)->setValue(333);
  window->Panel()->BypassSwitch()->setChecked(true);
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 150, 100);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 150, 100);
  const KickState last = window->Session().State();
  const std::vector<float> sound = window->Kick().sampleBuffer;
  window->close();

  Open();  // the next start: the Init kick, and one step back to the last
  EXPECT_EQ(window->Session().State(), InitKick());
  EXPECT_EQ(Status(), "Ctrl+Z brings back your last kick");
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(window->Session().State(), last);
  EXPECT_EQ(window->Kick().sampleBuffer, sound);
  EXPECT_TRUE(window->Panel()->BypassSwitch()->isChecked());
  EXPECT_EQ(Status(), "Help: see README");
  // Still the oldest step after later edits.
  History().redo();
  S(Control::Decay)->setValue(80);
  while (History().canUndo()) History().undo();
  EXPECT_EQ(window->Session().State(), last);

  // A start that changes nothing keeps it; a broken file is ignored.
  window->close();
  Open();
  window->close();
  Open();
  EXPECT_EQ(History().count(), 1);
  window.reset();
  test_util::WriteText(KeptKickFile(folder.path()), "\x89PNG not a kick");
  Open();
  EXPECT_EQ(History().count(), 0);
  EXPECT_EQ(Status(), "Help: see README");
}

TEST_F(HistoryTest, ThePresetPanelMarksAChangedKick) {
  EXPECT_EQ(PresetPanel(), "Preset: Init");
  S(Control::Volume)->setValue(-30);
  EXPECT_EQ(PresetPanel(), "Preset: Init *");
  window->TempoSlider()->setValue(90);  // a setting: no mark of its own
  History().undo();
  EXPECT_EQ(PresetPanel(), "Preset: Init");
  window->runFileDialog = [this](QFileDialog& d) {
    d.selectFile(QString::fromStdString(folder / "Presets/mine.tdy"));
    return true;
  };
  window->Panel()->FilterSwitch()->setChecked(true);
  window->SavePreset();
  EXPECT_EQ(PresetPanel(), "Preset: mine");
  window->Panel()->FilterSwitch()->setChecked(false);
  EXPECT_EQ(PresetPanel(), "Preset: mine *");
  window->LoadPresetFile(folder / "Presets/mine.tdy");
  EXPECT_EQ(PresetPanel(), "Preset: mine");
  EXPECT_EQ(window->windowTitle(), AppTitle());
}

// Undo and redo bring back the preset's name and its mark as they were the
// last time that kick was shown.
TEST_F(HistoryTest, ThePresetNameFollowsUndoAndRedo) {
  KickState deep = InitKick();
  deep.controls[Control::BodyTime] = 400;
  WritePresetFile(folder / "deep.tdy", deep);
  window->runFileDialog = [this](QFileDialog& d) {
    d.selectFile(QString::fromStdString(folder / "Presets/Foo.tdy"));
    return true;
  };
  S(Control::Volume)->setValue(-30);
  window->LoadPresetFile(folder / "deep.tdy");
  window->Panel()->FilterSwitch()->setChecked(true);
  window->SavePreset();
  S(Control::Volume)->setValue(-60);
  const QString shown[] = {"Preset: Init", "Preset: Init *", "Preset: deep", "Preset: Foo",
                           "Preset: Foo *"};
  EXPECT_EQ(PresetPanel(), shown[4]);
  for (int i = 3; i >= 0; --i) {
    History().undo();
    EXPECT_EQ(PresetPanel(), shown[i]);
  }
  for (int i = 1; i <= 4; ++i) {
    History().redo();
    EXPECT_EQ(PresetPanel(), shown[i]);
  }
  // A browser step is undone the same way.
  window->InitPreset();
  window->LoadPresetFile(folder / "deep.tdy");
  History().undo();
  EXPECT_EQ(PresetPanel(), "Preset: Init");
}

// The kept kick comes back with the name it had, marked as it was; a file
// from before names were kept brings back a changed Init.
TEST_F(HistoryTest, TheLastKickComesBackWithItsName) {
  KickState deep = InitKick();
  deep.controls[Control::BodyTime] = 400;
  WritePresetFile(folder / "deep.tdy", deep);
  const struct {
    const char* name;
    std::function<void()> edit;
    QString shown;
  } cases[] = {
      {"a preset as loaded", [&] { window->LoadPresetFile(folder / "deep.tdy"); }, "Preset: deep"},
      {"a preset changed",
       [&] {
         window->LoadPresetFile(folder / "deep.tdy");
         S(Control::Decay)->setValue(50);
       },
       "Preset: deep *"},
      {"an older file",
       [&] {
         window.reset();
         test_util::WriteText(KeptKickFile(folder.path()),
                              "[Settings]\nBodytime=400\nNodeCount=2\n[Node 0]\npx=0\npy=0\n"
                              "[Node 1]\npx=372\npy=0\n");
       },
       "Preset: Init *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    c.edit();
    if (window) window->close();
    Open();
    EXPECT_EQ(PresetPanel(), "Preset: Init");
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->Session().State().controls[Control::BodyTime], 400);
    EXPECT_EQ(PresetPanel(), c.shown);
    History().redo();
    EXPECT_EQ(PresetPanel(), "Preset: Init");
  }
}

// A run of notches or arrow steps ends when a second passes without one.
TEST_F(HistoryTest, APauseOfASecondEndsARun) {
  QSlider* distortion = S(Control::Distortion);
  Wheel(distortion, 2);
  QTest::keyClick(distortion, Qt::Key_Right);
  QTest::qWait(1100);
  QTest::keyClick(distortion, Qt::Key_Right);
  Wheel(distortion, 1);
  EXPECT_EQ(distortion->value(), 5);
  EXPECT_EQ(History().count(), 2);
  History().undo();
  EXPECT_EQ(distortion->value(), 3);
}

// A value typed on a slider is a step of its own, however soon it follows
// the slider's notches, and the notches after it begin a run of their own.
TEST_F(HistoryTest, ATypedValueIsAStepOfItsOwn) {
  QSlider* volume = S(Control::Volume);
  Wheel(volume, -2);
  QTest::mouseDClick(window->Panel()->Label(Control::Volume), Qt::LeftButton);
  auto* field = window->findChild<QLineEdit*>("typedValue");
  ASSERT_TRUE(field);
  field->setText("-6");
  QTest::keyClick(field, Qt::Key_Return);
  Wheel(volume, -1);
  EXPECT_EQ(volume->value(), -61);
  EXPECT_EQ(History().count(), 3);
  const int stepBack[] = {-60, -2, 0};
  for (int position : stepBack) {
    History().undo();
    EXPECT_EQ(volume->value(), position);
  }
}

// Space on a focused switch switches it and plays nothing.
TEST_F(HistoryTest, SpaceOnASwitchSwitchesIt) {
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           window->Panel()->FilterSwitch(), window->Panel()->BypassSwitch(),
           window->Panel()->SweepTypeSwitch(SweepType::B)}) {
    SCOPED_TRACE(b->text().toStdString());
    b->setFocus();
    const bool was = b->isChecked();
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_NE(b->isChecked(), was);
  }
}

TEST_F(HistoryTest, EscapeStopsTheLoopAndEveryControlExplainsItself) {
  window->StartLoop();
  ASSERT_TRUE(window->TimerEnabled());
  S(Control::Volume)->setFocus();
  QTest::keyClick(S(Control::Volume), Qt::Key_Escape);
  EXPECT_FALSE(window->TimerEnabled());
  // A widget without a tooltip of its own shows its parent's (the note
  // stepper's arrows).
  for (const QWidget* w : window->findChildren<QWidget*>()) {
    if (qobject_cast<const QSlider*>(w) || qobject_cast<const QAbstractButton*>(w)) {
      EXPECT_FALSE(w->toolTip().isEmpty() && w->parentWidget()->toolTip().isEmpty())
          << w->metaObject()->className();
    }
  }
  EXPECT_EQ(S(Control::StartFreq)->toolTip().count("20 Hz to 10000 Hz"), 1)
      << S(Control::StartFreq)->toolTip().toStdString();
  EXPECT_TRUE(window->Panel()->Editor()->toolTip().contains("delete"));
  // The cutoff's label shows its nominal setting; the tooltips, where the
  // filter is really 3 dB down.
  S(Control::Cutoff)->setValue(45);
  EXPECT_EQ(window->Panel()->Label(Control::Cutoff)->text(), "990 Hz");
  EXPECT_TRUE(
      S(Control::Cutoff)->toolTip().contains("-3 dB corner at this cutoff and resonance: 14"))
      << S(Control::Cutoff)->toolTip().toStdString();
  S(Control::Resonance)->setValue(100);
  EXPECT_FALSE(S(Control::Cutoff)->toolTip().contains("resonance: 14"));
}

}  // namespace
}  // namespace thudly
