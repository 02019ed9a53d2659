// The window's texts fit their places at every scale (run with
// QT_SCALE_FACTOR 1, 1.25, 1.5 and 2): the status bar's notes and a long
// preset name are shortened to their panels, and the duration row's labels
// keep clear of each other and of the captions beside them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "core/io/preset.h"
#include "core/io/settings.h"
#include "qt/panel/value_label.h"
#include "qt/window/main_window.h"
#include "tests/qt/window_fixture.h"

namespace thudly {
namespace {

class TextFitTest : public WindowTest {
 protected:
  // The label's text is drawn whole inside it.
  static void ExpectFits(const QLabel* label) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
  }
  QLabel* Caption(const QString& text) const {
    for (QLabel* label : window->findChildren<QLabel*>())
      if (label->text() == text) return label;
    ADD_FAILURE() << "no caption " << text.toStdString();
    return nullptr;
  }
  QLabel* Panel(int i) const { return window->StatusPanel(i); }
};

TEST_F(TextFitTest, StatusNotesAreShortenedToTheirPanel) {
  const QRect panel = Panel(2)->geometry();
  // The last kick's hint, after a start with a kept kick.
  S(Control::Volume)->setValue(-100);
  window->close();
  Open();
  ExpectFits(Panel(2));
  EXPECT_EQ(Status(), "Ctrl+Z brings back your last kick");
  // Nothing to step through.
  window->NextPreset();
  ExpectFits(Panel(2));
  EXPECT_EQ(Status(), "No presets to step through");
  // Clipped samples: a resonant low-pass rings beyond full scale.
  window->Panel()->FilterSwitch()->setChecked(true);
  S(Control::Cutoff)->setValue(20);
  S(Control::Resonance)->setValue(100);
  window->Find<QComboBox>("exportFormat")
      ->setCurrentIndex(
          window->Find<QComboBox>("exportFormat")->findData(int(SampleFormat::Pcm16)));
  window->CopySample();
  EXPECT_TRUE(Status().endsWith(" samples clipped"));
  ExpectFits(Panel(2));
  // The panels keep their places.
  EXPECT_EQ(Panel(2)->geometry(), panel);
}

TEST_F(TextFitTest, ALongPresetNameIsElidedWithTheWholeNameInTheTooltip) {
  const std::string name = "A very long name for a kick drum preset that goes on and on";
  KickState kick = InitKick();
  kick.controls[Control::Volume] = -20;
  WritePresetFile(folder / (name + ".tdy"), kick);
  window->LoadPresetFile(folder / (name + ".tdy"));
  ExpectFits(Panel(1));
  EXPECT_TRUE(Panel(1)->text().startsWith("Preset: A very"));
  EXPECT_EQ(Panel(1)->toolTip(), QString::fromStdString("Preset: " + name));
  S(Control::Volume)->setValue(-30);
  ExpectFits(Panel(1));
  EXPECT_TRUE(Panel(1)->text().endsWith(" *"));
  // A short name is shown whole, with no tooltip.
  window->InitPreset();
  EXPECT_EQ(Panel(1)->text(), "Preset: Init");
  EXPECT_TRUE(Panel(1)->toolTip().isEmpty());
}

// At the longest kick and the fastest tempo the duration moves left of the
// steps as far as it must; the steps keep their place by the sliders.
TEST_F(TextFitTest, TheDurationRowKeepsClearOfItsNeighbours) {
  const QRect stepsAtInit = window->StepsLabel()->geometry();
  const QRect captionAtInit = Caption("Duration:")->geometry();
  for (int tempo : {10, 140, 200}) {
    for (int body : {0, 1000, 2500}) {
      S(Control::SweepTime)->setValue(250);
      S(Control::BodyTime)->setValue(body);
      window->TempoSlider()->setValue(tempo);
      SCOPED_TRACE((window->Panel()->DurationLabel()->text() + " " + window->StepsLabel()->text())
                       .toStdString());
      const QRect duration = window->Panel()->DurationLabel()->geometry();
      const QRect steps = window->StepsLabel()->geometry();
      const QRect caption = Caption("Duration:")->geometry();
      for (const QLabel* label : {window->Panel()->DurationLabel(), window->StepsLabel()})
        ExpectFits(label);
      EXPECT_LT(duration.right(), steps.left());
      EXPECT_LT(caption.right(), duration.left());
      EXPECT_EQ(steps.right(), stepsAtInit.right());
      EXPECT_FALSE(steps.intersects(Caption("Sweepspeed")->geometry()));
      EXPECT_FALSE(caption.intersects(window->Panel()->SweepViewLabel()->geometry()));
      EXPECT_LE(caption.left(), captionAtInit.left());
      EXPECT_EQ(caption.left() - captionAtInit.left(), duration.left() - 292);
    }
  }
  // A short kick puts them back where they belong.
  S(Control::BodyTime)->setValue(0);
  window->TempoSlider()->setValue(140);
  EXPECT_EQ(Caption("Duration:")->geometry(), captionAtInit);
}

}  // namespace
}  // namespace thudly
