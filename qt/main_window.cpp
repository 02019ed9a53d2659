#include "qt/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDrag>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <filesystem>

#include "core/dsp/filter_response.h"
#include "core/io/atomic_file.h"
#include "core/io/dragged_kicks.h"
#include "core/io/preset.h"
#include "core/io/preset_library.h"
#include "core/io/settings.h"
#include "core/io/wav.h"
#include "core/version.h"
#include "qt/clipboard.h"
#include "qt/close_request.h"
#include "qt/envelope_view.h"
#include "qt/kick_history.h"
#include "qt/up_down.h"
#include "qt/value_label.h"
#include "qt/waveform_view.h"

namespace thudly {

namespace {

constexpr int kClientWidth = 561;
constexpr int kClientHeight = 559;

// The duration row under the waveform: "Duration:" and its value, which
// move left when they would come closer than the gap to the steps.
constexpr int kDurationCaptionLeft = 240, kDurationLeft = 292, kDurationTop = 156;
constexpr int kDurationGap = 4;

// Where each slider and its value label sit: the slider's left and top, the
// label's right edge and top.
struct SliderPlace {
  int left, top, labelRight, labelTop;
};
constexpr std::array<SliderPlace, kControlCount> kSliderPlaces = {{
    {404, 28, 548, 12},    // start frequency
    {404, 64, 548, 48},    // body frequency
    {404, 140, 548, 124},  // sweep time
    {404, 176, 548, 160},  // sweep speed
    {403, 212, 548, 196},  // body time
    {404, 248, 548, 232},  // decay
    {404, 284, 548, 268},  // distortion
    {404, 320, 548, 304},  // distortion hardness
    {403, 356, 548, 340},  // cutoff
    {403, 388, 548, 372},  // resonance
    {12, 212, 157, 196},   // volume
    {235, 212, 379, 196},  // tempo
}};

struct Caption {
  const char* text;
  int left, top;
};
constexpr Caption kCaptions[] = {
    {"Startfreq", 408, 12},
    {"Bodyfreq", 408, 48},
    {"Sweeptype", 408, 84},
    {"Bodynote", 484, 84},
    {"Sweeptime", 408, 124},
    {"Sweepspeed", 408, 160},
    {"Bodytime", 408, 196},
    {"Decay", 408, 232},
    {"Distortion", 408, 268},
    {"Distortion hardness", 408, 304},
    {"Cutoff", 408, 340},
    {"Resonance", 408, 372},
    {"Duration:", kDurationCaptionLeft, kDurationTop},
    {"Samples:", 240, 176},
    {"Volume", 16, 196},
    {"BPM", 241, 196},
};

// What each slider does, for its tooltip; its range follows from the table.
constexpr std::array<const char*, kControlCount> kSliderHelp = {
    "Start frequency: where the sweep begins",
    "Body frequency: where the sweep ends and the body rings (the arrows step by note)",
    "Sweep time: how long the fall from start to body frequency takes",
    "Sweep speed: the shape of the fall, from gentle to sudden",
    "Body time: how long the body rings after the sweep",
    "Decay: the share of the kick that fades out at its end",
    "Distortion: how hard the waveshaper is driven",
    "Distortion hardness: the knee of the waveshaper, soft to hard",
    "Cutoff of the 24 dB low-pass filter (with \"LP 24dB\" on)",
    "Resonance of the low-pass filter",
    "Volume of the kick",
    "Tempo of the loop, in beats per minute (a setting, not part of the kick)",
};

// "20 Hz to 10000 Hz": the value labels at both ends of a slider.
QString RangeText(Control c) {
  if (c == Control::Decay) return "0% to 100% of the kick";
  auto at = [c](std::int32_t p) {
    ControlState controls = InitControls();
    controls[c] = p;
    return QString::fromStdString(ValueText(VoiceFor(controls), c, p, "."));
  };
  return at(RowOf(c).min) + " to " + at(RowOf(c).max);
}

// A slider's tooltip: what it does and its range.
QString SliderHelp(Control c) {
  return QString(kSliderHelp[std::size_t(c)]) + ".\n" + RangeText(c) +
         ". Click it, then turn the wheel or press the arrow keys.";
}

const QStringList kPresetFilters = {"Thudly presets (*.tdy)", "All files (*)"};
const QStringList kSampleFilters = {"Wave files (*.wav)", "All files (*)"};
constexpr const char* kCredit = "Thudly team";
constexpr const char* kContact = "Help: see README";
// The notes of the third status panel, whole and shortened for a narrow
// panel (a larger font, a scaled screen).
const QStringList kKeptKickHint = {"Ctrl+Z brings back your last kick", "Ctrl+Z: last kick back",
                                   "Ctrl+Z: last kick"};
const QStringList kNoPresets = {"No presets to step through", "No presets"};
QStringList ClippedNote(std::size_t clipped) {
  return {QString("%1 samples clipped").arg(clipped), QString("%1 clipped").arg(clipped)};
}
// A run of wheel notches or arrow keys on one slider is one step of the
// history until this long passes without a step.
constexpr qint64 kRunGapMs = 1000;
// The kept kick is written at most this often, and at shut-down.
constexpr int kKeepIntervalMs = 1000;

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

template <class W>
W* Place(W* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
  return w;
}

}  // namespace

QString AppTitle() { return "Thudly - " + Q(kVersion); }

MainWindow::MainWindow(Paths paths, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      paths_(std::move(paths)) {
  reportError = [this](const QString& text) { QMessageBox::critical(this, AppTitle(), text); };
  history_ = new QUndoStack(this);
  keepTimer_ = new QTimer(this);
  keepTimer_->setSingleShot(true);
  connect(keepTimer_, &QTimer::timeout, this, [this] { KeepKick(); });
  setFixedSize(kClientWidth, kClientHeight);
  QFont font("Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);
  CreateControls();
  CreateButtons();
  CreateLabels();
  CreateStatusBar();

  setWindowTitle(AppTitle());
  QApplication::setApplicationDisplayName(AppTitle());
  statusPanels[0]->setText(Q(kVersion) + " " + kCredit);

  MakeDataFolders(paths_.dataFolder);
  const Settings settings = LoadSettings(paths_.settingsFile);
  Edit([&](KickSession& s) { return s.SetPosition(Control::Tempo, settings.lastBpm); });
  alwaysOnTopCheck->setChecked(settings.alwaysOnTop);
  exportRateCombo->setCurrentIndex(
      std::max(0, exportRateCombo->findData(settings.exportFormat.sampleRate)));
  exportFormatCombo->setCurrentIndex(
      std::max(0, exportFormatCombo->findData(int(settings.exportFormat.format))));
  envelopeEditor_->DrawEnvelopeBackground();
  initPreset();
  history_->clear();  // start-up is not a step
  kickChanged_ = false;
  OfferKeptKick();
  CreateShortcuts();
  // Every label in step with the session, whatever the sliders' design
  // positions gave.
  Changes all;
  all.labels.set();
  all.note = all.duration = all.tempo = all.nodes = true;
  Show(all);

  qApp->installEventFilter(this);
  closeThroughDialogs_ = std::make_unique<CloseThroughDialogs>(this);
}

MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  ShutDown();
}

// --- Start-up, first showing, shut-down ------------------------------------

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  waveformView_->Clear();
  envelopeEditor_->DrawEnvelope();
  RenderKick();
  ShowDuration();
}

void MainWindow::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  // No beat may play once the kick starts to go.
  beatTimer_->stop();
  playback_.Stop();
  KeepKick();
  try {
    if (const auto keptAs = SaveSettings(
            paths_.settingsFile,
            {session_.Position(Control::Tempo), alwaysOnTopCheck->isChecked(), ExportFormat()})) {
      reportError(QString("The settings file %1 could not be read as settings. It was kept as %2, "
                          "and a new one was written.")
                      .arg(Q(paths_.settingsFile), Q(*keptAs)));
    }
  } catch (const FileError& e) {
    reportError(QString("The settings could not be saved.\n%1").arg(Q(e.what())));
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  ShutDown();
  event->accept();
}

// --- Building the window ---------------------------------------------------

void MainWindow::CreateControls() {
  for (const ControlRow& control : kControls) {
    const SliderPlace& place = kSliderPlaces[std::size_t(control.id)];
    auto* s = Place(new QSlider(Qt::Horizontal, this), place.left, place.top, 150, 13);
    s->setObjectName(Q(control.name));
    s->setRange(control.min, control.max);
    s->setValue(control.designPosition);
    s->setSingleStep(control.arrowStep);  // 0: the arrow keys leave it alone
    s->setPageStep(1);
    s->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    s->setToolTip(SliderHelp(control.id));
    connect(s, &QSlider::valueChanged, this, [this, c = control.id] { onSliderMoved(c); });
    // A drag is one step of the history, from its press to its release.
    connect(s, &QSlider::sliderPressed, this, [this] { sliderRun_ = 0; });
    connect(s, &QSlider::sliderReleased, this, [this] { sliderRun_ = 0; });
    sliders_[std::size_t(control.id)] = s;
  }

  auto check = [this](const char* caption, int left, int top, int width, auto toggled) {
    auto* c = Place(new QCheckBox(caption, this), left, top, width, 17);
    connect(c, &QCheckBox::toggled, this, toggled);
    return c;
  };
  bypassEnvelopeCheck = check("Bypass envelope", 12, 436, 113, [this](bool on) {
    Edit([on](KickSession& s) { return s.SetBypassEnvelope(on); });
  });
  filterCheck = check("LP 24dB", 408, 404, 97,
                      [this](bool on) { Edit([on](KickSession& s) { return s.SetFilter(on); }); });
  alwaysOnTopCheck =
      check("Always on top", 464, 520, 97, [this](bool on) { onAlwaysOnTopToggled(on); });

  sweepARadio = Place(new QRadioButton("A", this), 408, 100, 29, 17);
  sweepBRadio = Place(new QRadioButton("B", this), 440, 100, 29, 17);
  sweepARadio->setChecked(true);
  sweepARadio->setToolTip("Sweep type A: a new frequency on every sample, along a power curve");
  sweepBRadio->setToolTip("Sweep type B: an exponential fall, each frequency held for one period");
  bypassEnvelopeCheck->setToolTip("Plays the kick without the envelope below");
  filterCheck->setToolTip("Switches the resonant 24 dB low-pass filter on");
  alwaysOnTopCheck->setToolTip("Keeps this window above the others (a setting)");
  // A radio button acts when it becomes checked.
  for (auto [radio, type] : {std::pair{sweepARadio, SweepType::A}, {sweepBRadio, SweepType::B}}) {
    connect(radio, &QRadioButton::toggled, this, [this, type](bool on) {
      if (on) Edit([type](KickSession& s) { return s.SetSweepType(type); });
    });
  }

  noteStepper = Place(new NoteStepper(this), 536, 78, 17, 25);
  noteStepper->onStep = [this](UpDownDirection d) { onNoteStep(d); };
  noteStepper->setToolTip("Steps the body frequency to the next note up or down (E1 to G3)");

  waveformView_ = new WaveformView(this, 385, 137);
  waveformView_->move(12, 12);
  waveformView_->setToolTip(
      "The kick. Drag it onto a DAW or a folder; right-click for a close-up of the sweep");
  dragDetector_ = new DragDetector(waveformView_, [this] { DragOutKick(); });
  waveformView_->onMouseDown = [this](QMouseEvent* e) { dragDetector_->Press(e); };
  waveformView_->onMouseMove = [this](QMouseEvent* e) { dragDetector_->Move(e); };
  waveformView_->onMouseUp = [this](QMouseEvent* e) { onWaveformReleased(e->button()); };

  beatTimer_ = new QTimer(this);
  beatTimer_->setTimerType(Qt::PreciseTimer);  // a beat: a coarse timer may be 5% off
  connect(beatTimer_, &QTimer::timeout, this, [this] { onBeat(); });
}

void MainWindow::CreateButtons() {
  auto button = [this](const char* caption, int left, int top, int width,
                       void (MainWindow::*action)()) {
    auto* b = Place(new QPushButton(caption, this), left, top, width, 25);
    connect(b, &QPushButton::clicked, this, action);
    return b;
  };
  kickButton = button("Kick", 12, 160, 41, &MainWindow::playOnce);
  loopButton = button("Loop", 77, 160, 41, &MainWindow::startLoop);
  stopButton = button("Stop", 118, 160, 41, &MainWindow::stopLoop);
  stopButton->setEnabled(false);
  loadPresetButton = button("Load preset", 12, 480, 75, &MainWindow::loadPreset);
  savePresetButton = button("Save preset", 88, 480, 75, &MainWindow::savePreset);
  saveSampleButton = button("Save sample", 244, 480, 75, &MainWindow::saveSample);
  copySampleButton = button("Copy sample", 320, 480, 75, &MainWindow::copySample);
  initPresetButton = button("Init preset", 12, 506, 75, &MainWindow::initPreset);
  // The browser, in the free space beside the preset buttons.
  previousPresetButton = button("<", 166, 480, 37, &MainWindow::previousPreset);
  nextPresetButton = button(">", 204, 480, 37, &MainWindow::nextPreset);
  // The export choice, under the sample buttons: the rate and the format of
  // what leaves the window (the window itself shows and plays 44100 float).
  exportRateCombo = Place(new QComboBox(this), 244, 508, 84, 22);
  for (std::int32_t rate : kExportRates) exportRateCombo->addItem(QString("%1 Hz").arg(rate), rate);
  exportRateCombo->setToolTip("The sample rate of saved, copied and dragged kicks");
  exportFormatCombo = Place(new QComboBox(this), 332, 508, 100, 22);
  const std::pair<SampleFormat, const char*> formats[] = {
      {SampleFormat::Float32, "32-bit float"},
      {SampleFormat::Pcm24, "24-bit PCM"},
      {SampleFormat::Pcm16, "16-bit PCM"},
  };
  for (auto [format, text] : formats) exportFormatCombo->addItem(text, int(format));
  exportFormatCombo->setToolTip(
      "The sample format of saved, copied and dragged kicks (16-bit is dithered)");
  for (QComboBox* combo : {exportRateCombo, exportFormatCombo})
    combo->setFocusPolicy(Qt::ClickFocus);

  const std::pair<QPushButton*, const char*> help[] = {
      {kickButton, "Plays the kick once (Space)"},
      {loopButton, "Plays the kick on every beat of the tempo"},
      {stopButton, "Stops the loop and the kick (Esc)"},
      {loadPresetButton, "Loads a preset (Ctrl+O)"},
      {savePresetButton, "Saves the kick as a preset (Ctrl+S)"},
      {saveSampleButton, "Saves the kick as a WAV file (Ctrl+E)"},
      {copySampleButton, "Copies the kick to the clipboard as a WAV file (Ctrl+C)"},
      {initPresetButton, "Starts again from the Init kick (Ctrl+Z brings yours back)"},
      {previousPresetButton, "Loads the previous preset: factory kicks, then yours (Ctrl+Left)"},
      {nextPresetButton, "Loads the next preset: factory kicks, then yours (Ctrl+Right)"},
  };
  for (auto [b, text] : help) b->setToolTip(text);
}

void MainWindow::CreateLabels() {
  for (const Caption& c : kCaptions) {
    auto* label = new QLabel(c.text, this);
    label->move(c.left, c.top);
    label->adjustSize();
    if (c.left == kDurationCaptionLeft && c.top == kDurationTop) durationCaption_ = label;
  }
  using A = ValueLabel::Anchor;
  for (const ControlRow& control : kControls) {
    const SliderPlace& place = kSliderPlaces[std::size_t(control.id)];
    valueLabels_[std::size_t(control.id)] =
        new ValueLabel(this, A::Right, place.labelRight, place.labelTop);
  }
  noteLabel = new ValueLabel(this, A::Right, 494, 48);
  durationLabel = new ValueLabel(this, A::Left, kDurationLeft, kDurationTop);
  stepsLabel = new ValueLabel(this, A::Right, 397, 156);
  sampleCountLabel = new ValueLabel(this, A::Left, 292, 176);
  sweepViewLabel = Place(new QLabel("Sweep", this), 184, 156, 35, 13);
  sweepViewLabel->setAlignment(Qt::AlignCenter);
  sweepViewLabel->hide();
  nodeLevelLabel = new ValueLabel(this, A::Right, 230, 437);
  nodeFreqLabel = new ValueLabel(this, A::Right, 230, 453);
  nodeLevelLabel->hide();
  nodeFreqLabel->hide();

  envelopeEditor_ = new EnvelopeEditor(
      this, session_, nodeLevelLabel, nodeFreqLabel,
      {.edit = [this](const auto& operation) { Edit(operation, envelopeGesture_); },
       .gestureStarts = [this] { envelopeGesture_ = ++gestures_; }});
  envelopeEditor_->move(12, 236);
  envelopeEditor_->setToolTip(
      "The envelope over the sweep. Press on empty ground to add a node and drag it; drag a "
      "node to move it; right-click an inner node to delete it");
}

void MainWindow::CreateStatusBar() {
  // Three sunken panels: 180 and 250 wide, the last to the right end.
  const int widths[] = {180, 250, kClientWidth - 430};
  const Qt::Alignment align[] = {Qt::AlignCenter, Qt::AlignCenter,
                                 Qt::AlignRight | Qt::AlignVCenter};
  int left = 0;
  for (int i = 0; i < 3; ++i) {
    auto* panel = Place(new QLabel(this), left, 540, widths[i], 19);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(align[i]);
    statusPanels[std::size_t(i)] = panel;
    left += widths[i];
  }
  ShowNote({kContact});
}

// The keys of the window (Space and Escape are read in eventFilter).
void MainWindow::CreateShortcuts() {
  QAction* undo = history_->createUndoAction(this);
  undo->setShortcut(QKeySequence::Undo);
  QAction* redo = history_->createRedoAction(this);
  redo->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  addActions({undo, redo});
  const std::pair<QKeySequence, void (MainWindow::*)()> keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_S), &MainWindow::savePreset},
      {QKeySequence(Qt::CTRL | Qt::Key_O), &MainWindow::loadPreset},
      {QKeySequence(Qt::CTRL | Qt::Key_E), &MainWindow::saveSample},
      {QKeySequence(Qt::CTRL | Qt::Key_C), &MainWindow::copySample},
      {QKeySequence(Qt::CTRL | Qt::Key_Left), &MainWindow::previousPreset},
      {QKeySequence(Qt::CTRL | Qt::Key_Right), &MainWindow::nextPreset},
  };
  for (const auto& [key, action] : keys)
    connect(new QShortcut(key, this), &QShortcut::activated, this, action);
}

// --- The kick: one operation, then what it changed --------------------------

void MainWindow::Edit(const std::function<Changes(KickSession&)>& operation, int gesture) {
  KickState before = session_.State();
  const Changes changes = operation(session_);
  Show(changes);
  if (!changes.sound) return;
  // A step of anything else (a switch, a preset, the envelope) ends a
  // slider's run.
  if (gesture != sliderRun_) sliderRun_ = 0;
  // The new kick's place starts with the preset mark as it stands; a load
  // or a save then names it.
  HistoryPlace from = std::exchange(place_, NewHistoryPlace(QVariant::fromValue(mark_)));
  history_->push(new KickStep(
      std::move(before), std::move(from), session_.State(), place_, gesture,
      [this](const KickState& s, const HistoryPlace& place) { ApplyFromHistory(s, place); }));
  KickChanged();
}

void MainWindow::ApplyFromHistory(const KickState& state, const HistoryPlace& place) {
  sliderRun_ = 0;
  place_ = place;
  mark_ = place->value<PresetMark>();
  Show(session_.Apply(state));
  KickChanged();
}

void MainWindow::KickChanged() {
  ShowNote({kContact});
  ShowPresetPanel();
  ScheduleKeep();
}

void MainWindow::ScheduleKeep() {
  kickChanged_ = true;
  if (!keepTimer_->isActive()) keepTimer_->start(kKeepIntervalMs);
}

void MainWindow::ShowNote(const QStringList& texts) {
  note_ = texts.first();
  QLabel* panel = statusPanels[2];
  // The label's own inset from a framed edge: half an "x".
  const QFontMetrics metrics = panel->fontMetrics();
  const int room = panel->contentsRect().width() - metrics.horizontalAdvance('x');
  const auto fits = std::find_if(texts.begin(), texts.end(), [&](const QString& text) {
    return metrics.horizontalAdvance(text) <= room;
  });
  panel->setText(fits != texts.end() ? *fits : texts.last());
  panel->setToolTip(panel->text() == note_ ? QString() : note_);
}

void MainWindow::Show(const Changes& changes) {
  if (changes.controls) ShowControls();
  const VoiceParams& v = session_.Voice();
  for (const ControlRow& control : kControls) {
    if (changes.labels.test(std::size_t(control.id)))
      valueLabels_[std::size_t(control.id)]->SetCaption(
          Q(ValueText(v, control.id, session_.Position(control.id), Decimal())));
  }
  if (changes.note) noteLabel->SetCaption(Q(NoteLabel(session_.Position(Control::BodyFreq))));
  if (changes.tempo) beatTimer_->setInterval(TimerIntervalMs(v.Bpm));
  if (changes.duration) ShowDuration();
  if (changes.labels.test(std::size_t(Control::Cutoff)) ||
      changes.labels.test(std::size_t(Control::Resonance)))
    ShowCutoffCorner();
  if (changes.tempo) ShowSteps();
  if (changes.nodes) envelopeEditor_->DrawEnvelope();
  if (changes.sound) RenderKick();
}

void MainWindow::ShowControls() {
  // Each change raises its handler, which finds the session already there.
  for (const ControlRow& control : kControls)
    Slider(control.id)->setValue(session_.Position(control.id));
  const ControlState& c = session_.Controls();
  (c.sweepType == SweepType::A ? sweepARadio : sweepBRadio)->setChecked(true);
  filterCheck->setChecked(c.filterOn);
  bypassEnvelopeCheck->setChecked(c.bypassEnvelope);
}

void MainWindow::onSliderMoved(Control c) {
  const bool sameRun = sliderRun_ != 0 && c == runControl_ &&
                       (Slider(c)->isSliderDown() || runClock_.elapsed() < kRunGapMs);
  if (!sameRun) sliderRun_ = ++gestures_;
  runControl_ = c;
  runClock_.restart();
  const int run = sliderRun_;
  Edit([c, p = Slider(c)->value()](KickSession& s) { return s.SetPosition(c, p); }, run);
}

void MainWindow::onNoteStep(UpDownDirection direction) {
  const int step = direction == UpDownDirection::Up     ? 1
                   : direction == UpDownDirection::Down ? -1
                                                        : 0;
  // The slider's change then sets the body frequency and renders.
  if (const auto target = NoteStep(Slider(Control::BodyFreq)->value(), step))
    Slider(Control::BodyFreq)->setValue(*target);
}

void MainWindow::onAlwaysOnTopToggled(bool on) {
  const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowStaysOnTopHint, on);
  // setWindowFlags would make a new native window (hidden, then shown again,
  // with a new id that a window manager or a tool holding the old one never
  // sees); the native window takes the hint as it is.
  overrideWindowFlags(flags);
  if (QWindow* native = windowHandle()) native->setFlags(flags);
}

void MainWindow::ShowDuration() {
  const VoiceParams& v = session_.Voice();
  durationLabel->SetCaption(Q(DurationLabel(v)));
  sampleCountLabel->SetCaption(Q(SampleCountLabel(v)));
  ShowSteps();
}

void MainWindow::ShowSteps() {
  stepsLabel->SetCaption(Q(StepsLabel(session_.Voice(), Decimal())));
  // At the longest kicks and fastest tempos the duration would run into the
  // steps, which keep their place by the sliders' captions: then the
  // duration and its caption move left, as far as they need and no further.
  const int needed = kDurationLeft + durationLabel->width() + kDurationGap - stepsLabel->x();
  const int shift = std::max(0, needed);
  durationCaption_->move(kDurationCaptionLeft - shift, durationCaption_->y());
  durationLabel->SetAnchorX(kDurationLeft - shift);
}

// The cutoff's label shows the filter's nominal setting; the tooltip tells
// where its response is really 3 dB down at the resonance set.
void MainWindow::ShowCutoffCorner() {
  const double corner = LowPassCornerHz(session_.Voice(), kSampleRate);
  const QString text = QString("The filter's -3 dB corner at this cutoff and resonance: %1")
                           .arg(corner >= 1000 ? QLocale().toString(corner / 1000, 'f', 2) + " kHz"
                                               : QLocale().toString(corner, 'f', 0) + " Hz");
  valueLabels_[std::size_t(Control::Cutoff)]->setToolTip(text);
  Slider(Control::Cutoff)->setToolTip(SliderHelp(Control::Cutoff) + "\n" + text + ".");
}

std::string MainWindow::Decimal() const { return QLocale().decimalPoint().toStdString(); }

QString MainWindow::LabelText(Control c) const { return valueLabels_[std::size_t(c)]->text(); }

int MainWindow::TimerInterval() const { return beatTimer_->interval(); }
bool MainWindow::TimerEnabled() const { return beatTimer_->isActive(); }

// --- Rendering and playback -------------------------------------------------

void MainWindow::RenderKick() {
  playback_.Stop();
  if (session_.Render()) ++renderCount_;
  DrawWaveform();
}

void MainWindow::playOnce() { playback_.Play(session_.Kick().SampleBuffer); }

void MainWindow::startLoop() {
  stopButton->setEnabled(true);
  loopButton->setEnabled(false);
  playback_.Play(session_.Kick().SampleBuffer);
  beatTimer_->start();  // the next kick one interval later
}

void MainWindow::stopLoop() {
  playback_.Stop();
  beatTimer_->stop();
  stopButton->setEnabled(false);
  loopButton->setEnabled(true);
}

void MainWindow::onBeat() {
  // A kick still sounding is not cut; this beat is skipped.
  if (playback_.State() == PlaybackState::Idle) playback_.Play(session_.Kick().SampleBuffer);
}

void MainWindow::onWaveformReleased(Qt::MouseButton button) {
  if (button == Qt::RightButton) SetSweepView(!sweepView_);
  DrawWaveform();
}

// The whole kick of the last render, or its sweep close-up.
void MainWindow::DrawWaveform() {
  const KickRender& k = session_.Kick();
  waveformView_->DrawWaveform(k.SampleBuffer, k.KickLength, k.SweepLength, sweepView_);
}

void MainWindow::SetSweepView(bool on) {
  sweepView_ = on;
  sweepViewLabel->setVisible(on);
}

// --- Presets ---------------------------------------------------------------

void MainWindow::SetPresetName(const QString& name) {
  mark_ = {name, session_.State()};
  // The kick now shown is this preset also when undo or redo comes back to it.
  *place_ = QVariant::fromValue(mark_);
  ShowPresetPanel();
  ScheduleKeep();  // the kept kick keeps its name
}

bool MainWindow::PresetModified() const {
  if (!mark_.saved) return true;
  // The tempo is a setting, not part of the kick.
  KickState now = session_.State();
  now.controls[Control::Tempo] = mark_.saved->controls[Control::Tempo];
  return now != *mark_.saved;
}

void MainWindow::ShowPresetPanel() {
  QLabel* panel = statusPanels[1];
  const QString prefix = "Preset: ", mark = PresetModified() ? " *" : "";
  // A long name is cut short in the middle of the panel, whole in the tooltip.
  const QFontMetrics metrics = panel->fontMetrics();
  const int room = panel->contentsRect().width() - metrics.horizontalAdvance('x') -
                   metrics.horizontalAdvance(prefix + mark);
  const QString name = metrics.elidedText(mark_.name, Qt::ElideRight, room);
  panel->setText(prefix + name + mark);
  panel->setToolTip(name == mark_.name ? QString() : prefix + mark_.name);
}

bool MainWindow::ChooseFile(const FileDialogSetup& setup, QString& chosen) {
  QFileDialog dialog(this, setup.title, Q(paths_.dataFolder + "/" + setup.folder));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(setup.mode);
  dialog.setFileMode(setup.mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                           : QFileDialog::ExistingFile);
  dialog.setNameFilters(setup.filters);
  if (setup.filterIndex) dialog.selectNameFilter(setup.filters.value(*setup.filterIndex));
  dialog.setDefaultSuffix(setup.defaultSuffix);  // added to a name typed without one
  if (!setup.fileName.isEmpty()) dialog.selectFile(setup.fileName);
  if (setup.factoryPlace && !paths_.factoryPresets.empty())
    dialog.setSidebarUrls(dialog.sidebarUrls() << QUrl::fromLocalFile(Q(paths_.factoryPresets)));
  if (!runFileDialog(dialog) || dialog.selectedFiles().isEmpty()) return false;
  if (setup.filterIndex)
    *setup.filterIndex = std::max<int>(0, int(setup.filters.indexOf(dialog.selectedNameFilter())));
  chosen = dialog.selectedFiles().first();
  return true;
}

void MainWindow::savePreset() {
  QString path;
  if (!ChooseFile({QFileDialog::AcceptSave, "Save Thudly preset", kPresetsFolder, "untitled.tdy",
                   kPresetFilters, "tdy", &saveFilterIndex_},
                  path))
    return;
  try {
    WritePresetFile(path.toStdString(), session_.State());
    SetPresetName(Q(PresetNameOf(path.toStdString())));
    browserPlace_ = path.toStdString();
  } catch (const FileError& e) {
    reportError(QString("The preset could not be saved.\n%1").arg(Q(e.what())));
  }
}

void MainWindow::loadPreset() {
  QString path;
  // The open dialog adds no extension: a preset may be named without one.
  if (!ChooseFile({.mode = QFileDialog::AcceptOpen,
                   .title = "Load Thudly preset",
                   .folder = kPresetsFolder,
                   .fileName = {},
                   .filters = kPresetFilters,
                   .defaultSuffix = {},
                   .factoryPlace = true},
                  path))
    return;
  LoadPresetFile(path.toStdString());
}

void MainWindow::LoadPresetFile(const std::string& path) {
  // Even a file that fails to load is the browser's place: the next step
  // goes on past it.
  browserPlace_ = path;
  KickState preset;
  try {
    preset = ReadPresetFile(path);
  } catch (const FileError& e) {
    // Nothing is applied: the kick on screen stays the one that is named.
    reportError(QString("The preset could not be loaded.\n%1").arg(Q(e.what())));
    return;
  }
  LoadState(preset, Q(PresetNameOf(path)));
}

void MainWindow::initPreset() {
  browserPlace_.clear();
  LoadState(InitKick(), "Init");
}

void MainWindow::nextPreset() { StepPreset(+1); }
void MainWindow::previousPreset() { StepPreset(-1); }

void MainWindow::StepPreset(int step) {
  // Listed anew each time: a preset saved or deleted meanwhile counts.
  const std::vector<std::string> presets =
      ListPresets({paths_.factoryPresets, paths_.dataFolder + "/" + kPresetsFolder});
  if (const std::optional<std::string> path = thudly::StepPreset(presets, browserPlace_, step))
    LoadPresetFile(*path);
  else
    ShowNote(kNoPresets);
}

void MainWindow::LoadState(const KickState& state, const QString& name) {
  SetSweepView(false);
  Edit([&state](KickSession& s) { return s.Apply(state); });
  SetPresetName(name);
}

void MainWindow::OfferKeptKick() {
  const std::optional<KeptKick> kept = ReadKeptKick(KeptKickFile(paths_.dataFolder));
  if (!kept) return;
  KickState init = session_.State();
  KickState last = kept->kick;
  last.controls[Control::Tempo] = init.controls[Control::Tempo];
  if (last == init) return;
  PresetMark lastMark{Q(kept->presetName), std::nullopt};
  if (!kept->modified) lastMark.saved = last;
  history_->push(new KickStep(
      std::move(last), NewHistoryPlace(QVariant::fromValue(lastMark)), std::move(init), place_, 0,
      [this](const KickState& s, const HistoryPlace& place) { ApplyFromHistory(s, place); }));
  ShowNote(kKeptKickHint);
}

void MainWindow::KeepKick() {
  keepTimer_->stop();
  // A run that changed nothing leaves the last run's kick where it is.
  if (!kickChanged_) return;
  try {
    WriteKeptKick(KeptKickFile(paths_.dataFolder),
                  {session_.State(), mark_.name.toStdString(), PresetModified()});
  } catch (const FileError&) {
    // Not worth a box: the kick on screen is still there, and the next
    // change or the shut-down tries again.
  }
}

// --- Export ----------------------------------------------------------------

void MainWindow::saveSample() {
  QString path;
  // The preset's name proposed: "Deep Boom.wav".
  if (!ChooseFile({QFileDialog::AcceptSave, "Save sample", kSamplesFolder, mark_.name + ".wav",
                   kSampleFilters, "wav", &saveFilterIndex_},
                  path))
    return;
  try {
    ReportClipped(WriteWaveFile(path.toStdString(), ExportedKick(), ExportFormat()));
  } catch (const std::exception& e) {
    reportError(QString("The sample could not be saved.\n%1").arg(Q(e.what())));
  }
}

void MainWindow::copySample() {
  try {
    const WaveImage image = BuildWaveImage(ExportedKick(), ExportFormat());
    CopyStreamToClipboard(kWaveClipboardFormat, image.bytes);
    ReportClipped(image.clipped);
  } catch (const std::exception& e) {
    reportError(QString("The sample could not be copied.\n%1").arg(Q(e.what())));
  }
}

WaveFormat MainWindow::ExportFormat() const {
  return {exportRateCombo->currentData().toInt(),
          SampleFormat(exportFormatCombo->currentData().toInt())};
}

std::vector<float> MainWindow::ExportedKick() const {
  const std::int32_t rate = ExportFormat().sampleRate;
  if (rate == kSampleRate) {
    const auto samples = ExportedSamples(session_.Kick());
    return {samples.begin(), samples.end()};
  }
  const KickRender kick = RenderState(session_.State(), rate);
  const auto samples = ExportedSamples(kick);
  return {samples.begin(), samples.end()};
}

void MainWindow::ReportClipped(std::size_t clipped) {
  if (clipped > 0)
    ShowNote(ClippedNote(clipped));
  else if (note_.endsWith(" samples clipped"))
    ShowNote({kContact});
}

void MainWindow::DragOutKick() {
  const std::string folder = paths_.dataFolder + "/" + kDraggedKicksFolder;
  draggedFile_ = DraggedKickPath(paths_.dataFolder, NextDragNumber(DraggedKickNames(folder)));
  try {
    // Whole on disk before the drag begins: a drop target may read it at once.
    ReportClipped(WriteWaveFile(draggedFile_, ExportedKick(), ExportFormat()));
  } catch (const std::exception& e) {
    reportError(QString("The sample could not be dragged out.\n%1").arg(Q(e.what())));
    return;
  }
  // Qt owns the drag once it runs: on X11 it answers the target's requests
  // for the file's name after exec() has returned, then deletes it.
  FinishDragOut(runDrag(*MakeFileDrag(waveformView_, Q(draggedFile_))));
}

void MainWindow::FinishDragOut(Qt::DropAction result) {
  // After a copy the target may refer to the file where it lies; any other
  // end leaves nothing behind. A file that cannot be deleted stays.
  std::error_code ignored;
  if (result != Qt::CopyAction) std::filesystem::remove(draggedFile_, ignored);
}

// --- The mouse wheel -------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) return KeyPressed(watched, static_cast<QKeyEvent*>(event));
  if (event->type() != QEvent::Wheel) return false;
  // Only wheel turns aimed at this window while it is active: a dialog's
  // file list keeps its own wheel.
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || target->window() != this || !isActiveWindow()) return false;
  auto* slider = qobject_cast<QSlider*>(focusWidget());
  if (!slider || std::find(sliders_.begin(), sliders_.end(), slider) == sliders_.end()) return true;
  const int w = static_cast<QWheelEvent*>(event)->angleDelta().y();  // the vertical wheel only
  // One position per wheel event, whatever the size of the turn.
  if (w != 0) slider->setValue(slider->value() + (w > 0 ? 1 : -1));
  return true;
}

// Space plays the kick wherever the focus is in this window, but a button
// or a check box keeps Space for itself; Escape stops playback and the loop
// and still reaches whoever else wants it (a drag-out under way).
bool MainWindow::KeyPressed(QObject* watched, QKeyEvent* key) {
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || target->window() != this || key->modifiers() != Qt::NoModifier) return false;
  if (key->key() == Qt::Key_Escape) {
    stopLoop();
    return false;
  }
  if (key->key() != Qt::Key_Space || qobject_cast<QAbstractButton*>(focusWidget())) return false;
  if (!key->isAutoRepeat()) playOnce();
  return true;
}

}  // namespace thudly
