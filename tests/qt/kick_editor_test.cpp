// The plugin's editor against the other end of its link, as the plugin's
// UI in the host holds it: the host's settings come in as no step, the
// editor's edits go out as ports, touches and nodes, and the panel shows,
// pixel for pixel, what the window shows for the same kick.
#include "qt/editor/kick_editor.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QCheckBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QUndoStack>
#include <QUrl>
#include <cmath>
#include <set>

#include "core/io/preset.h"
#include "core/io/wav.h"
#include "lv2/interface/ports.h"
#include "qt/panel/envelope_editor.h"
#include "qt/panel/waveform_view.h"
#include "qt/shell/sample_matcher.h"
#include "tests/qt/window_fixture.h"

namespace thudly::lv2 {
namespace {

const std::string kFactory = THUDLY_FACTORY_PRESETS;

PortMessage PortAt(Control c, std::int32_t position) {
  return {PortOf(c), float(PortValue(kControls[std::size_t(c)], position))};
}

std::vector<LinkMessage> Only(LinkMessage m) { return {std::move(m)}; }

// Handles events until `done`, for at most `ms`; GoogleTest then checks
// what was waited for (a QTRY_* that fails tells no one and only returns).
template <class F>
void WaitFor(F done, int ms = 5000) {
  static_cast<void>(QTest::qWaitFor(done, ms));
}

class KickEditorTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ui = std::make_unique<EditorLink>(fds[0]);
    editor = std::make_unique<KickEditor>(fds[1], KickEditor::Paths{folder / "Presets", kFactory});
    QObject::connect(editor.get(), &KickEditor::errorOccurred,
                     [this](const QString& text) { errors << text; });
    QObject::connect(editor.get(), &KickEditor::linkClosed, [this] { closed = true; });
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
  }

  // What the editor sent so far.
  std::vector<LinkMessage> Sent() {
    QCoreApplication::processEvents();
    std::vector<LinkMessage> messages;
    ui->Receive(messages);
    return messages;
  }
  void FromHost(const std::vector<LinkMessage>& messages) {
    for (const LinkMessage& m : messages) ui->Send(m);
  }

  KickPanel& P() const { return *editor->Panel(); }
  KickDocument& D() const { return editor->Document(); }
  KickState Kick() const { return D().Session().State(); }

  std::unique_ptr<EditorLink> ui;
  std::unique_ptr<KickEditor> editor;
  bool closed = false;
};

TEST_F(KickEditorTest, TheHostsSettingsShowAsNoStepAndAreNotSentBack) {
  const std::vector<Envelope::Pixel> nodes = {{0, 0}, {150, 90}, {372, 184}};
  FromHost({PortAt(Control::Decay, 77), PortMessage{PortOf(Toggle::Filter), 1.0f},
            PortMessage{PortOf(Toggle::SweepType), 1.0f},
            PortMessage{PortOf(Toggle::Velocity), 1.0f}, NodesMessage{NodeList::Of(nodes)},
            SizeMessage{800, 700}});
  WaitFor([&] { return Kick().nodes == nodes; });
  EXPECT_EQ(Kick().nodes, nodes);
  EXPECT_EQ(P().Slider(Control::Decay)->value(), 77);
  EXPECT_TRUE(P().FilterSwitch()->isChecked());
  EXPECT_TRUE(P().SweepTypeSwitch(SweepType::B)->isChecked());
  EXPECT_TRUE(editor->NoteSwitch(Toggle::Velocity)->isChecked());
  EXPECT_EQ(D().History()->count(), 0);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(editor->size(), QSize(800, 700));
  EXPECT_GT(P().Waveform()->width(), 561 - 200);
  EXPECT_EQ(editor->PresetLabel()->text(), "Preset: Init *");
  // A size below the design's is the design's.
  FromHost({SizeMessage{300, 200}});
  WaitFor([&] { return editor->size() == QSize(kPanelWidth, kPanelHeight); });
  EXPECT_EQ(editor->size(), QSize(kPanelWidth, kPanelHeight));
}

// The plugin's report after a host's preset (the only word of it some hosts
// send the editor) shows whole and as no step, over the editor's edits that
// still await their echoes; a port value the host sends after it moves its
// slider.
TEST_F(KickEditorTest, AReportOfTheHostsKickShowsWhole) {
  const KickState preset = ReadPresetFile(kFactory + "/Double Hit.tdy");
  P().Slider(Control::Decay)->setValue(12);
  EnvelopeEditor* e = P().Editor();
  QTest::mouseClick(e, Qt::LeftButton, {}, e->Geometry().ToEditor(200, 60));
  ASSERT_EQ(Sent().size(), 2u);
  const int steps = D().History()->count();
  KickMessage report{{}, NodeList::Of(preset.nodes)};
  for (const ControlRow& row : kControls)
    report.ports[PortOf(row.id) - kFirstSliderPort] =
        float(PortValue(row, preset.controls[row.id]));
  for (const SwitchPort& sw : kSwitchPorts)
    report.ports[PortOf(sw.id) - kFirstSliderPort] =
        KickSwitch(preset.controls, sw.id).value_or(sw.id == Toggle::Velocity) ? 1.0f : 0.0f;
  FromHost({report});
  EXPECT_TRUE(QTest::qWaitFor([&] { return Kick() == preset; }));
  EXPECT_TRUE(editor->NoteSwitch(Toggle::Velocity)->isChecked());
  EXPECT_EQ(D().History()->count(), steps);
  EXPECT_TRUE(Sent().empty());
  FromHost({PortAt(Control::Decay, 33)});
  EXPECT_TRUE(QTest::qWaitFor([&] { return P().Slider(Control::Decay)->value() == 33; }));
}

TEST_F(KickEditorTest, EditsGoToTheHostAsPortsTouchesNodesAndPlay) {
  QSlider* s = P().Slider(Control::BodyTime);
  s->setSliderDown(true);
  for (int v : {100, 300, 420}) s->setValue(v);
  s->setSliderDown(false);
  std::vector<LinkMessage> sent = Sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), LinkMessage(TouchMessage{PortOf(Control::BodyTime), true}));
  EXPECT_EQ(sent[sent.size() - 2], LinkMessage(PortAt(Control::BodyTime, 420)));
  EXPECT_EQ(sent.back(), LinkMessage(TouchMessage{PortOf(Control::BodyTime), false}));

  QTest::mouseClick(P().FilterSwitch(), Qt::LeftButton);
  EXPECT_EQ(Sent(), Only(PortMessage{PortOf(Toggle::Filter), 1.0f}));
  // How notes play it: a port, and no step of the kick's history.
  const int steps = D().History()->count();
  QTest::mouseClick(editor->NoteSwitch(Toggle::KeyTracking), Qt::LeftButton);
  EXPECT_EQ(Sent(), Only(PortMessage{PortOf(Toggle::KeyTracking), 1.0f}));
  EXPECT_EQ(D().History()->count(), steps);

  EnvelopeEditor* e = P().Editor();
  QTest::mouseClick(e, Qt::LeftButton, {}, e->Geometry().ToEditor(200, 60));
  ASSERT_EQ(Kick().nodes.size(), 3u);
  EXPECT_EQ(Sent(), Only(NodesMessage{NodeList::Of(Kick().nodes)}));

  editor->findChild<QPushButton*>()->click();  // "Kick", the first of the row
  EXPECT_EQ(Sent(), Only(PlayMessage{}));
  D().History()->undo();
  EXPECT_EQ(Sent(), Only(NodesMessage{NodeList::Of(InitKick().nodes)}));

  // Space plays it too, but a focused switch takes its Space.
  P().Slider(Control::Decay)->setFocus();
  QTest::keyClick(P().Slider(Control::Decay), Qt::Key_Space);
  EXPECT_EQ(Sent(), Only(PlayMessage{}));
  P().BypassSwitch()->setFocus();
  QTest::keyClick(P().BypassSwitch(), Qt::Key_Space);
  EXPECT_TRUE(P().BypassSwitch()->isChecked());
  EXPECT_EQ(Sent(), Only(PortMessage{PortOf(Toggle::BypassEnvelope), 1.0f}));
}

TEST_F(KickEditorTest, AnUndoTakesBackOnlyItsStepOverTheHostsChange) {
  QSlider* s = P().Slider(Control::BodyTime);
  s->setSliderDown(true);
  s->setValue(420);
  s->setSliderDown(false);
  Sent();
  FromHost({PortAt(Control::Decay, 77)});
  WaitFor([&] { return P().Slider(Control::Decay)->value() == 77; });
  EXPECT_EQ(P().Slider(Control::Decay)->value(), 77);
  D().History()->undo();
  EXPECT_EQ(Sent(), Only(PortAt(Control::BodyTime, InitKick().controls[Control::BodyTime])));
  EXPECT_EQ(P().Slider(Control::Decay)->value(), 77);
}

TEST_F(KickEditorTest, APresetLoadsIntoThePluginWithItsName) {
  const std::string path = kFactory + "/808 Boom F2.tdy";
  const KickState preset = ReadPresetFile(path);
  editor->LoadPresetFile(path);
  // The ports that differ from Init's, and the nodes when they do.
  std::vector<LinkMessage> expected;
  for (const ControlRow& row : kControls)
    if (preset.controls[row.id] != InitKick().controls[row.id])
      expected.push_back(PortAt(row.id, preset.controls[row.id]));
  for (const SwitchPort& sw : kSwitchPorts) {
    const auto on = KickSwitch(preset.controls, sw.id);
    if (on && on != KickSwitch(InitKick().controls, sw.id))
      expected.push_back(PortMessage{PortOf(sw.id), *on ? 1.0f : 0.0f});
  }
  if (preset.nodes != InitKick().nodes)
    expected.push_back(NodesMessage{NodeList::Of(preset.nodes)});
  EXPECT_EQ(Sent(), expected);
  EXPECT_EQ(editor->PresetLabel()->text(), "Preset: 808 Boom F2");
  P().Slider(Control::Decay)->setValue(P().Slider(Control::Decay)->value() + 1);
  EXPECT_EQ(editor->PresetLabel()->text(), "Preset: 808 Boom F2 *");

  editor->NextPreset();
  EXPECT_EQ(editor->PresetLabel()->text(), "Preset: 808 Long G2");
  editor->InitPreset();
  EXPECT_EQ(Kick(), InitKick());
  Sent();
  editor->LoadPresetFile(folder / "none.tdy");
  EXPECT_EQ(errors.size(), 1);
  EXPECT_TRUE(Sent().empty());
}

// A sample matched in the editor (Ctrl+M, or dropped) reaches the plugin as
// one edit: each port that changed once, and the nodes, which together make
// the host's kick the match; one step of the history. Escape stops a match
// and nothing reaches the plugin.
TEST_F(KickEditorTest, AMatchReachesThePluginAsOneEditOfPortsAndNodes) {
  const std::string sample = folder / "808 Boom F2.wav";
  WriteWaveFile(sample,
                ExportedSamples(RenderState(ReadPresetFile(kFactory + "/808 Boom F2.tdy"))));
  editor->Matcher().options = {.renders = 1'000'000, .threads = 2};
  editor->runFileDialog = [&](QFileDialog& d) {
    d.selectFile(QString::fromStdString(sample));
    return true;
  };
  const QImage initView = P().Waveform()->Image();
  QTest::keyClick(editor.get(), Qt::Key_M, Qt::ControlModifier);
  ASSERT_TRUE(editor->Matcher().Running());
  WaitFor([&] { return P().Waveform()->Image() != initView; });
  EXPECT_TRUE(editor->PresetLabel()->text().startsWith("Matching 808 Boom F2: "));
  QTest::keyClick(editor.get(), Qt::Key_Escape);
  EXPECT_FALSE(editor->Matcher().Running());
  QTest::qWait(200);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Kick(), InitKick());
  EXPECT_EQ(editor->PresetLabel()->text(), "Preset: Init");

  editor->Matcher().options.renders = 96;
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(sample))});
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(P().Editor(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(P().Editor(), &drop);
  WaitFor([&] { return !editor->Matcher().Running(); }, 20000);
  ASSERT_FALSE(editor->Matcher().Running());
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_NE(Kick(), InitKick());
  EXPECT_EQ(D().History()->count(), 1);
  EXPECT_EQ(editor->PresetLabel()->text(), "Preset: 808 Boom F2 *");
  KickState host = InitKick();
  std::set<std::uint32_t> ports;
  int nodeMessages = 0;
  for (const LinkMessage& m : Sent()) {
    if (const auto* port = std::get_if<PortMessage>(&m)) {
      EXPECT_TRUE(ports.insert(port->port).second) << "port " << port->port << " sent twice";
      if (port->port < kFirstSwitchPort) {
        const ControlRow& row = kControls[port->port - kFirstSliderPort];
        host.controls[row.id] = PositionOf(row, port->value);
      } else {
        SetKickSwitch(host.controls, Toggle(port->port - kFirstSwitchPort), port->value > 0.5f);
      }
    } else if (const auto* nodes = std::get_if<NodesMessage>(&m)) {
      ++nodeMessages;
      host.nodes = nodes->nodes.Vector();
    } else {
      ADD_FAILURE() << "a message other than ports and nodes";
    }
  }
  EXPECT_LE(nodeMessages, 1);
  EXPECT_EQ(host, Kick());
}

// The row's keys: Ctrl+S and Ctrl+O open the preset dialogs in the user's
// presets, the one to load with the factory kicks among its places, and
// Ctrl+Right and Ctrl+Left step on from the preset loaded.
TEST_F(KickEditorTest, TheKeysSaveLoadAndStepThroughPresets) {
  const QString presets = QString::fromStdString(folder / "Presets");
  QString answer;
  QStringList seen;
  QList<QUrl> places;
  editor->runFileDialog = [&](QFileDialog& d) {
    seen = DialogSetup(d);
    places = d.sidebarUrls();
    d.selectFile(answer);
    return true;
  };
  P().Slider(Control::Decay)->setFocus();
  P().Slider(Control::Decay)->setValue(77);
  answer = presets + "/boom";
  QTest::keyClick(P().Slider(Control::Decay), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(seen, (QStringList{"Save Thudly preset", presets,
                               "Thudly presets (*.tdy);;All files (*)", "tdy", "untitled.tdy"}));
  EXPECT_EQ(ReadPresetFile(folder / "Presets/boom.tdy"), Kick());
  EXPECT_EQ(editor->PresetLabel()->text(), "Preset: boom");

  editor->InitPreset();
  answer = presets + "/boom.tdy";
  QTest::keyClick(P().Slider(Control::Decay), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(seen, (QStringList{"Load Thudly preset", presets,
                               "Thudly presets (*.tdy);;All files (*)", "", ""}));
  EXPECT_TRUE(places.contains(QUrl::fromLocalFile(QString::fromStdString(kFactory))));
  EXPECT_EQ(P().Slider(Control::Decay)->value(), 77);
  EXPECT_EQ(editor->PresetLabel()->text(), "Preset: boom");

  // The user's presets come after the factory kicks: past boom, the first.
  QTest::keyClick(P().Slider(Control::Decay), Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(editor->PresetLabel()->text(), "Preset: 808 Boom F2");
  QTest::keyClick(P().Slider(Control::Decay), Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(editor->PresetLabel()->text(), "Preset: boom");
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(KickEditorTest, TheHostClosingTheLinkEndsTheEditor) {
  ui.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }));
}

// The link found closed while sending ends the editor too.
TEST_F(KickEditorTest, ALinkThatFailsToSendEndsTheEditor) {
  ui.reset();
  editor->PlayKick();
  EXPECT_TRUE(closed);
}

// What the host sends back of the editor's own edits, late, is no change:
// a held slider keeps to the drag, and an envelope drag's older node lists
// never pull the node back. A change of the host's own still comes through.
TEST_F(KickEditorTest, TheHostsEchoesOfADragAreNoChanges) {
  QSlider* s = P().Slider(Control::BodyTime);
  s->setSliderDown(true);
  s->setValue(300);
  FromHost({PortAt(Control::BodyTime, 100)});
  QTest::qWait(50);
  EXPECT_EQ(s->value(), 300);
  s->setValue(420);
  s->setSliderDown(false);
  FromHost({PortAt(Control::BodyTime, 300), PortAt(Control::BodyTime, 420)});
  QTest::qWait(50);
  EXPECT_EQ(s->value(), 420);

  EnvelopeEditor* e = P().Editor();
  const QPoint from = e->Geometry().ToEditor(120, 40), to = e->Geometry().ToEditor(200, 60);
  QTest::mousePress(e, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, to, e->mapToGlobal(to), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(e, &move);
  QTest::mouseRelease(e, Qt::LeftButton, {}, to);
  std::vector<LinkMessage> lists;
  for (const LinkMessage& m : Sent())
    if (std::holds_alternative<NodesMessage>(m)) lists.push_back(m);
  ASSERT_GE(lists.size(), 2u);
  const KickState dragged = Kick();
  for (const LinkMessage& list : lists) {  // the plugin's replies, late, one by one
    FromHost({list});
    QTest::qWait(20);
    EXPECT_EQ(Kick(), dragged);
  }

  const std::vector<Envelope::Pixel> host = {{0, 0}, {300, 150}, {372, 184}};
  FromHost({NodesMessage{NodeList::Of(host)}, PortAt(Control::Decay, 77)});
  WaitFor([&] { return Kick().nodes == host; });
  EXPECT_EQ(Kick().nodes, host);
  EXPECT_EQ(P().Slider(Control::Decay)->value(), 77);
  EXPECT_EQ(Kick().controls[Control::BodyTime], 420);
}

// Once the host has sent back the editor's last value, what it sends next
// is a change of its own, shown at once: the echoes' moment is over.
TEST_F(KickEditorTest, AHostsChangeRightAfterTheEchoOfTheLastEditShowsAtOnce) {
  QSlider* s = P().Slider(Control::BodyTime);
  s->setValue(300);
  ASSERT_FALSE(Sent().empty());
  FromHost({PortAt(Control::BodyTime, 300)});
  QTest::qWait(20);
  FromHost({PortAt(Control::BodyTime, 100)});
  WaitFor([&] { return s->value() == 100; }, 300);  // well within the echoes' 500 ms
  EXPECT_EQ(s->value(), 100);

  EnvelopeEditor* e = P().Editor();
  const QPoint at = e->Geometry().ToEditor(120, 40);
  QTest::mousePress(e, Qt::LeftButton, {}, at);
  QTest::mouseRelease(e, Qt::LeftButton, {}, at);
  std::vector<Envelope::Pixel> last;
  for (const LinkMessage& m : Sent())
    if (const auto* nodes = std::get_if<NodesMessage>(&m)) last = nodes->nodes.Vector();
  ASSERT_FALSE(last.empty());
  FromHost({NodesMessage{NodeList::Of(last)}});
  QTest::qWait(20);
  const std::vector<Envelope::Pixel> host = {{0, 0}, {300, 150}, {372, 184}};
  FromHost({NodesMessage{NodeList::Of(host)}});
  WaitFor([&] { return Kick().nodes == host; }, 300);
  EXPECT_EQ(Kick().nodes, host);
}

// The host gives device pixels; on a scaled screen the editor's designed
// size takes more of them, and it asks for them.
TEST_F(KickEditorTest, TheEditorAsksForTheDevicePixelsItNeeds) {
  const qreal ratio = editor->devicePixelRatioF();
  Sent();
  FromHost({SizeMessage{kPanelWidth, kPanelHeight}});
  WaitFor([&] { return editor->size() == QSize(kPanelWidth, kPanelHeight); });
  EXPECT_EQ(editor->size(), QSize(kPanelWidth, kPanelHeight));
  const QSize needed(int(std::ceil(kPanelWidth * ratio)), int(std::ceil(kPanelHeight * ratio)));
  QTest::qWait(20);
  if (ratio == 1)
    EXPECT_TRUE(Sent().empty());
  else
    EXPECT_EQ(Sent(), Only(SizeMessage{needed.width(), needed.height()}));
  FromHost({SizeMessage{2 * needed.width(), 2 * needed.height()}});
  WaitFor([&] { return editor->size() == QSize(2 * kPanelWidth, 2 * kPanelHeight); });
  EXPECT_EQ(editor->size(), QSize(2 * kPanelWidth, 2 * kPanelHeight));
  EXPECT_TRUE(Sent().empty());
}

// For the same kick, the editor's panel is the window's, pixel for pixel:
// the views and every label. (The window moves the duration row left of
// its steps label when they would meet; the editor has no steps label.)
TEST_F(KickEditorTest, ThePanelShowsWhatTheWindowShows) {
  auto same = [](QWidget* a, QWidget* b) { return a->grab().toImage() == b->grab().toImage(); };
  EXPECT_TRUE(same(&P(), window->Panel()));  // the Init kick: nothing moved
  for (const char* name : {"808 Boom F2", "Psy Knock", "Minimal Blip"}) {
    SCOPED_TRACE(name);
    window->LoadPresetFile(kFactory + "/" + name + ".tdy");
    editor->LoadPresetFile(kFactory + "/" + name + ".tdy");
    EXPECT_TRUE(same(P().Waveform(), window->Panel()->Waveform()));
    EXPECT_TRUE(same(P().Editor(), window->Panel()->Editor()));
    const QList<QLabel*> labels = P().findChildren<QLabel*>();
    const QList<QLabel*> windowLabels = window->Panel()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), windowLabels.size());
    for (qsizetype i = 0; i < labels.size(); ++i)
      EXPECT_TRUE(same(labels[i], windowLabels[i])) << labels[i]->text().toStdString();
  }
}

}  // namespace
}  // namespace thudly::lv2
