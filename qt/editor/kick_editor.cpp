#include "qt/editor/kick_editor.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSocketNotifier>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "lv2/interface/ports.h"
#include "qt/panel/std_text.h"
#include "qt/shell/sample_matcher.h"
#include "qt/shell/shell_parts.h"

namespace thudly {

// The editor speaks the plugin's ports and the link's messages throughout.
using namespace lv2;

namespace {

// How long the host may take to send back what the editor sent: its idle
// calls come about every 33 ms, and a render comes between.
constexpr qint64 kEchoMs = 500;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

KickEditor::KickEditor(int linkFd, Paths paths, QWidget* parent)
    : QWidget(parent, Qt::Window), link_(linkFd) {
  setWindowTitle("Thudly");
  setFont(ShellFont());
  setMinimumSize(kPanelWidth, kPanelHeight);
  resize(kPanelWidth, kPanelHeight);

  panel_ = new KickPanel(document_, this);
  connect(&document_, &KickDocument::changed, this, [this] { OnKickChanged(); });
  presets_ = std::make_unique<PresetShelf>(document_, panel_, std::move(paths));
  connect(presets_.get(), &PresetShelf::errorOccurred, this, &KickEditor::errorOccurred);
  connect(presets_.get(), &PresetShelf::nameChanged, this, [this] { ShowPresetName(); });
  // The match loads as a preset does: one step, sent as the ports and nodes
  // it changed. While it runs, the preset's label tells how far it is.
  matcher_ = std::make_unique<SampleMatcher>(document_, *presets_, panel_);
  connect(matcher_.get(), &SampleMatcher::errorOccurred, this, &KickEditor::errorOccurred);
  connect(matcher_.get(), &SampleMatcher::progressed, this,
          [this](const QString& name, const match::Progress& p) {
            const int percent = p.rendersTotal > 0 ? 100 * p.rendersDone / p.rendersTotal : 0;
            presetLabel_->setText(QString("Matching %1: %2%").arg(name).arg(percent));
          });
  connect(matcher_.get(), &SampleMatcher::runningChanged, this, [this](bool running) {
    if (!running) ShowPresetName();
  });
  connect(new QShortcut(Qt::CTRL | Qt::Key_M, this), &QShortcut::activated, this,
          &KickEditor::MatchSample);
  setAcceptDrops(true);
  CreateRow();
  Layout();

  // The Init kick until the host tells its settings, which are no step.
  host_ = document_.Session().State();
  presets_->Init();
  document_.History()->clear();

  // A drag of a slider is a touch of its port, for the host's automation.
  for (const ControlRow& row : kControls) {
    QSlider* slider = panel_->Slider(row.id);
    const std::uint32_t port = PortOf(row.id);
    connect(slider, &QSlider::sliderPressed, this, [this, port] {
      Send(TouchMessage{port, true});
    });
    connect(slider, &QSlider::sliderReleased, this, [this, port] {
      Send(TouchMessage{port, false});
    });
  }
  clock_.start();
  linkNotifier_ = new QSocketNotifier(link_.Fd(), QSocketNotifier::Read, this);
  connect(linkNotifier_, &QSocketNotifier::activated, this, [this] { Receive(); });
}

KickEditor::~KickEditor() {
  matcher_.reset();  // before the panel it shows its best kicks in
  delete panel_;     // before the document it shows
}

void KickEditor::CreateRow() {
  const std::pair<const ShellButton*, void (KickEditor::*)()> buttons[] = {
      {&kKickButton, &KickEditor::PlayKick},
      {&kLoadPresetButton, &KickEditor::LoadPreset},
      {&kSavePresetButton, &KickEditor::SavePreset},
      {&kInitPresetButton, &KickEditor::InitPreset},
      {&kPreviousPresetButton, &KickEditor::PreviousPreset},
      {&kNextPresetButton, &KickEditor::NextPreset},
  };
  for (const auto& [b, action] : buttons) {
    QPushButton* button = AddShellButton(this, *b, action);
    if (b == &kKickButton) button->setToolTip("Plays the kick once through the plugin (Space)");
    places_.emplace_back(button, b->place);
  }
  // How notes play the kick, beside the preset buttons.
  const std::tuple<QCheckBox**, Toggle, QRect, const char*> noteSwitches[] = {
      {&velocityCheck_,
       Toggle::Velocity,
       {244, 484, 97, 17},
       "Notes play the kick at their velocity (a setting of the plugin, not part of the kick)"},
      {&keyTrackingCheck_,
       Toggle::KeyTracking,
       {244, 508, 97, 17},
       "Notes set the body frequency by their pitch (a setting of the plugin, not part of the "
       "kick)"},
  };
  for (const auto& [check, id, place, help] : noteSwitches) {
    *check = new QCheckBox(Q(std::string(kSwitchPorts[std::size_t(id)].name)), this);
    (*check)->setToolTip(help);
    connect(*check, &QCheckBox::toggled, this, [this, port = PortOf(id)](bool on) {
      Send(PortMessage{port, on ? 1.0f : 0.0f});
    });
    places_.emplace_back(*check, place);
  }
  presetLabel_ = new QLabel(this);
  presetLabel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  presetLabel_->setAlignment(Qt::AlignCenter);
  places_.emplace_back(presetLabel_, kPresetNamePlace);
}

QCheckBox* KickEditor::NoteSwitch(Toggle s) const {
  return s == Toggle::Velocity      ? velocityCheck_
         : s == Toggle::KeyTracking ? keyTrackingCheck_
                                    : nullptr;
}

// Space plays the kick, unless a widget with a use for it has the focus (a
// button, a switch, a typed value's field): it comes here only when none took it.
void KickEditor::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    if (!event->isAutoRepeat()) PlayKick();
    return;
  }
  if (event->key() == Qt::Key_Escape && matcher_->Running()) {
    matcher_->Cancel();
    return;
  }
  QWidget::keyPressEvent(event);
}

void KickEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

void KickEditor::Layout() {
  panel_->setGeometry(rect());
  for (const auto& [widget, place] : places_) widget->setGeometry(panel_->Place(place));
  ShowPresetName();
}

// --- The link ----------------------------------------------------------------

void KickEditor::Receive() {
  std::vector<LinkMessage> messages;
  link_.Receive(messages);
  Take(messages);
  if (!link_.Open()) LinkEnded();
}

void KickEditor::Send(const LinkMessage& message) {
  const qint64 until = clock_.elapsed() + kEchoMs;
  if (const auto* m = std::get_if<PortMessage>(&message))
    awaitedPorts_[m->port] = {m->value, until};
  if (const auto* m = std::get_if<NodesMessage>(&message)) awaitedNodes_ = {m->nodes, until};
  link_.Send(message);
  if (!link_.Open()) LinkEnded();
}

void KickEditor::LinkEnded() {
  if (!linkNotifier_->isEnabled()) return;
  linkNotifier_->setEnabled(false);
  emit linkClosed();
}

template <class T>
bool KickEditor::IsEcho(Awaited<T>& awaited, const T& value) {
  if (awaited.until < 0 || clock_.elapsed() > awaited.until) {
    awaited.until = -1;
    return false;
  }
  if (value == awaited.value) awaited.until = -1;  // the last one: caught up
  return true;
}

void KickEditor::TakeSize(const SizeMessage& size) {
  const qreal ratio = devicePixelRatioF();
  hostSize_ = {size.width, size.height};
  resize(std::max(int(size.width / ratio), kPanelWidth),
         std::max(int(size.height / ratio), kPanelHeight));
  // A panel that needs more room than the host gave asks for it.
  const QSize needed = hostSize_.expandedTo(
      QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))));
  if (needed == hostSize_) return;
  hostSize_ = needed;
  Send(SizeMessage{needed.width(), needed.height()});
}

void KickEditor::Take(const std::vector<LinkMessage>& messages) {
  // All that arrived at once makes one new kick, not one render each.
  KickState state = document_.Session().State();
  auto takePort = [&](const PortMessage& m) {
    if (IsEcho(awaitedPorts_[m.port], m.value)) return;
    if (m.port >= kFirstSliderPort && m.port < kFirstSwitchPort) {
      const ControlRow& row = kControls[m.port - kFirstSliderPort];
      // The slider held in a drag goes on as the drag says: the host may
      // still be catching up with it.
      if (!panel_->Slider(row.id)->isSliderDown())
        state.controls[row.id] = PositionOf(row, m.value);
    } else if (m.port >= kFirstSwitchPort && m.port < kPortCount) {
      const auto s = Toggle(m.port - kFirstSwitchPort);
      if (KickSwitch(state.controls, s)) SetKickSwitch(state.controls, s, SwitchOn(s, m.value));
      if (QCheckBox* check = NoteSwitch(s)) {
        const QSignalBlocker quiet(check);  // the host's value, not sent back
        check->setChecked(SwitchOn(s, m.value));
      }
    }
  };
  for (const LinkMessage& message : messages) {
    std::visit(Overloaded{
                   takePort,
                   [&](const NodesMessage& m) {
                     if (!IsEcho(awaitedNodes_, m.nodes)) state.nodes = m.nodes.Vector();
                   },
                   [&](const KickMessage& m) {
                     // The host's kick after its preset or session: no echo
                     // of the editor's, and what the host sends after it is
                     // its own too.
                     for (std::uint32_t i = 0; i < kControlPortCount; ++i) {
                       awaitedPorts_[kFirstSliderPort + i].until = -1;
                       takePort(PortMessage{kFirstSliderPort + i, m.ports[i]});
                     }
                     awaitedNodes_.until = -1;
                     state.nodes = m.nodes.Vector();
                   },
                   [&](const SizeMessage& m) { TakeSize(m); },
                   [](const auto&) {},
               },
               message);
  }
  if (state == document_.Session().State()) return;
  takingHostState_ = true;
  document_.SetState(state);
  takingHostState_ = false;
  // As the document holds it: a node list out of the rules is brought within
  // them here as in the plugin.
  host_ = document_.Session().State();
}

void KickEditor::SendChanges() {
  const KickState& now = document_.Session().State();
  for (const ControlRow& row : kControls) {
    if (now.controls[row.id] != host_.controls[row.id])
      Send(PortMessage{PortOf(row.id), float(PortValue(row, now.controls[row.id]))});
  }
  for (const SwitchPort& s : kSwitchPorts) {
    const std::optional<bool> on = KickSwitch(now.controls, s.id);
    if (on && on != KickSwitch(host_.controls, s.id))
      Send(PortMessage{PortOf(s.id), *on ? 1.0f : 0.0f});
  }
  if (now.nodes != host_.nodes) Send(NodesMessage{NodeList::Of(now.nodes)});
  host_ = now;
}

void KickEditor::OnKickChanged() {
  if (!takingHostState_) SendChanges();
  ShowPresetName();
}

void KickEditor::PlayKick() { Send(PlayMessage{}); }

// --- Presets -----------------------------------------------------------------

void KickEditor::ShowPresetName() {
  ShowPresetMark(presetLabel_, presets_->Mark(), document_.Session().State());
}

void KickEditor::LoadPreset() {
  if (const auto path = ChooseFile(this, presets_->LoadChoice(), runFileDialog))
    LoadPresetFile(path->toStdString());
}

void KickEditor::LoadPresetFile(const std::string& path) { presets_->Load(path); }

void KickEditor::SavePreset() {
  if (const auto path = ChooseFile(this, presets_->SaveChoice(), runFileDialog))
    presets_->Save(path->toStdString());
}

void KickEditor::InitPreset() { presets_->Init(); }

void KickEditor::MatchSample() {
  if (const auto path = ChooseFile(this, matcher_->Choice(), runFileDialog))
    MatchSampleFile(path->toStdString());
}

void KickEditor::MatchSampleFile(const std::string& path) { matcher_->Start(path); }

void KickEditor::dragEnterEvent(QDragEnterEvent* event) {
  if (FileDropped(*event)) event->acceptProposedAction();
}

void KickEditor::dropEvent(QDropEvent* event) {
  TakeDroppedFile(
      *event, [this](const std::string& path) { LoadPresetFile(path); },
      [this](const std::string& path) { MatchSampleFile(path); });
}

void KickEditor::StepPreset(int step) { presets_->Step(step); }

}  // namespace thudly
