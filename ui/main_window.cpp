/*
 * Builds the program's main window and ties its controls to the kick: a slider, box or button
 * changes voice_ or envelope_, RegenerateSample() renders both into kick_, and the waveform view,
 * playback, export and drag-out all read that result. The slider widgets hold the positions that
 * presets save and restore, while voice_ holds the values derived from them. Handlers get a sender
 * when a control raised them and null when code only wants fields and labels brought up to date.
 * Construction order matters: controls first, then labels and the envelope editor, then the
 * settings and the initial preset, whose handlers use all of these.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDrag>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <filesystem>

#include "envelope/envelope_view.h"
#include "output/atomic_file.h"
#include "output/export.h"
#include "output/wav.h"
#include "presets/settings.h"
#include "ui/clipboard.h"
#include "ui/close_request.h"
#include "ui/up_down.h"
#include "ui/value_label.h"
#include "ui/waveform_view.h"

namespace thudly {

namespace {

// The status bar ends exactly at these edges: its top of 540 plus a height of 19 gives 559, and
// its panels of 180, 250 and 131 add up to 561.
constexpr int kClientWidth = 561;
constexpr int kClientHeight = 559;

// Where each slider and its value label sit: the slider's left and top, the
// label's right edge and top.
struct SliderPlace {
  int left, top, labelRight, labelTop;
};
// Indexed by the numeric value of Control, so the rows must keep that order. A missing row would
// still compile and leave its slider at 0, 0. The value label sits 16 pixels above its slider,
// level with the caption: 12 against 28 in the first row.
constexpr std::array<SliderPlace, kControlCount> kSliderPlaces = {{
    {404, 28, 548, 12},    // tbfStart
    {404, 64, 548, 48},    // tbfEnd
    {404, 140, 548, 124},  // tbSweep
    {404, 176, 548, 160},  // tbVSweep
    {403, 212, 548, 196},  // tbEnd
    {404, 248, 548, 232},  // tbDecay
    {404, 284, 548, 268},  // tbDist
    {404, 320, 548, 304},  // tbDistHardness
    {403, 356, 548, 340},  // tbCut
    {403, 388, 548, 372},  // tbRes
    {12, 212, 157, 196},   // tbVolume
    {235, 212, 379, 196},  // tbBPM
}};

// The change handler of each slider, in the order of the control table.
using SliderHandler = void (TfrmMain::*)(QObject*);
// Also indexed by Control. A row left out would be a null member pointer, and calling it through a
// slider's signal or from FormCreate() would be undefined.
constexpr std::array<SliderHandler, kControlCount> kSliderHandlers = {
    &TfrmMain::tbfStartChange, &TfrmMain::tbfEndChange,         &TfrmMain::tbSweepChange,
    &TfrmMain::tbVSweepChange, &TfrmMain::tbEndChange,          &TfrmMain::tbDecayChange,
    &TfrmMain::tbDistChange,   &TfrmMain::tbDistHardnessChange, &TfrmMain::tbCutChange,
    &TfrmMain::tbResChange,    &TfrmMain::tbVolumeChange,       &TfrmMain::tbBPMChange,
};

struct Caption {
  const char* text;
  int left, top;
};
constexpr Caption kCaptions[] = {
    {"Startfreq", 408, 12},   {"Bodyfreq", 408, 48},
    {"Sweeptype", 408, 84},   {"Bodynote", 484, 84},
    {"Sweeptime", 408, 124},  {"Sweepspeed", 408, 160},
    {"Bodytime", 408, 196},   {"Decay", 408, 232},
    {"Distortion", 408, 268}, {"Distortion hardness", 408, 304},
    {"Cutoff", 408, 340},     {"Resonance", 408, 372},
    {"Duration:", 240, 156},  {"Samples:", 240, 176},
    {"Volume", 16, 196},      {"BPM", 241, 196},
};

// ChooseFile() refers to filters by position in these lists, so the first entry is also its
// fallback when the dialog's selection isn't found.
const QStringList kPresetFilters = {"Thudly presets (*.tdy)", "All files (*)"};
const QStringList kSampleFilters = {"Wave files (*.wav)", "All files (*)"};
constexpr const char* kCredit = "Thudly team";
constexpr const char* kContact = "Help: see README";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Returns the widget it was given, so that creation, placing and assignment fit in one expression.
// Ownership stays with the parent passed to the widget's constructor.
template <class W>
W* Place(W* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
  return w;
}

}  // namespace

TfrmMain::TfrmMain(Paths paths, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      paths_(std::move(paths)) {
  // Set before FormCreate(), so a reporter is in place before any handler can run. The message box
  // runs its own event loop, so timers and other events go on while it is open.
  reportError = [this](const QString& text) { QMessageBox::critical(this, kAppTitle, text); };
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // Removed first: FormDestroy() may open an error box, and events handled meanwhile should no
  // longer pass through this half-closed window's filter.
  qApp->removeEventFilter(this);
  FormDestroy();
}

// --- Start-up, first showing, shut-down ------------------------------------

void TfrmMain::FormCreate() {
  setFixedSize(kClientWidth, kClientHeight);
  QFont font("Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);
  // These three calls come before anything that runs a handler: handlers write to value labels,
  // the duration labels and the status panels without checking for null.
  CreateControls();
  CreateLabels();
  CreateStatusBar();

  setWindowTitle(kAppTitle);
  QApplication::setApplicationDisplayName(kAppTitle);
  StatusPanels[0]->setText(QString("v0.0.3 (alpha) ") + kCredit);

  MakeDataFolders(paths_.dataFolder);
  const Settings settings = LoadSettings(paths_.settingsFile);
  voice_.Bpm = settings.lastBpm;
  // If the saved setting is on, this raises toggled and runs cbStayOnTopClick(). The window has no
  // native counterpart yet, so just the widget's flags change, and the native window is later
  // created with them.
  cbStayOnTop->setChecked(settings.alwaysOnTop);

  // Takes the editor's size in pixels, so it must follow CreateLabels(), which creates pbEnv.
  envelope_.ResetEnvelope(pbEnv->width(), pbEnv->height());
  // The rate and sweep type are in place before the handlers below first work out durations and
  // sweep speed from voice_.
  voice_.SampleRate = kSampleRate;
  SetSweepType(voice_, SweepType::A);
  // The slider clamps a saved tempo to its range, and the handler then applies the slider's
  // position to voice_. The explicit call after it covers a saved tempo equal to the design
  // position, for which setValue() raises no signal.
  Slider(Control::BPM)->setValue(voice_.Bpm);
  tbBPMChange(nullptr);
  // Renders once, at its end. The loop that follows passes null senders, so it refreshes fields
  // and labels without rendering again; BPM is missing there because its handler has just been
  // called.
  btnInitClick(nullptr);
  // Every field and label in step with its control, whether or not setting
  // a position raised an event.
  for (Control c : {Control::fEnd, Control::fStart, Control::End, Control::Sweep, Control::VSweep,
                    Control::Decay, Control::Volume, Control::Dist, Control::DistHardness,
                    Control::Cut, Control::Res})
    (this->*kSliderHandlers[std::size_t(c)])(nullptr);
  pbEnv->DrawEnvelopeBackground();

  qApp->installEventFilter(this);
  closeThroughDialogs_ = std::make_unique<CloseThroughDialogs>(this);
}

void TfrmMain::FormShow() {
  pbSample->Clear();
  pbEnv->DrawEnvelope();
  RegenerateSample();
  UpdateDuration();
}

void TfrmMain::FormDestroy() {
  // Both closeEvent() and the destructor come here. Closing normally does the work, and the
  // destructor then finds the flag set, so the settings are written once.
  if (destroyed_) return;
  destroyed_ = true;
  // No tick may play once the buffers start to go.
  Timer->stop();
  StopPlayback();
  try {
    // A returned name means the old file was unreadable and has been set aside under it. A failed
    // save arrives as FileError instead and is reported here, which also keeps it from escaping
    // the destructor.
    if (const auto keptAs =
            SaveSettings(paths_.settingsFile, {voice_.Bpm, cbStayOnTop->isChecked()})) {
      reportError(QString("The settings file %1 could not be read as settings. It was kept as %2, "
                          "and a new one was written.")
                      .arg(Q(paths_.settingsFile), Q(*keptAs)));
    }
  } catch (const FileError& e) {
    reportError(QString("The settings could not be saved.\n%1").arg(Q(e.what())));
  }
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window gets a show event again after being hidden or minimized; centring and the first
  // drawing belong to the first one alone.
  if (shown_) return;
  shown_ = true;
  // Centres within the area left free by panels. On a free area of 1920 by 1080 at the origin, the
  // centres are (959, 539) and (280, 279), so the window moves to (679, 260).
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  FormShow();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Runs before the close is accepted, so an error about the settings still has a visible window
  // to belong to.
  FormDestroy();
  event->accept();
}

void TfrmMain::CreateControls() {
  for (const ControlSpec& control : kControls) {
    const SliderPlace& place = kSliderPlaces[std::size_t(control.id)];
    auto* s = Place(new QSlider(Qt::Horizontal, this), place.left, place.top, 150, 13);
    s->setObjectName(QString::fromUtf8(control.name.data(), qsizetype(control.name.size())));
    // The range must precede the value: a new QSlider spans 0 to 99 and would clamp a position
    // such as 2000 to 99.
    s->setRange(control.min, control.max);
    s->setValue(control.designPosition);
    s->setSingleStep(control.arrowStep);  // 0: the arrow keys leave it alone
    s->setPageStep(1);
    s->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    const SliderHandler handler = kSliderHandlers[std::size_t(control.id)];
    // Connected after the initial setValue() on purpose: the handler writes to a value label, and
    // CreateLabels() has not made those yet. The slider passes itself as sender, so later changes
    // render, whether made by the user or by setValue().
    connect(s, &QSlider::valueChanged, this, [this, s, handler] { (this->*handler)(s); });
    sliders_[std::size_t(control.id)] = s;
  }

  pbSample = new TWaveformView(this, 385, 137);
  pbSample->move(12, 12);
  pbSample->onMouseUp = [this](QMouseEvent* e) { pbSampleMouseUp(e->button()); };
  pbSample->onMouseDown = [this](QMouseEvent* e) { pbSampleMouseDown(e); };
  // The detector is fed by the press and move callbacks of the waveform view and calls
  // DragOutKick() when it recognises a drag.
  dragDetector_ = new TDragDetector(pbSample, [this] { DragOutKick(); });
  pbSample->onMouseMove = [this](QMouseEvent* e) { dragDetector_->Move(e); };

  auto button = [this](const char* caption, int left, int top, int width, auto handler) {
    auto* b = Place(new QPushButton(caption, this), left, top, width, 25);
    connect(b, &QPushButton::clicked, this, [this, b, handler] { (this->*handler)(b); });
    return b;
  };
  btnKick = button("Kick", 12, 160, 41, &TfrmMain::btnKickClick);
  btnLoop = button("Loop", 77, 160, 41, &TfrmMain::btnLoopClick);
  btnStop = button("Stop", 118, 160, 41, &TfrmMain::btnStopClick);
  // Loop and Stop are enabled in turn, beginning with Loop; btnLoopClick() and btnStopClick() swap
  // them.
  btnStop->setEnabled(false);
  btnLoadPreset = button("Load preset", 12, 480, 75, &TfrmMain::btnLoadPresetClick);
  btnSavePreset = button("Save preset", 88, 480, 75, &TfrmMain::btnSavePresetClick);
  btnSaveSample = button("Save sample", 244, 480, 75, &TfrmMain::btnSaveSampleClick);
  btnToClipboard = button("Copy sample", 320, 480, 75, &TfrmMain::btnToClipboardClick);
  btnInit = button("Init preset", 12, 506, 75, &TfrmMain::btnInitClick);

  auto check = [this](const char* caption, int left, int top, int width, auto handler) {
    auto* c = Place(new QCheckBox(caption, this), left, top, width, 17);
    // toggled, unlike clicked, also fires when code changes the box, so presets and settings reach
    // voice_ or the window flags through the same handlers. Setting a box to the state it already
    // has raises nothing.
    connect(c, &QCheckBox::toggled, this, [this, c, handler] { (this->*handler)(c); });
    return c;
  };
  cbBypassEnv = check("Bypass envelope", 12, 436, 113, &TfrmMain::cbBypassEnvClick);
  cbFilter = check("LP 24dB", 408, 404, 97, &TfrmMain::cbFilterClick);
  cbStayOnTop = check("Always on top", 464, 520, 97, &TfrmMain::cbStayOnTopClick);

  rbSweepA = Place(new QRadioButton("A", this), 408, 100, 29, 17);
  rbSweepB = Place(new QRadioButton("B", this), 440, 100, 29, 17);
  // Checked before the connections below, so no handler runs while the labels do not exist.
  // FormCreate() sets the matching sweep type itself.
  rbSweepA->setChecked(true);
  // A radio button's handler runs when it becomes checked.
  connect(rbSweepA, &QRadioButton::toggled, this, [this](bool on) {
    if (on) rbSweepAClick(rbSweepA);
  });
  connect(rbSweepB, &QRadioButton::toggled, this, [this](bool on) {
    if (on) rbSweepBClick(rbSweepB);
  });

  UpDown1 = Place(new TUpDown(this), 536, 78, 17, 25);
  UpDown1->SetOnChangingEx([this](QObject* sender, bool& allow, int value, UpDownDirection d) {
    UpDown1ChangingEx(sender, allow, value, d);
  });

  Timer = new QTimer(this);
  Timer->setTimerType(Qt::PreciseTimer);  // a beat: a coarse timer may be 5% off
  connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(Timer); });
}

void TfrmMain::CreateLabels() {
  for (const Caption& c : kCaptions) {
    auto* label = new QLabel(c.text, this);
    label->move(c.left, c.top);
    label->adjustSize();
  }
  using A = TValueLabel::Anchor;
  for (const ControlSpec& control : kControls) {
    const SliderPlace& place = kSliderPlaces[std::size_t(control.id)];
    valueLabels_[std::size_t(control.id)] =
        new TValueLabel(this, A::Right, place.labelRight, place.labelTop);
    valueLabels_[std::size_t(control.id)]->setObjectName(
        QString::fromUtf8(control.label.data(), qsizetype(control.label.size())));
  }
  // The two info labels are created ahead of pbEnv because its constructor takes them, together
  // with a reference to the envelope it edits.
  lbNote = new TValueLabel(this, A::Right, 494, 48);
  lbDuration = new TValueLabel(this, A::Left, 292, 156);
  lbNotelength = new TValueLabel(this, A::Right, 397, 156);
  lbNumSamples = new TValueLabel(this, A::Left, 292, 176);
  lbSweepView = Place(new QLabel("Sweep", this), 184, 156, 35, 13);
  lbSweepView->setAlignment(Qt::AlignCenter);
  lbSweepView->hide();
  lbNodeInfo = new TValueLabel(this, A::Right, 230, 437);
  lbFreqInfo = new TValueLabel(this, A::Right, 230, 453);
  lbNodeInfo->hide();
  lbFreqInfo->hide();

  // The view asks for the frequency trace through a callback each time it needs it, since a render
  // can change the trace and a span kept from earlier could dangle.
  pbEnv =
      new TEnvelopeView(this, envelope_, lbNodeInfo, lbFreqInfo,
                        {.regenerate = [this] { RegenerateSample(); },
                         .freqTrace = [this] { return std::span<const float>(kick_.FreqTrace); },
                         .decimal = [this] { return Decimal(); }});
  pbEnv->move(12, 236);
  // An added or deleted node redraws the editor, then renders.
  envelope_.OnEdited = [this] {
    pbEnv->DrawEnvelope();
    RegenerateSample();
  };
}

void TfrmMain::CreateStatusBar() {
  // Three sunken panels: 180 and 250 wide, the last to the right end.
  const int widths[] = {180, 250, kClientWidth - 430};
  const Qt::Alignment align[] = {Qt::AlignCenter, Qt::AlignCenter,
                                 Qt::AlignRight | Qt::AlignVCenter};
  int left = 0;
  for (int i = 0; i < 3; ++i) {
    auto* panel = Place(new QLabel(this), left, 540, widths[i], 19);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(align[i]);
    StatusPanels[std::size_t(i)] = panel;
    left += widths[i];
  }
  StatusPanels[2]->setText(kContact);
}

// --- The synthesis controls ------------------------------------------------

std::string TfrmMain::Decimal() const { return QLocale().decimalPoint().toStdString(); }

// Common path of all slider handlers: the position goes into voice_, the label is rewritten,
// dependent values follow, and a non-null sender ends in one render. With a null sender everything
// but the render happens, which is how callers batch several updates.
void TfrmMain::SliderChange(Control c, QObject* sender) {
  const std::int32_t p = Slider(c)->value();
  ApplyPosition(voice_, c, p);
  valueLabels_[std::size_t(c)]->SetCaption(Q(ValueLabel(voice_, c, p, Decimal())));
  if (c == Control::fEnd) lbNote->SetCaption(Q(NoteLabel(p)));
  switch (SpecOf(c).followUp) {
    case FollowUp::None: break;
    case FollowUp::Duration:
      UpdateDuration();
      // Decay is applied again after the length has changed. The null sender keeps this nested
      // call from rendering, so the change costs the one render at the end.
      tbDecayChange(nullptr);
      break;
    case FollowUp::Tempo:
      // QTimer accepts a new interval while running, so a loop in progress takes on the new tempo
      // without being started again.
      Timer->setInterval(TimerIntervalMs(voice_.Bpm));
      UpdateStepsLabel();
      return;  // the tempo never renders
  }
  if (sender) RegenerateSample();
}

void TfrmMain::tbfStartChange(QObject* sender) { SliderChange(Control::fStart, sender); }
void TfrmMain::tbfEndChange(QObject* sender) { SliderChange(Control::fEnd, sender); }
void TfrmMain::tbSweepChange(QObject* sender) { SliderChange(Control::Sweep, sender); }
void TfrmMain::tbVSweepChange(QObject* sender) { SliderChange(Control::VSweep, sender); }
void TfrmMain::tbEndChange(QObject* sender) { SliderChange(Control::End, sender); }
void TfrmMain::tbDecayChange(QObject* sender) { SliderChange(Control::Decay, sender); }
void TfrmMain::tbDistChange(QObject* sender) { SliderChange(Control::Dist, sender); }
void TfrmMain::tbDistHardnessChange(QObject* sender) {
  SliderChange(Control::DistHardness, sender);
}
void TfrmMain::tbCutChange(QObject* sender) { SliderChange(Control::Cut, sender); }
void TfrmMain::tbResChange(QObject* sender) { SliderChange(Control::Res, sender); }
void TfrmMain::tbVolumeChange(QObject* sender) { SliderChange(Control::Volume, sender); }
void TfrmMain::tbBPMChange(QObject* sender) { SliderChange(Control::BPM, sender); }

void TfrmMain::cbFilterClick(QObject*) {
  voice_.FilterOn = cbFilter->isChecked();
  RegenerateSample();
}

void TfrmMain::cbBypassEnvClick(QObject*) {
  voice_.BypassEnvelope = cbBypassEnv->isChecked();
  RegenerateSample();
}

void TfrmMain::rbSweepAClick(QObject*) {
  SetSweepType(voice_, SweepType::A);
  // The slider hasn't moved, but the same position has to be applied again under the new sweep
  // type. Null sender, because the render follows on the next line.
  tbVSweepChange(nullptr);
  RegenerateSample();
}

void TfrmMain::rbSweepBClick(QObject*) {
  SetSweepType(voice_, SweepType::B);
  tbVSweepChange(nullptr);
  RegenerateSample();
}

void TfrmMain::UpDown1ChangingEx(QObject*, bool& allowChange, int, UpDownDirection direction) {
  // The arrows move by notes, not slider positions: NoteStep() turns the current position and a
  // step of 1, -1 or 0 into a target, or into nothing, in which case the slider stays put.
  const int step = direction == UpDownDirection::Up     ? 1
                   : direction == UpDownDirection::Down ? -1
                                                        : 0;
  // The slider's change event then sets the note and renders.
  if (const auto target = NoteStep(Slider(Control::fEnd)->value(), step))
    Slider(Control::fEnd)->setValue(*target);
  // Refusing the change keeps the arrows' own counter still, so it can't reach an end and block
  // them; the slider alone holds the position.
  allowChange = false;
}

void TfrmMain::cbStayOnTopClick(QObject*) {
  const Qt::WindowFlags flags =
      windowFlags().setFlag(Qt::WindowStaysOnTopHint, cbStayOnTop->isChecked());
  // setWindowFlags would make a new native window (hidden, then shown again,
  // with a new id that a window manager or a tool holding the old one never
  // sees); the native window takes the hint as it is.
  overrideWindowFlags(flags);
  // Null until the window is first created, when the flags stored above are enough.
  if (QWindow* native = windowHandle()) native->setFlags(flags);
}

void TfrmMain::UpdateDuration() {
  // The qualifier is needed: inside the class the plain name finds this method, which hides the
  // namespace's function.
  thudly::UpdateDuration(voice_);
  lbDuration->SetCaption(Q(DurationLabel(voice_)));
  lbNumSamples->SetCaption(Q(SampleCountLabel(voice_)));
  UpdateStepsLabel();
}

// Depends on both the kick's length and the tempo, so UpdateDuration() and the tempo branch of
// SliderChange() each call it.
void TfrmMain::UpdateStepsLabel() { lbNotelength->SetCaption(Q(StepsLabel(voice_, Decimal()))); }

QString TfrmMain::LabelText(Control c) const { return valueLabels_[std::size_t(c)]->text(); }

int TfrmMain::TimerInterval() const { return Timer->interval(); }
bool TfrmMain::TimerEnabled() const { return Timer->isActive(); }

// --- Rendering -------------------------------------------------------------

void TfrmMain::RegenerateSample() {
  // Set while a preset is applied, when one control after another raises its handler. Each would
  // render; with the flag they update voice_ and the labels, and the caller renders once
  // afterwards.
  if (SuppressRegenerate) return;
  // Playback has been handed SampleBuffer, so it is stopped before RenderKick() writes a new kick
  // into it.
  StopPlayback();
  RenderKick(voice_, envelope_, filter_, kick_);
  ++renderCount_;
  DrawWaveform();
}

// Silences the current kick but leaves Timer running. A loop therefore survives a render and plays
// the new kick at its next tick; btnStopClick() stops the timer too.
void TfrmMain::StopPlayback() { playback_.StopPlayback(); }

// --- Playback --------------------------------------------------------------

void TfrmMain::btnKickClick(QObject*) { playback_.PlaySample(kick_.SampleBuffer); }

void TfrmMain::btnLoopClick(QObject*) {
  // The first kick sounds at once, since the timer's first tick comes a full interval later.
  btnStop->setEnabled(true);
  btnLoop->setEnabled(false);
  playback_.PlaySample(kick_.SampleBuffer);
  Timer->start();  // the next kick one interval later
}

void TfrmMain::btnStopClick(QObject*) {
  StopPlayback();
  Timer->stop();
  btnStop->setEnabled(false);
  btnLoop->setEnabled(true);
}

void TfrmMain::TimerTimer(QObject*) {
  // A kick still sounding is not cut; this tick is skipped.
  if (playback_.PlayingBuffer() == -1) playback_.PlaySample(kick_.SampleBuffer);
}

// A right-button release switches between the whole kick and its sweep; releasing any button
// redraws the waveform.
void TfrmMain::pbSampleMouseUp(Qt::MouseButton button) {
  if (button == Qt::RightButton) SetSweepView(!sweepView_);
  DrawWaveform();
}

// The whole kick of the last render, or its sweep close-up.
void TfrmMain::DrawWaveform() {
  pbSample->DrawWaveform(kick_.SampleBuffer, kick_.KickLength, kick_.SweepLength, sweepView_);
}

// Changes the flag and the label but doesn't redraw. Callers do that next: the mouse handler
// directly, preset loading and Init through their render.
void TfrmMain::SetSweepView(bool on) {
  sweepView_ = on;
  lbSweepView->setVisible(on);
}

// --- Presets ---------------------------------------------------------------

void TfrmMain::SetPresetName(const QString& name) {
  presetName_ = name;
  StatusPanels[1]->setText("Preset: " + name);
}

// Returns false on cancel or an empty selection and leaves chosen as it was. The filter index is
// optional: when given, it selects the starting filter and receives the one in use at acceptance.
// A filter not found in the list gives -1, which is raised to 0.
bool TfrmMain::ChooseFile(const FileDialogSetup& setup, QString& chosen) {
  QFileDialog dialog(this, setup.title, Q(paths_.dataFolder + "/" + setup.folder));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(setup.mode);
  dialog.setFileMode(setup.mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                           : QFileDialog::ExistingFile);
  dialog.setNameFilters(setup.filters);
  if (setup.filterIndex) dialog.selectNameFilter(setup.filters.value(*setup.filterIndex));
  dialog.setDefaultSuffix(setup.defaultSuffix);  // added to a name typed without one
  if (!setup.fileName.isEmpty()) dialog.selectFile(setup.fileName);
  if (!runFileDialog(dialog) || dialog.selectedFiles().isEmpty()) return false;
  if (setup.filterIndex)
    *setup.filterIndex = std::max<int>(0, int(setup.filters.indexOf(dialog.selectedNameFilter())));
  chosen = dialog.selectedFiles().first();
  return true;
}

void TfrmMain::btnSavePresetClick(QObject*) {
  QString path;
  if (!ChooseFile({QFileDialog::AcceptSave, "Save Thudly preset", kPresetsFolder, "untitled.tdy",
                   kPresetFilters, "tdy", &saveFilterIndex_},
                  path))
    return;
  SetPresetName(Q(PresetNameOf(path.toStdString())));
  PresetState preset;
  // Saves raw slider positions rather than the values in voice_, so loading can put them straight
  // back on the sliders.
  for (const ControlSpec& control : kControls)
    preset.controls[control.id] = Slider(control.id)->value();
  preset.controls.sweepType = rbSweepA->isChecked() ? SweepType::A : SweepType::B;
  preset.controls.filterOn = cbFilter->isChecked();
  preset.nodes = NodePixels(envelope_);
  try {
    WritePresetFile(path.toStdString(), preset);
  } catch (const FileError& e) {
    reportError(QString("The preset could not be saved.\n%1").arg(Q(e.what())));
  }
}

void TfrmMain::btnLoadPresetClick(QObject*) {
  QString path;
  // The open dialog adds no extension: a preset may be named without one.
  if (!ChooseFile(
          {QFileDialog::AcceptOpen, "Load Thudly preset", kPresetsFolder, {}, kPresetFilters, {}},
          path))
    return;
  PresetState preset;
  try {
    // Read in full into a local before any control changes, so a file that fails to load leaves
    // sliders, envelope, name and sound as they were.
    preset = ReadPresetFile(path.toStdString());
  } catch (const FileError& e) {
    // Nothing is applied: the kick on screen stays the one that is named.
    reportError(QString("The preset could not be loaded.\n%1").arg(Q(e.what())));
    return;
  }
  SetPresetName(Q(PresetNameOf(path.toStdString())));
  // Must be cleared before the render below, or RegenerateSample() would return at once and the
  // old kick would stay.
  SuppressRegenerate = true;
  ApplyPreset(preset);
  SuppressRegenerate = false;
  SetSweepView(false);
  RegenerateSample();
}

void TfrmMain::btnInitClick(QObject*) {
  SuppressRegenerate = true;
  // The initial sound takes the same path as a loaded file, so both set the controls, envelope and
  // labels alike.
  ApplyPreset(InitPreset());
  SetPresetName("Init");
  SetSweepView(false);
  SuppressRegenerate = false;
  RegenerateSample();
}

void TfrmMain::ApplyPreset(const PresetState& preset) {
  // Each change raises its control's handler, so fields and labels follow.
  for (Control c : {Control::fStart, Control::fEnd, Control::Sweep, Control::VSweep, Control::End,
                    Control::Dist, Control::DistHardness, Control::Decay, Control::Volume})
    Slider(c)->setValue(preset.controls[c]);
  // The buttons share a parent and exclude each other. Just the one that becomes checked runs its
  // handler; if the type is unchanged neither does, and voice_ already has it. BPM is left out of
  // this method, so the tempo survives a change of preset.
  const bool typeA = preset.controls.sweepType == SweepType::A;
  rbSweepA->setChecked(typeA);
  rbSweepB->setChecked(!typeA);
  cbFilter->setChecked(preset.controls.filterOn);
  Slider(Control::Cut)->setValue(preset.controls[Control::Cut]);
  Slider(Control::Res)->setValue(preset.controls[Control::Res]);
  // Cleared first, so the nodes of the preset replace the earlier ones instead of joining them.
  envelope_.ResetEnvelope(pbEnv->width(), pbEnv->height());
  ApplyNodes(preset, envelope_);
  pbEnv->DrawEnvelope();
  cbBypassEnv->setChecked(false);  // a preset always loads with the envelope in effect
}

// --- Export ----------------------------------------------------------------

void TfrmMain::btnSaveSampleClick(QObject*) {
  QString path;
  if (!ChooseFile({QFileDialog::AcceptSave,
                   "Save sample",
                   kSamplesFolder,
                   {},
                   kSampleFilters,
                   "wav",
                   &saveFilterIndex_},
                  path))
    return;
  try {
    // Writes the last render, so the file holds the kick as currently drawn. The catch is wider
    // than for presets and also covers failures other than FileError, such as running out of
    // memory.
    WriteWaveFile(path.toStdString(), ExportedSamples(kick_));
  } catch (const std::exception& e) {
    reportError(QString("The sample could not be saved.\n%1").arg(Q(e.what())));
  }
}

void TfrmMain::btnToClipboardClick(QObject*) {
  try {
    // Puts the same samples as btnSaveSampleClick() on the clipboard, built as a wave stream in
    // memory with no file involved.
    CopyStreamToClipboard(kWaveClipboardFormat, BuildWaveStream(ExportedSamples(kick_)));
  } catch (const std::exception& e) {
    reportError(QString("The sample could not be copied.\n%1").arg(Q(e.what())));
  }
}

void TfrmMain::pbSampleMouseDown(QMouseEvent* event) { dragDetector_->Press(event); }

void TfrmMain::DragOutKick() {
  const std::string folder = paths_.dataFolder + "/" + kDraggedKicksFolder;
  // The number is derived from the names already in the folder, so each drag gets its own file.
  // The path is kept in a member because DropSourceAfterDrop() needs it when the drag ends.
  DraggedFile = DraggedKickPath(paths_.dataFolder, NextDragNumber(DraggedKickNames(folder)));
  try {
    // Whole on disk before the drag begins: a drop target may read it at once.
    WriteWaveFile(DraggedFile, ExportedSamples(kick_));
  } catch (const std::exception& e) {
    reportError(QString("The sample could not be dragged out.\n%1").arg(Q(e.what())));
    return;
  }
  // Qt owns the drag once it runs: on X11 it answers the target's requests
  // for the file's name after exec() has returned, then deletes it.
  DropSourceAfterDrop(runDrag(*MakeFileDrag(pbSample, Q(DraggedFile))));
}

void TfrmMain::DropSourceAfterDrop(Qt::DropAction result) {
  // After a copy the target may refer to the file where it lies; any other
  // end leaves nothing behind. A file that cannot be deleted stays.
  std::error_code ignored;
  // An abandoned drag returns Qt::IgnoreAction and its file is removed. The error_code overload
  // reports a failed removal there instead of throwing.
  if (result != Qt::CopyAction) std::filesystem::remove(DraggedFile, ignored);
}

// --- The mouse wheel -------------------------------------------------------

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  // Installed on the application, so it sees the events of other windows and objects too; whatever
  // isn't a wheel turn passes through untouched. Returning true further down means the event goes
  // no further.
  if (event->type() != QEvent::Wheel) return false;
  // Only wheel turns aimed at this window while it is active: a dialog's
  // file list keeps its own wheel.
  auto* target = qobject_cast<QWidget*>(watched);
  // Wheel events also pass through here for the QWindow behind the widgets. That is no QWidget, so
  // the cast gives null and Qt delivers it onward as usual.
  if (!target || target->window() != this || !isActiveWindow()) return false;
  auto* slider = qobject_cast<QSlider*>(focusWidget());
  // The wheel moves the slider that has the focus, wherever the pointer is. With no slider focused
  // the turn is swallowed, so a slider merely under the pointer doesn't change.
  if (!slider || std::find(sliders_.begin(), sliders_.end(), slider) == sliders_.end()) return true;
  const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
  const int w = delta.y();  // the vertical wheel only
  // One position per wheel event, whatever the size of the turn.
  if (w != 0) slider->setValue(slider->value() + (w > 0 ? 1 : -1));
  return true;
}

}  // namespace thudly
