#include "qt/panel/kick_panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "core/model/typed_value.h"
#include "qt/panel/envelope_editor.h"
#include "qt/panel/std_text.h"
#include "qt/panel/up_down.h"
#include "qt/panel/value_label.h"
#include "qt/panel/waveform_view.h"

namespace thudly {

namespace {

// Where each slider, its caption and its value label sit in the designed
// panel: the slider's left and top, the caption's left, the label's right
// edge and the top of both.
struct SliderPlace {
  Control id;
  int left, top, captionLeft, labelRight, labelTop;
};
constexpr SliderPlace kSliderPlaces[] = {
    {Control::StartFreq, 404, 28, 408, 548, 12},
    {Control::BodyFreq, 404, 64, 408, 548, 48},
    {Control::SweepTime, 404, 140, 408, 548, 124},
    {Control::SweepSpeed, 404, 176, 408, 548, 160},
    {Control::BodyTime, 403, 212, 408, 548, 196},
    {Control::Decay, 404, 248, 408, 548, 232},
    {Control::Distortion, 404, 284, 408, 548, 268},
    {Control::DistortionHardness, 404, 320, 408, 548, 304},
    {Control::Cutoff, 403, 356, 408, 548, 340},
    {Control::Resonance, 403, 388, 408, 548, 372},
    {Control::Volume, 12, 212, 16, 157, 196},
};
static_assert(std::size(kSliderPlaces) == kControlCount, "a place for every control");

const SliderPlace& PlaceOf(Control c) {
  return *std::find_if(std::begin(kSliderPlaces), std::end(kSliderPlaces),
                       [c](const SliderPlace& p) { return p.id == c; });
}
constexpr int kSliderWidth = 150, kSliderHeight = 13;

// Where each switch sits: its check box, or its caption's top left and its
// two radio buttons.
struct SwitchPlace {
  Switch id;
  QRect box, second;
  QPoint caption;
};
constexpr SwitchPlace kSwitchPlaces[] = {
    {Switch::SweepType, {408, 100, 29, 17}, {440, 100, 29, 17}, {408, 84}},
    {Switch::Filter, {408, 404, 97, 17}, {}, {}},
    {Switch::BypassEnvelope, {12, 436, 113, 17}, {}, {}},
};
static_assert(std::size(kSwitchPlaces) == kSwitchCount, "a place for every switch");

const SwitchPlace& PlaceOf(Switch s) {
  return *std::find_if(std::begin(kSwitchPlaces), std::end(kSwitchPlaces),
                       [s](const SwitchPlace& p) { return p.id == s; });
}

// The duration row under the waveform: "Duration:" and its value, which
// move left when they would come closer than the gap to the row's limit.
constexpr int kDurationCaptionLeft = 240, kDurationLeft = 292, kDurationTop = 156;
constexpr int kDurationGap = 4;

// The views' designed rectangles; at a larger size they take the room.
constexpr QRect kWaveformPlace(12, 12, 385, 137);
constexpr QRect kEnvelopePlace(12, 236, 385, 197);
// The right column starts here; the rows under the waveform, and under the
// envelope editor, at these tops.
constexpr int kColumnLeft = 400, kUnderWaveform = 150, kUnderEnvelope = kEnvelopePlace.bottom();

// A run of wheel notches or arrow keys on one slider is one step of the
// history until this long passes without a step.
constexpr qint64 kRunGapMs = 1000;

// "20 Hz to 10000 Hz": the value labels at both ends of a slider.
QString RangeText(Control c) {
  if (c == Control::Decay) return "0% to 100% of the kick";
  auto at = [c](std::int32_t p) {
    ControlState controls = InitControls();
    controls[c] = p;
    return Q(ValueText(VoiceFor(controls), c, p, "."));
  };
  return at(RowOf(c).min) + " to " + at(RowOf(c).max);
}

// A slider's tooltip: what it does and its range.
QString SliderHelp(Control c) {
  return Q(RowOf(c).help) + ".\n" + RangeText(c) +
         ". Click it, then turn the wheel or press the arrow keys; double-click its value to "
         "type one.";
}

}  // namespace

template <class W>
W* KickPanel::Put(W* w, QRect designed) {
  placed_.push_back({w, designed});
  w->setGeometry(designed);
  return w;
}

KickPanel::KickPanel(KickDocument& document, QWidget* parent)
    : QWidget(parent), document_(document) {
  setMinimumSize(kPanelWidth, kPanelHeight);
  resize(kPanelWidth, kPanelHeight);
  CreateViews();
  CreateSliders();
  CreateSwitches();
  CreateLabels();

  QAction* undo = document_.History()->createUndoAction(this);
  undo->setShortcut(QKeySequence::Undo);
  QAction* redo = document_.History()->createRedoAction(this);
  redo->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  for (QAction* a : {undo, redo}) a->setShortcutContext(Qt::WindowShortcut);
  addActions({undo, redo});

  // Every slider, switch and label as the document has the kick.
  Changes all;
  all.labels.set();
  all.noteName = all.duration = all.nodes = all.controls = true;
  Show(all);
  connect(&document_, &KickDocument::changed, this, [this](const Changes& c) { Show(c); });
  qApp->installEventFilter(this);
}

// --- Building ----------------------------------------------------------------

void KickPanel::CreateViews() {
  waveformView_ = new WaveformView(this, kWaveformPlace.width(), kWaveformPlace.height());
  Put(waveformView_, kWaveformPlace);
  waveformView_->setToolTip(
      "The kick. Drag it onto a DAW or a folder; right-click for a close-up of the sweep");
  connect(waveformView_, &WaveformView::mouseReleased, this, [this](QMouseEvent* e) {
    if (e->button() == Qt::RightButton) SetSweepView(!sweepView_);
    DrawWaveform();
  });
}

void KickPanel::CreateSliders() {
  for (const ControlRow& control : kControls) {
    const SliderPlace& place = PlaceOf(control.id);
    auto* s = Put(new QSlider(Qt::Horizontal, this),
                  QRect(place.left, place.top, kSliderWidth, kSliderHeight));
    s->setObjectName(Q(control.name));
    s->setRange(control.min, control.max);
    s->setValue(control.designPosition);
    s->setSingleStep(control.arrowStep);  // 0: the arrow keys leave it alone
    s->setPageStep(1);
    s->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    s->setToolTip(SliderHelp(control.id));
    connect(s, &QSlider::valueChanged, this,
            [this, c = control.id](int position) { StepSlider(c, position); });
    // A drag is one step of the history, from its press to its release.
    connect(s, &QSlider::sliderPressed, this, [this] { sliderRun_ = 0; });
    connect(s, &QSlider::sliderReleased, this, [this] { sliderRun_ = 0; });
    sliders_[std::size_t(control.id)] = s;
  }
}

void KickPanel::CreateSwitches() {
  for (const SwitchRow& row : kSwitches) {
    const SwitchPlace& place = PlaceOf(row.id);
    const auto set = [this, s = row.id](bool on) {
      document_.Edit([s, on](KickSession& session) { return session.SetSwitch(s, on); });
    };
    if (row.IsChoice()) {
      auto& radios = choices_[std::size_t(row.id)];
      for (bool on : {false, true}) {
        QRadioButton* radio =
            Put(new QRadioButton(Q(row.choices[on]), this), on ? place.second : place.box);
        radio->setToolTip(Q(row.choiceHelp[on]));
        radios[on] = radio;
      }
      radios[0]->setChecked(true);
      // A radio button acts when it becomes checked.
      for (bool on : {false, true}) {
        connect(radios[on], &QRadioButton::toggled, this, [set, on](bool checked) {
          if (checked) set(on);
        });
      }
    } else {
      QCheckBox* check = Put(new QCheckBox(Q(row.caption), this), place.box);
      check->setToolTip(Q(row.help));
      connect(check, &QCheckBox::toggled, this, set);
      checks_[std::size_t(row.id)] = check;
    }
  }
  noteStepper_ = Put(new NoteStepper(this), {536, 78, 17, 25});
  connect(noteStepper_, &NoteStepper::stepped, this, [this](UpDownDirection d) {
    OnNoteStep(d == UpDownDirection::Up ? 1 : d == UpDownDirection::Down ? -1 : 0);
  });
  noteStepper_->setToolTip("Steps the body frequency to the next note up or down (E1 to G3)");
}

void KickPanel::CreateLabels() {
  auto caption = [this](const QString& text, int left, int top) {
    auto* label = new QLabel(text, this);
    label->adjustSize();
    return Put(label, QRect(QPoint(left, top), label->size()));
  };
  auto valueLabel = [this](ValueLabel::Anchor anchor, int x, int top) {
    auto* label = new ValueLabel(this, anchor, x, top);
    placed_.push_back({label, QRect(x, top, 0, 0)});
    return label;
  };
  using A = ValueLabel::Anchor;
  for (const ControlRow& control : kControls) {
    const SliderPlace& place = PlaceOf(control.id);
    caption(Q(control.caption), place.captionLeft, place.labelTop);
    ValueLabel* label = valueLabel(A::Right, place.labelRight, place.labelTop);
    connect(label, &ValueLabel::doubleClicked, this, [this, c = control.id] { TypeValue(c); });
    valueLabels_[std::size_t(control.id)] = label;
  }
  for (const SwitchRow& row : kSwitches) {
    if (row.IsChoice())
      caption(Q(row.caption), PlaceOf(row.id).caption.x(), PlaceOf(row.id).caption.y());
  }
  caption("Bodynote", 484, 84);
  durationCaption_ = caption("Duration:", kDurationCaptionLeft, kDurationTop);
  caption("Samples:", 240, 176);
  noteLabel_ = valueLabel(A::Right, 494, 48);
  durationLabel_ = valueLabel(A::Left, kDurationLeft, kDurationTop);
  sampleCountLabel_ = valueLabel(A::Left, 292, 176);
  sweepViewLabel_ = Put(new QLabel("Sweep", this), {184, 156, 35, 13});
  sweepViewLabel_->setAlignment(Qt::AlignCenter);
  sweepViewLabel_->hide();
  nodeLevelLabel_ = valueLabel(A::Right, 230, 437);
  nodeFreqLabel_ = valueLabel(A::Right, 230, 453);
  nodeLevelLabel_->hide();
  nodeFreqLabel_->hide();

  envelopeEditor_ = new EnvelopeEditor(
      this, document_.Session(), nodeLevelLabel_, nodeFreqLabel_,
      {.edit = [this](const auto& operation) { document_.Edit(operation, envelopeGesture_); },
       .gestureStarts = [this] { envelopeGesture_ = document_.NewGesture(); }});
  Put(envelopeEditor_, kEnvelopePlace);
  envelopeEditor_->setToolTip(
      "The envelope over the sweep. Press on empty ground to add a node and drag it; drag a "
      "node to move it; right-click an inner node to delete it");
  envelopeEditor_->DrawEnvelopeBackground();
}

// --- Layout ------------------------------------------------------------------

QRect KickPanel::Place(const QRect& designed) const {
  const int dx = width() - kPanelWidth, dy = height() - kPanelHeight;
  const int waveformGrowth = dy / 2;
  QRect r = designed;
  if (designed.left() >= kColumnLeft) r.translate(dx, 0);
  if (designed.top() > kUnderEnvelope)
    r.translate(0, dy);
  else if (designed.top() >= kUnderWaveform && designed.left() < kColumnLeft)
    r.translate(0, waveformGrowth);
  return r;
}

void KickPanel::Layout() {
  const int dx = width() - kPanelWidth, dy = height() - kPanelHeight;
  const int waveformGrowth = dy / 2;
  for (const Placed& p : placed_) {
    if (auto* label = dynamic_cast<ValueLabel*>(p.widget)) {
      const QRect at = Place(p.designed);
      label->MoveAnchor(at.left(), at.top());
    } else if (p.widget == waveformView_) {
      const QSize size = kWaveformPlace.size() + QSize(dx, waveformGrowth);
      if (waveformView_->size() != size) waveformView_->setFixedSize(size);
      waveformView_->move(kWaveformPlace.topLeft());
    } else if (p.widget == envelopeEditor_) {
      envelopeEditor_->setGeometry(QRect(kEnvelopePlace.topLeft() + QPoint(0, waveformGrowth),
                                         kEnvelopePlace.size() + QSize(dx, dy - waveformGrowth)));
    } else {
      p.widget->setGeometry(Place(p.designed));
    }
  }
  ShowDuration();
  if (shown_) DrawWaveform();
}

void KickPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

void KickPanel::KeepDurationLeftOf(int x) {
  durationRightLimit_ = x;
  ShowDuration();
}

// --- The kick: what changed ---------------------------------------------------

void KickPanel::Show(const Changes& changes) {
  // A position set from elsewhere than its slider (a typed value, the note
  // stepper, undo) moves the slider too.
  if (changes.controls || changes.labels.any()) ShowControls();
  const VoiceParams& v = Session().Voice();
  for (const ControlRow& control : kControls) {
    if (changes.labels.test(std::size_t(control.id)))
      Label(control.id)
          ->SetCaption(
              Q(ValueText(v, control.id, Session().Position(control.id), LocaleDecimal())));
  }
  if (changes.noteName)
    noteLabel_->SetCaption(Q(thudly::NoteLabel(Session().Position(Control::BodyFreq))));
  if (changes.duration) ShowDuration();
  if (changes.labels.test(std::size_t(Control::Cutoff)) ||
      changes.labels.test(std::size_t(Control::Resonance)))
    ShowCutoffCorner();
  if (changes.nodes) envelopeEditor_->DrawEnvelope();
  if (changes.sound) DrawWaveform();
}

void KickPanel::ShowControls() {
  // Shown, not done again: the widgets' own signals stay quiet.
  for (const ControlRow& control : kControls) {
    const QSignalBlocker quiet(Slider(control.id));
    Slider(control.id)->setValue(Session().Position(control.id));
  }
  for (const SwitchRow& row : kSwitches) {
    const bool on = row.isOn(Session().Controls());
    if (row.IsChoice()) {
      const auto& radios = choices_[std::size_t(row.id)];
      const QSignalBlocker quietOff(radios[0]), quietOn(radios[1]);
      radios[on]->setChecked(true);
    } else {
      const QSignalBlocker quiet(checks_[std::size_t(row.id)]);
      checks_[std::size_t(row.id)]->setChecked(on);
    }
  }
}

void KickPanel::ShowDuration() {
  const VoiceParams& v = Session().Voice();
  sampleCountLabel_->SetCaption(Q(thudly::SampleCountLabel(v)));
  durationLabel_->SetCaption(Q(thudly::DurationLabel(v)));
  // At the longest kicks the duration would run past its limit, which
  // keeps its place: then the duration and its caption move left, as far
  // as they need and no further.
  const QRect caption = Place(QRect(kDurationCaptionLeft, kDurationTop, 0, 0));
  const QRect value = Place(QRect(kDurationLeft, kDurationTop, 0, 0));
  const int limit = durationRightLimit_ > 0 ? durationRightLimit_ : width();
  const int shift = std::max(0, value.left() + durationLabel_->width() + kDurationGap - limit);
  durationCaption_->move(caption.left() - shift, caption.top());
  durationLabel_->MoveAnchor(value.left() - shift, value.top());
}

// The cutoff's label shows the filter's nominal setting; the tooltip tells
// where its response is really 3 dB down at the resonance set.
void KickPanel::ShowCutoffCorner() {
  const QString text = Q(CutoffCornerText(Session().Voice(), LocaleDecimal()));
  Label(Control::Cutoff)->setToolTip(text);
  Slider(Control::Cutoff)->setToolTip(SliderHelp(Control::Cutoff) + "\n" + text + ".");
}

QRadioButton* KickPanel::SweepTypeSwitch(SweepType t) const {
  return choices_[std::size_t(Switch::SweepType)][t == SweepType::B];
}

// --- The controls ----------------------------------------------------------

void KickPanel::StepSlider(Control c, std::int32_t position) {
  // A step of anything else (a switch, a preset, the envelope, an undo)
  // ends a slider's run.
  const bool sameRun = sliderRun_ != 0 && document_.LastGesture() == sliderRun_ &&
                       c == runControl_ &&
                       (Slider(c)->isSliderDown() || runClock_.elapsed() < kRunGapMs);
  if (!sameRun) sliderRun_ = document_.NewGesture();
  runControl_ = c;
  runClock_.restart();
  document_.Edit([c, position](KickSession& s) { return s.SetPosition(c, position); }, sliderRun_);
}

// Within the slider's range, as the slider would have it.
std::int32_t KickPanel::OnSlider(Control c, std::int32_t position) const {
  return std::clamp(position, std::int32_t(Slider(c)->minimum()),
                    std::int32_t(Slider(c)->maximum()));
}

void KickPanel::OnNoteStep(int step) {
  // A step of the body frequency's run, as its wheel notches are.
  if (const auto target = NoteStep(Session().Position(Control::BodyFreq), step)) {
    const std::int32_t position = OnSlider(Control::BodyFreq, *target);
    if (position != Session().Position(Control::BodyFreq)) StepSlider(Control::BodyFreq, position);
  }
}

void KickPanel::TypeValue(Control c) {
  TypeValueOver(
      Label(c),
      [this, c](const std::string& text) {
        return ParseTypedValue(Session().Voice(), c, Session().Position(c), text, LocaleDecimal());
      },
      [this, c](std::int32_t position) {
        // As a drag: one step of its own.
        sliderRun_ = 0;
        document_.Edit(
            [c, p = OnSlider(c, position)](KickSession& s) { return s.SetPosition(c, p); });
      });
}

void KickPanel::TypeValueOver(ValueLabel* label, std::function<TypedValue(const std::string&)> read,
                              std::function<void(std::int32_t)> apply) {
  CloseTypedField();
  auto* field = new QLineEdit(label->text(), label->parentWidget());
  typedField_ = field;
  field->setObjectName("typedValue");
  const int width = std::max(label->width(), 80);
  field->setGeometry(label->geometry().right() + 1 - width, label->y() - 2, width,
                     label->height() + 4);
  field->selectAll();
  field->show();
  field->setFocus();
  connect(field, &QLineEdit::returnPressed, this, [this, field, read, apply] {
    const TypedValue typed = read(field->text().toStdString());
    if (!typed.position) {
      // Not a value: the field stays open and says why.
      field->setToolTip(Q(typed.error));
      QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), Q(typed.error), field);
      return;
    }
    CloseTypedField();
    apply(*typed.position);
  });
}

void KickPanel::CloseTypedField() {
  QLineEdit* field = std::exchange(typedField_, nullptr);
  if (!field) return;
  // Gone at once for everyone; deleted once its own signal has returned.
  field->setObjectName({});
  field->hide();
  field->deleteLater();
}

// --- Rendering -------------------------------------------------------------

void KickPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  waveformView_->Clear();
  envelopeEditor_->DrawEnvelope();
  document_.Render();
  DrawWaveform();
  ShowDuration();
}

// The whole kick of the last render, or its sweep close-up.
void KickPanel::DrawWaveform() {
  const KickRender& k = preview_ ? *preview_ : Session().Kick();
  waveformView_->DrawWaveform(k.sampleBuffer, k.kickLength, k.sweepLength, sweepView_, reference_);
}

void KickPanel::PreviewKick(const KickRender* kick) {
  if (!kick && !preview_) return;
  preview_ = kick;
  if (shown_) DrawWaveform();
}

void KickPanel::SetReference(std::vector<float> samples) {
  if (samples == reference_) return;
  reference_ = std::move(samples);
  if (shown_) DrawWaveform();
}

void KickPanel::SetSweepView(bool on) {
  sweepView_ = on;
  sweepViewLabel_->setVisible(on);
}

// --- The mouse wheel and the typed value's keys --------------------------------

bool KickPanel::eventFilter(QObject* watched, QEvent* event) {
  if (typedField_ && watched == typedField_) {
    // Escape, or a click elsewhere, leaves the value as it was.
    const bool escape = event->type() == QEvent::KeyPress &&
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (escape || event->type() == QEvent::FocusOut) CloseTypedField();
    return escape;
  }
  if (event->type() != QEvent::Wheel) return false;
  // Only wheel turns aimed at this panel's window while it is active: a
  // dialog's file list keeps its own wheel.
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || target->window() != window() || !window()->isActiveWindow()) return false;
  // Any slider of the window with the focus, the panel's or another.
  auto* slider = qobject_cast<QSlider*>(QApplication::focusWidget());
  if (!slider || slider->window() != window()) return true;
  const int w = static_cast<QWheelEvent*>(event)->angleDelta().y();  // the vertical wheel only
  // One position per wheel event, whatever the size of the turn.
  if (w != 0) slider->setValue(slider->value() + (w > 0 ? 1 : -1));
  return true;
}

}  // namespace thudly
