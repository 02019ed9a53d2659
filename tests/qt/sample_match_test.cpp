// Matching a kick sample in the window: a dropped audio file or Ctrl+M's
// dialog, the progress and the best kick so far while it runs, Escape, the
// match as one step of the history with the sample as its reference (its
// distance in the status, its outline behind the kick), and files that hold
// no kick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTest>
#include <QUndoStack>
#include <QUrl>
#include <filesystem>

#include "core/io/preset.h"
#include "core/io/wav.h"
#include "qt/panel/envelope_editor.h"
#include "qt/panel/waveform_view.h"
#include "qt/shell/sample_matcher.h"
#include "tests/qt/window_fixture.h"

namespace thudly {
namespace {

const std::string kFactory = THUDLY_FACTORY_PRESETS;

class SampleMatchTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A short budget: a match takes a fraction of a second.
    window->Matcher().options = {.renders = 160, .threads = 2};
    sample = folder / "808 Long.wav";
    const KickRender kick = RenderState(ReadPresetFile(kFactory + "/808 Long G2.tdy"));
    WriteWaveFile(sample, ExportedSamples(kick));
    before = window->Session().State();
    steps = window->Document().History()->count();
  }

  // Drops `paths` on the window's envelope editor, as a file manager does.
  void Drop(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    QWidget* target = window->Panel()->Editor();
    const QPointF at(20, 20);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
  }
  bool WaitDone(int ms = 20000) {
    return QTest::qWaitFor([this] { return !window->Matcher().Running(); }, ms);
  }
  QImage View() const { return window->Panel()->Waveform()->Image(); }
  QString PresetPanel() const { return window->StatusPanel(1)->text(); }

  std::string sample;
  KickState before;
  int steps = 0;
};

// The match is a load from the sample's file: one step, named after it and
// marked, the distance in the status; undo goes back to the kick before and
// its name, without the reference; redo brings both back.
TEST_F(SampleMatchTest, ADroppedSampleIsMatchedAsOneStepNamedAfterIt) {
  // Of several files, the first; the preset after it is not loaded.
  Drop({QString::fromStdString(sample), QString::fromStdString(kFactory + "/Double Hit.tdy")});
  EXPECT_TRUE(window->Matcher().Running());
  ASSERT_TRUE(WaitDone());
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
  const KickState matched = window->Session().State();
  EXPECT_NE(matched, before);
  EXPECT_EQ(window->Document().History()->count(), steps + 1);
  EXPECT_EQ(window->PresetName(), "808 Long");
  EXPECT_EQ(PresetPanel(), "Preset: 808 Long *");
  EXPECT_TRUE(Status().endsWith(" dB from 808 Long")) << Status().toStdString();
  const double shown = QLocale().toDouble(Status().section(' ', 0, 0));
  EXPECT_LT(shown, 6.0) << "a factory kick matched far from itself";

  window->Document().History()->undo();
  EXPECT_EQ(window->Session().State(), before);
  EXPECT_EQ(PresetPanel(), "Preset: Init");
  EXPECT_EQ(Status(), "Help: see README");
  window->Document().History()->redo();
  EXPECT_EQ(window->Session().State(), matched);
  EXPECT_EQ(PresetPanel(), "Preset: 808 Long *");
  EXPECT_TRUE(Status().endsWith(" dB from 808 Long"));
  // A change of the kick tells its new distance, once the kick rests.
  S(Control::Decay)->setValue(S(Control::Decay)->value() / 2 + 5);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return QLocale().toDouble(Status().section(' ', 0, 0)) != shown; }));
  EXPECT_TRUE(Status().endsWith(" dB from 808 Long"));
  // Another kick, and the reference is gone.
  window->InitPreset();
  EXPECT_EQ(Status(), "Help: see README");
}

TEST_F(SampleMatchTest, ADroppedPresetLoadsAsLoadPresetDoes) {
  Drop({QString::fromStdString(kFactory + "/Double Hit.tdy"), QString::fromStdString(sample)});
  EXPECT_FALSE(window->Matcher().Running());
  EXPECT_EQ(window->Session().State(), ReadPresetFile(kFactory + "/Double Hit.tdy"));
  EXPECT_EQ(PresetPanel(), "Preset: Double Hit");
  EXPECT_EQ(window->Document().History()->count(), steps + 1);
}

// Ctrl+M asks for the sample with the audio types libsndfile reads; while
// the match runs the right status panel tells how far it is (the others
// stay), and the view shows the best kick so far at most ten times a
// second, then the kick itself.
TEST_F(SampleMatchTest, CtrlMMatchesTheSampleChosenShowingItsProgress) {
  window->Matcher().options.renders = 300;
  QStringList filters;
  window->runFileDialog = [&](QFileDialog& d) {
    filters = d.nameFilters();
    d.selectFile(QString::fromStdString(sample));
    return true;
  };
  QStringList statuses;
  std::vector<qint64> shownAt;
  QElapsedTimer clock;
  clock.start();
  const QImage initView = View();
  bool previewed = false;
  QObject::connect(&window->Matcher(), &SampleMatcher::progressed, [&] {
    statuses << Status();
    EXPECT_EQ(PresetPanel(), "Preset: Init");
    shownAt.push_back(clock.elapsed());
    previewed = previewed || View() != initView;
    EXPECT_EQ(window->Session().State(), before) << "the kick changed before the match ended";
  });
  QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
  ASSERT_TRUE(WaitDone());
  ASSERT_FALSE(filters.isEmpty());
  for (const char* type : {"*.wav", "*.aiff", "*.flac", "*.ogg", "*.opus", "*.mp3"})
    EXPECT_TRUE(filters.first().contains(type)) << type << " in " << filters.first().toStdString();
  EXPECT_EQ(window->PresetName(), "808 Long");
  ASSERT_GE(statuses.size(), 3) << "no progress shown";
  EXPECT_EQ(statuses.first(), "Matching 808 Long: 0%");
  EXPECT_TRUE(statuses.last().startsWith("Matching 808 Long: "));
  EXPECT_NE(statuses.last(), statuses.first());
  EXPECT_TRUE(previewed) << "the view never showed a kick of the match";
  for (std::size_t i = 2; i < shownAt.size(); ++i)
    EXPECT_GE(shownAt[i] - shownAt[i - 1], 90) << "drawn more than ten times a second";
  EXPECT_EQ(window->StatusPanel(0)->text(), "v0.0.3 (alpha) Thudly team");
  // At the end, the view shows the kick the match loaded, as it draws it anew.
  const QImage loaded = View();
  window->Panel()->SetReference({1.0f});
  window->Panel()->SetReference({});
  EXPECT_EQ(View(), loaded);
  EXPECT_NE(loaded, initView);
}

// Escape stops the match at once: the kick, its name and its history stay,
// and the view shows the kick again; nothing of the match comes later.
TEST_F(SampleMatchTest, EscapeCancelsAndChangesNothing) {
  window->Matcher().options.renders = 1'000'000;
  const QImage initView = View();
  window->MatchSampleFile(sample);
  ASSERT_TRUE(QTest::qWaitFor([&] { return View() != initView; }, 10000));
  QTest::keyClick(window->Find<QPushButton>("Kick"), Qt::Key_Escape);
  EXPECT_FALSE(window->Matcher().Running());
  EXPECT_EQ(View(), initView);
  EXPECT_EQ(Status(), "Help: see README");
  QTest::qWait(300);
  EXPECT_EQ(window->Session().State(), before);
  EXPECT_EQ(window->Document().History()->count(), steps);
  EXPECT_EQ(PresetPanel(), "Preset: Init");
  EXPECT_EQ(View(), initView);

  // A new match while one is still being read and analysed stops it and
  // takes over at once: the window never waits for a worker to see its stop.
  window->MatchSampleFile(sample);
  QElapsedTimer clock;
  clock.start();
  window->MatchSampleFile(sample);
  EXPECT_LT(clock.elapsed(), 50);
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_FALSE(window->Matcher().Running());

  // A preset loaded meanwhile is the kick wanted: the match stops.
  window->MatchSampleFile(sample);
  window->LoadPresetFile(kFactory + "/Double Hit.tdy");
  EXPECT_FALSE(window->Matcher().Running());
  QTest::qWait(300);
  EXPECT_EQ(PresetPanel(), "Preset: Double Hit");
}

// "Show sample" (Ctrl+R) draws the sample behind the kick; off, and with no
// sample, the view is drawn exactly as without it.
TEST_F(SampleMatchTest, ShowSampleDrawsItsOutlineBehindTheKick) {
  QCheckBox* show = window->Find<QCheckBox>("showSample");
  ASSERT_TRUE(show);
  EXPECT_FALSE(show->isChecked());
  const QImage initView = View();
  window->MatchSampleFile(sample);
  ASSERT_TRUE(WaitDone());
  // A quieter kick, so that the sample's outline shows around it: the
  // reference stays through the kick's changes.
  S(Control::Volume)->setValue(S(Control::Volume)->value() - 120);
  const QImage plain = View();
  QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(show->isChecked());
  const QImage outlined = View();
  // Where the outline lies off the kick's trace, its own colour.
  int outline = 0;
  for (int y = 0; y < outlined.height(); ++y)
    for (int x = 0; x < outlined.width(); ++x)
      outline += outlined.pixel(x, y) != plain.pixel(x, y) && plain.pixel(x, y) == kWaveGround &&
                 outlined.pixel(x, y) == kWaveReference;
  EXPECT_GT(outline, 100);
  QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(View(), plain);
  // On, with another kick: no reference, the view as always.
  QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
  window->InitPreset();
  EXPECT_EQ(View(), initView);
}

// A file that holds no kick: an error naming it and why, and the kick, its
// name and the history as they were.
TEST_F(SampleMatchTest, AFileWithNoKickChangesNothing) {
  test_util::WriteText(folder / "notes.wav", "not a sound");
  std::vector<float> silence(44100, 0.0f);
  WriteWaveFile(folder / "silence.wav", silence);
  std::filesystem::create_directory(folder / "kicks.wav");
  for (const std::string name : {"notes.wav", "silence.wav", "kicks.wav", "missing.wav"}) {
    SCOPED_TRACE(name);
    errors.clear();
    window->MatchSampleFile(folder / name);
    ASSERT_TRUE(WaitDone());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("The sample could not be matched.\n" +
                                     QString::fromStdString(folder / name) + ": "))
        << errors[0].toStdString();
    EXPECT_EQ(window->Session().State(), before);
    EXPECT_EQ(window->Document().History()->count(), steps);
    EXPECT_EQ(PresetPanel(), "Preset: Init");
    EXPECT_EQ(Status(), "Help: see README");
  }
}

}  // namespace
}  // namespace thudly
