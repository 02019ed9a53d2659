// The kick's document on its own, and its panel in a bare shell of the
// test's own, as the plugin's editor holds it: the same gestures give the
// same steps, samples and pictures as in the window, a state the shell sets
// is no step and no gesture, values can be typed, and a larger panel keeps
// its views clear and stores what the designed one stores.
#include "qt/panel/kick_panel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QUndoStack>
#include <functional>
#include <memory>

#include "core/io/preset.h"
#include "qt/panel/envelope_editor.h"
#include "qt/panel/value_label.h"
#include "qt/panel/waveform_view.h"
#include "tests/file_test_util.h"
#include "tests/qt/window_fixture.h"

namespace thudly {
namespace {

// A shell that is nothing but a window holding the panel.
struct BareShell {
  explicit BareShell(QSize size = {kPanelWidth, kPanelHeight}) {
    window.resize(size);
    panel = new KickPanel(document, &window);
    panel->resize(size);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  KickDocument document;  // outlives the window and its panel
  QWidget window;
  KickPanel* panel;
};

// The gestures, each on a panel: a slider drag, a typed value, an envelope
// drag from empty ground to a grid pixel.
void DragSlider(KickPanel& p) {
  QSlider* s = p.Slider(Control::BodyTime);
  s->setSliderDown(true);
  for (int v : {100, 300, 420}) s->setValue(v);
  s->setSliderDown(false);
}

void TypeValue(KickPanel& p, Control c, const QString& text) {
  ValueLabel* label = p.Label(c);
  QTest::mouseDClick(label, Qt::LeftButton);
  auto* field = p.findChild<QLineEdit*>("typedValue");
  ASSERT_TRUE(field);
  field->setText(text);
  QTest::keyClick(field, Qt::Key_Return);
}

void DragNode(KickPanel& p, QPoint fromGrid, QPoint toGrid) {
  EnvelopeEditor* e = p.Editor();
  const QPoint from = e->Geometry().ToEditor(fromGrid.x(), fromGrid.y());
  const QPoint to = e->Geometry().ToEditor(toGrid.x(), toGrid.y());
  QTest::mousePress(e, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, to, e->mapToGlobal(to), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(e, &move);
  QTest::mouseRelease(e, Qt::LeftButton, {}, to);
}

void Gestures(KickPanel& p) {
  DragSlider(p);
  TypeValue(p, Control::StartFreq, "3.5 kHz");
  DragNode(p, {120, 40}, {150, 90});
}

class KickPanelTest : public WindowTest {};

// The document alone, with no widget: steps of one gesture merge, a state
// set from outside is kept by undo and redo, each place brings back the
// tag it had, and kicks offered from before are steps back.
TEST_F(KickPanelTest, TheDocumentKeepsItsHistoryWithNoWidget) {
  KickDocument doc;
  QStringList tags;
  int renders = 0;
  QObject::connect(&doc, &KickDocument::tagRestored,
                   [&](const QVariant& tag) { tags << tag.toString(); });
  QObject::connect(&doc, &KickDocument::aboutToRender, [&] { ++renders; });
  const auto decay = [&](int p, int gesture) {
    doc.Edit([p](KickSession& s) { return s.SetPosition(Control::Decay, p); }, gesture);
  };
  doc.SetTag("Init");
  const int run = doc.NewGesture();
  decay(10, run);
  decay(20, run);
  EXPECT_EQ(doc.LastGesture(), run);
  doc.SetTag("named");
  doc.Edit([](KickSession& s) { return s.SetSwitch(Switch::Filter, true); });
  EXPECT_EQ(doc.LastGesture(), 0);
  KickState host = doc.Session().State();
  host.controls[Control::Volume] = -30;
  doc.SetState(host);
  EXPECT_EQ(doc.History()->count(), 2);
  EXPECT_EQ(renders, 4);
  EXPECT_EQ(doc.RenderCount(), 4);

  doc.History()->undo();
  EXPECT_FALSE(doc.Session().Voice().filterOn);
  EXPECT_EQ(doc.Session().Position(Control::Decay), 20);
  doc.History()->undo();
  EXPECT_EQ(doc.Session().Position(Control::Decay), InitKick().controls[Control::Decay]);
  EXPECT_EQ(doc.Session().Position(Control::Volume), -30);
  doc.History()->redo();
  doc.History()->redo();
  EXPECT_EQ(doc.Session().State(), host);
  EXPECT_EQ(tags, QStringList({"named", "Init", "named", "named"}));

  KickDocument fresh;
  KickState older = InitKick(), oldest = InitKick();
  older.controls[Control::Decay] = 5;
  oldest.controls[Control::Decay] = 6;
  fresh.OfferOlderKicks({{older, "b"}, {oldest, "a"}});
  EXPECT_EQ(fresh.History()->count(), 2);
  fresh.History()->undo();
  EXPECT_EQ(fresh.Session().State(), older);
  fresh.History()->undo();
  EXPECT_EQ(fresh.Session().State(), oldest);
  EXPECT_FALSE(fresh.History()->canUndo());
  // A state set from outside ends a gesture's run: the next step is its own.
  const int drag = fresh.NewGesture();
  fresh.Edit([](KickSession& s) { return s.SetPosition(Control::Decay, 40); }, drag);
  EXPECT_EQ(fresh.LastGesture(), drag);
  fresh.SetState(host);
  EXPECT_EQ(fresh.LastGesture(), 0);
}

TEST_F(KickPanelTest, InABareShellItEditsAsInTheWindow) {
  BareShell shell;
  Gestures(*shell.panel);
  Gestures(*window->Panel());
  KickPanel& bare = *shell.panel;
  KickPanel& inWindow = *window->Panel();
  EXPECT_EQ(shell.document.Session().Position(Control::StartFreq), 3500);
  EXPECT_EQ(shell.document.Session().State(), window->Session().State());
  EXPECT_EQ(shell.document.History()->count(), 3);
  EXPECT_EQ(window->Document().History()->count(), 3);
  EXPECT_EQ(shell.document.Session().Kick().sampleBuffer, window->Session().Kick().sampleBuffer);
  EXPECT_TRUE(bare.Waveform()->Image() == inWindow.Waveform()->Image());
  EXPECT_TRUE(bare.Editor()->Image() == inWindow.Editor()->Image());
  for (const ControlRow& row : kControls)
    EXPECT_EQ(bare.Label(row.id)->text(), inWindow.Label(row.id)->text()) << row.name;
  // Each step undoes as in the window.
  while (shell.document.History()->canUndo()) shell.document.History()->undo();
  EXPECT_EQ(shell.document.Session().State(), InitKick());

  // A state the shell sets (a host's change) is shown and makes no step.
  KickState host = InitKick();
  host.controls[Control::Decay] = 77;
  host.controls.filterOn = true;
  RowOf(Switch::SweepType).setOn(host.controls, true);
  const int steps = shell.document.History()->count();
  // Shown, not done again: no slider or switch says it moved.
  QSignalSpy slid(bare.Slider(Control::Decay), &QSlider::valueChanged);
  QSignalSpy filtered(bare.FilterSwitch(), &QCheckBox::toggled);
  QSignalSpy swept(bare.SweepTypeSwitch(SweepType::B), &QRadioButton::toggled);
  shell.document.SetState(host);
  EXPECT_EQ(shell.document.History()->count(), steps);
  EXPECT_EQ(bare.Slider(Control::Decay)->value(), 77);
  EXPECT_TRUE(bare.FilterSwitch()->isChecked());
  EXPECT_TRUE(bare.SweepTypeSwitch(SweepType::B)->isChecked());
  EXPECT_EQ(slid.count() + filtered.count() + swept.count(), 0);
  EXPECT_EQ(shell.document.Session().Kick().sampleBuffer, RenderState(host).sampleBuffer);
}

// The host changes the kick between the panel's steps: undo and redo take
// back and bring again only what their step changed.
TEST_F(KickPanelTest, UndoAndRedoKeepWhatTheShellSetMeanwhile) {
  BareShell shell;
  KickPanel& p = *shell.panel;
  DragSlider(p);                      // BodyTime: a step
  DragNode(p, {120, 40}, {150, 90});  // the nodes: a step
  const KickState edited = shell.document.Session().State();
  KickState host = edited;
  host.controls[Control::BodyTime] = 200;  // what the first step changed
  host.controls[Control::Decay] = 77;      // what no step changed
  host.controls.filterOn = true;
  shell.document.SetState(host);

  shell.document.History()->undo();  // the node goes; the host's settings stay
  KickState expected = host;
  expected.nodes = InitKick().nodes;
  EXPECT_EQ(shell.document.Session().State(), expected);
  shell.document.History()->undo();  // BodyTime back to Init's
  expected.controls[Control::BodyTime] = InitKick().controls[Control::BodyTime];
  EXPECT_EQ(shell.document.Session().State(), expected);
  EXPECT_EQ(p.Slider(Control::Decay)->value(), 77);
  shell.document.History()->redo();
  shell.document.History()->redo();
  expected.controls[Control::BodyTime] = edited.controls[Control::BodyTime];
  expected.nodes = edited.nodes;
  EXPECT_EQ(shell.document.Session().State(), expected);
  EXPECT_EQ(shell.document.Session().Kick().sampleBuffer, RenderState(expected).sampleBuffer);
}

TEST_F(KickPanelTest, TypedValuesSetTheSliderAsOneStep) {
  KickPanel& p = *window->Panel();
  const int steps = window->Document().History()->count();
  TypeValue(p, Control::Cutoff, "990 Hz");
  EXPECT_EQ(p.Slider(Control::Cutoff)->value(), 45);
  EXPECT_EQ(p.Label(Control::Cutoff)->text(), "990 Hz");
  EXPECT_EQ(window->Document().History()->count(), steps + 1);
  TypeValue(p, Control::Volume, "-inf");
  EXPECT_EQ(p.Label(Control::Volume)->text(), "-inf");
  EXPECT_EQ(window->Document().History()->count(), steps + 2);

  // Not a number: the field stays open and says why; Escape leaves all as it was.
  TypeValue(p, Control::Decay, "lots");
  auto* field = p.findChild<QLineEdit*>("typedValue");
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->toolTip().contains("not a number")) << field->toolTip().toStdString();
  QTest::keyClick(field, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(p.findChild<QLineEdit*>("typedValue"));
  EXPECT_EQ(p.Slider(Control::Decay)->value(), RowOf(Control::Decay).init);
  EXPECT_EQ(window->Document().History()->count(), steps + 2);

  // The tempo types too, and is no step.
  for (const char* text : {"fast", "90"}) {
    QTest::mouseDClick(window->TempoLabel(), Qt::LeftButton);
    auto* tempo = window->findChild<QLineEdit*>("typedValue");
    ASSERT_TRUE(tempo);
    tempo->setText(text);
    QTest::keyClick(tempo, Qt::Key_Return);
  }
  EXPECT_EQ(window->Bpm(), 90);
  EXPECT_FALSE(window->findChild<QLineEdit*>("typedValue"));
  EXPECT_EQ(window->Document().History()->count(), steps + 2);
}

// A larger panel: the views take the room, and nothing else leaves the
// panel or lies over a view (the rows under the envelope editor move down
// by all of the growth, the waveform's by its share).
TEST_F(KickPanelTest, AtALargerSizeTheViewsTakeTheRoomAndNothingCoversThem) {
  const BareShell designed;
  const QSize sizes[] = {{kPanelWidth, kPanelHeight},
                         {2 * kPanelWidth, 2 * kPanelHeight},
                         {kPanelWidth + 3, kPanelHeight + 301},
                         {kPanelWidth, kPanelHeight + 1}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    const BareShell shell(size);
    const KickPanel& p = *shell.panel;
    const QRect views[] = {p.Waveform()->geometry(), p.Editor()->geometry()};
    EXPECT_FALSE(views[0].intersects(views[1]));
    for (const QRect& view : views)
      EXPECT_EQ(view.width(), designed.panel->Editor()->width() + size.width() - kPanelWidth);
    EXPECT_EQ(p.Waveform()->height() + p.Editor()->height(),
              designed.panel->Waveform()->height() + designed.panel->Editor()->height() +
                  size.height() - kPanelHeight);
    // Sliders keep their sizes and order.
    EXPECT_EQ(p.Slider(Control::Cutoff)->size(), designed.panel->Slider(Control::Cutoff)->size());
    EXPECT_LT(p.Slider(Control::StartFreq)->y(), p.Slider(Control::Cutoff)->y());
    for (const QWidget* w : p.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!w->isVisible() || w == p.Waveform() || w == p.Editor()) continue;
      const QString name = w->metaObject()->className() + (" " + w->property("text").toString());
      EXPECT_TRUE(p.rect().contains(w->geometry())) << name.toStdString();
      for (const QRect& view : views)
        EXPECT_FALSE(view.intersects(w->geometry()))
            << name.toStdString() << " at " << w->y() << ".." << w->geometry().bottom()
            << " over the view at " << view.y() << ".." << view.bottom();
    }
  }
}

// Twice the size: the same gestures store the same kick, and its preset
// file is the same, byte for byte.
TEST_F(KickPanelTest, ALargerPanelStoresWhatTheDesignedOneStores) {
  BareShell designed, large({2 * kPanelWidth, 2 * kPanelHeight});
  for (BareShell* shell : {&designed, &large}) {
    Gestures(*shell->panel);
    DragNode(*shell->panel, {300, 150}, {301, 10});
  }
  EXPECT_EQ(large.document.Session().State(), designed.document.Session().State());
  test_util::TempFolder folder;
  WritePresetFile(folder / "designed.tdy", designed.document.Session().State());
  WritePresetFile(folder / "large.tdy", large.document.Session().State());
  EXPECT_EQ(test_util::ReadText(folder / "large.tdy"),
            test_util::ReadText(folder / "designed.tdy"));
}

}  // namespace
}  // namespace thudly
