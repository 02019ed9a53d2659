#include "qt/window/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QUndoStack>
#include <QWindow>
#include <filesystem>

#include "core/io/atomic_file.h"
#include "core/io/dragged_kicks.h"
#include "core/io/kept_kicks.h"
#include "core/io/preset.h"
#include "core/io/preset_library.h"
#include "core/io/settings.h"
#include "core/io/wav.h"
#include "core/model/tempo.h"
#include "core/model/typed_value.h"
#include "core/version.h"
#include "qt/panel/std_text.h"
#include "qt/panel/value_label.h"
#include "qt/panel/waveform_view.h"
#include "qt/shell/preset_shelf.h"
#include "qt/shell/sample_matcher.h"
#include "qt/shell/shell_parts.h"
#include "qt/window/clipboard.h"
#include "qt/window/close_request.h"

namespace thudly {

namespace {

// The loop's tempo, a setting of the window beside the kick's volume, and
// the kick's length in steps at it, by the sliders' captions.
constexpr QRect kTempoSliderPlace(235, 212, 150, 13);
constexpr QPoint kTempoCaption(241, 196);
constexpr QPoint kTempoLabel(379, 196);  // right edge, top
constexpr QPoint kStepsLabel(397, 156);  // right edge, top

const QStringList kSampleFilters = {"Wave files (*.wav)", "All files (*)"};
constexpr const char* kCredit = "Thudly team";
constexpr const char* kContact = "Help: see README";
// The texts of the third status panel, whole and shortened for a narrow
// panel (a larger font, a scaled screen).
const QStringList kKeptKickHint = {"Ctrl+Z brings back your last kick", "Ctrl+Z: last kick back",
                                   "Ctrl+Z: last kick"};
const QStringList kNoPresets = {"No presets to step through", "No presets"};
QStringList NotKeptStatus(const QString& failure) {
  return {"Your kick could not be kept for the next start: " + failure, "Kick not kept"};
}
QStringList ClippedStatus(std::size_t clipped) {
  return {QString("%1 samples clipped").arg(clipped), QString("%1 clipped").arg(clipped)};
}
QStringList MatchingStatus(const QString& name, const match::Progress& p) {
  const int percent = p.rendersTotal > 0 ? 100 * p.rendersDone / p.rendersTotal : 0;
  return {QString("Matching %1: %2%").arg(name).arg(percent),
          QString("Matching: %1%").arg(percent)};
}
// How long the kick rests before its distance from a reference is told.
constexpr int kDistanceRestMs = 150;
// The kept kick is written at most this often, and at shut-down.
constexpr int kKeepIntervalMs = 1000;

template <class W>
W* Place(W* w, QRect r) {
  w->setGeometry(r);
  return w;
}

}  // namespace

QString AppTitle() { return "Thudly - " + Q(kVersion); }

MainWindow::MainWindow(Paths paths, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      paths_(std::move(paths)) {
  keepTimer_ = new QTimer(this);
  keepTimer_->setSingleShot(true);
  connect(keepTimer_, &QTimer::timeout, this, [this] { KeepKick(); });
  setFixedSize(kPanelWidth, kPanelHeight);
  setFont(ShellFont());

  panel_ = new KickPanel(document_, this);
  connect(&document_, &KickDocument::aboutToRender, this, [this] { playback_.Stop(); });
  connect(&document_, &KickDocument::changed, this,
          [this](const Changes& changes) { OnKickChanged(changes); });
  presets_ = std::make_unique<PresetShelf>(
      document_, panel_,
      PresetShelf::Folders{paths_.dataFolder + "/" + kPresetsFolder, paths_.factoryPresets});
  connect(presets_.get(), &PresetShelf::errorOccurred, this, &MainWindow::errorOccurred);
  connect(presets_.get(), &PresetShelf::nameChanged, this, [this] {
    ShowPresetPanel();
    ShowReference();
    ScheduleKeep();  // the kept kick keeps its name
  });
  matcher_ = std::make_unique<SampleMatcher>(document_, *presets_, panel_);
  distanceTimer_ = new QTimer(this);
  distanceTimer_->setSingleShot(true);
  distanceTimer_->setInterval(kDistanceRestMs);
  connect(distanceTimer_, &QTimer::timeout, this, [this] {
    matcher_->DistanceText();  // works it out
    ShowIdleStatus();
  });
  connect(matcher_.get(), &SampleMatcher::errorOccurred, this, &MainWindow::errorOccurred);
  connect(matcher_.get(), &SampleMatcher::progressed, this,
          [this](const QString& name, const match::Progress& p) {
            ShowStatus(MatchingStatus(name, p));
          });
  connect(matcher_.get(), &SampleMatcher::runningChanged, this, [this](bool running) {
    if (!running) ShowIdleStatus();
  });
  setAcceptDrops(true);
  dragDetector_ = new DragDetector(panel_->Waveform(), [this] { DragOutKick(); });
  connect(panel_->Waveform(), &WaveformView::mousePressed, this,
          [this](QMouseEvent* e) { dragDetector_->Press(e); });
  connect(panel_->Waveform(), &WaveformView::mouseMoved, this,
          [this](QMouseEvent* e) { dragDetector_->Move(e); });
  CreateTransport();
  CreatePresetAndSampleRows();
  CreateStatusBar();

  setWindowTitle(AppTitle());
  QApplication::setApplicationDisplayName(AppTitle());
  statusPanels_[0]->setText(Q(kVersion) + " " + kCredit);

  MakeDataFolders(paths_.dataFolder);
  keptKicks_ = std::make_unique<KeptKicks>(paths_.dataFolder);
  const Settings settings = LoadSettings(paths_.settingsFile);
  tempoSlider_->setValue(settings.lastBpm);
  alwaysOnTopCheck_->setChecked(settings.alwaysOnTop);
  exportRateCombo_->setCurrentIndex(
      std::max(0, exportRateCombo_->findData(settings.exportFormat.sampleRate)));
  exportFormatCombo_->setCurrentIndex(
      std::max(0, exportFormatCombo_->findData(int(settings.exportFormat.format))));
  InitPreset();
  document_.History()->clear();  // start-up is not a step
  unkept_ = false;
  OfferKeptKicks();
  ShowTempo();

  qApp->installEventFilter(this);
  closeThroughDialogs_ = std::make_unique<CloseThroughDialogs>(this);
}

MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  ShutDown();
  matcher_.reset();  // before the panel it shows its best kicks in
  delete panel_;     // before the document it shows
}

// --- Start-up, first showing, shut-down ------------------------------------

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // Centred on the screen; a window larger than the screen at its scale
  // keeps its top-left corner, and its title, inside.
  if (const QScreen* screen = this->screen()) {
    const QRect room = screen->availableGeometry();
    const QPoint centred = room.center() - rect().center();
    move(std::max(centred.x(), room.left()), std::max(centred.y(), room.top()));
  }
}

void MainWindow::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  // No beat may play once the kick starts to go.
  beatTimer_->stop();
  playback_.Stop();
  matcher_->Cancel();
  KeepKick();
  try {
    if (const auto keptAs = SaveSettings(paths_.settingsFile,
                                         {Bpm(), alwaysOnTopCheck_->isChecked(), ExportFormat()})) {
      emit errorOccurred(
          QString("The settings file %1 could not be read as settings. It was kept as %2, "
                  "and a new one was written.")
              .arg(Q(paths_.settingsFile), Q(*keptAs)));
    }
  } catch (const FileError& e) {
    emit errorOccurred(QString("The settings could not be saved.\n%1").arg(Q(e.what())));
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  KeepKick();
  if (notKept_ && !CloseWithoutKeeping()) {
    event->ignore();
    return;
  }
  ShutDown();
  event->accept();
}

bool MainWindow::CloseWithoutKeeping() {
  QMessageBox box(QMessageBox::Warning, AppTitle(), "Save the kick before closing?",
                  QMessageBox::NoButton, this);
  box.setInformativeText(QString("Thudly could not keep it for the next start:\n%1\n\n"
                                 "If you close anyway, the kick is lost.")
                             .arg(*notKept_));
  QPushButton* save = box.addButton("Save preset...", QMessageBox::AcceptRole);
  QPushButton* close = box.addButton("Close anyway", QMessageBox::DestructiveRole);
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(save);
  box.setEscapeButton(QMessageBox::Cancel);
  while (true) {
    box.exec();
    // Closed anyway; or no button: a second close request closed the
    // dialogs (see CloseThroughDialogs), while Escape and the box's own
    // close button answer Cancel.
    if (box.clickedButton() == close || !box.clickedButton()) return true;
    if (box.clickedButton() != save) return false;
    // Saved, the kick is not lost; a save that failed has said why, and
    // the question comes again.
    if (SavePresetAs()) return true;
  }
}

// --- Building the window ---------------------------------------------------

QPushButton* MainWindow::AddButton(const ShellButton& b, void (MainWindow::*action)()) {
  return Place(AddShellButton(this, b, action), panel_->Place(b.place));
}

void MainWindow::CreateTransport() {
  AddButton(kKickButton, &MainWindow::PlayOnce);
  loopButton_ = AddButton({"Loop", {77, 160, 41, 25}, "Plays the kick on every beat of the tempo"},
                          &MainWindow::StartLoop);
  stopButton_ = AddButton({"Stop", {118, 160, 41, 25}, "Stops the loop and the kick (Esc)"},
                          &MainWindow::StopLoop);
  stopButton_->setEnabled(false);

  // The tempo: a setting, never a step of the history.
  tempoSlider_ = Place(new QSlider(Qt::Horizontal, this), panel_->Place(kTempoSliderPlace));
  tempoSlider_->setObjectName("tempo");
  tempoSlider_->setRange(kMinBpm, kMaxBpm);
  tempoSlider_->setValue(kDefaultBpm);
  tempoSlider_->setSingleStep(1);
  tempoSlider_->setPageStep(1);
  tempoSlider_->setFocusPolicy(Qt::ClickFocus);
  tempoSlider_->setToolTip(
      QString("Tempo of the loop, in beats per minute (a setting, not part of the kick).\n"
              "%1 to %2. Click it, then turn the wheel or press the arrow keys; double-click "
              "its value to type one.")
          .arg(kMinBpm)
          .arg(kMaxBpm));
  connect(tempoSlider_, &QSlider::valueChanged, this, [this] { ShowTempo(); });
  auto* caption = new QLabel("BPM", this);
  caption->move(panel_->Place(QRect(kTempoCaption, QSize())).topLeft());
  caption->adjustSize();
  const QPoint label = panel_->Place(QRect(kTempoLabel, QSize())).topLeft();
  tempoLabel_ = new ValueLabel(this, ValueLabel::Anchor::Right, label.x(), label.y());
  connect(tempoLabel_, &ValueLabel::doubleClicked, this, [this] { TypeTempo(); });
  const QPoint steps = panel_->Place(QRect(kStepsLabel, QSize())).topLeft();
  stepsLabel_ = new ValueLabel(this, ValueLabel::Anchor::Right, steps.x(), steps.y());

  beatTimer_ = new QTimer(this);
  beatTimer_->setTimerType(Qt::PreciseTimer);  // a beat: a coarse timer may be 5% off
  connect(beatTimer_, &QTimer::timeout, this, [this] { OnBeat(); });
}

void MainWindow::CreatePresetAndSampleRows() {
  AddButton(kLoadPresetButton, &MainWindow::LoadPreset);
  AddButton(kSavePresetButton, &MainWindow::SavePreset);
  AddButton({"Save sample",
             {244, 480, 75, 25},
             "Saves the kick as a WAV file (Ctrl+E)",
             Qt::CTRL | Qt::Key_E},
            &MainWindow::SaveSample);
  AddButton({"Copy sample",
             {320, 480, 75, 25},
             "Copies the kick to the clipboard as a WAV file (Ctrl+C)",
             Qt::CTRL | Qt::Key_C},
            &MainWindow::CopySample);
  AddButton(kInitPresetButton, &MainWindow::InitPreset);
  AddButton(kPreviousPresetButton, &MainWindow::PreviousPreset);
  AddButton(kNextPresetButton, &MainWindow::NextPreset);

  // The export choice, under the sample buttons: the rate and the format of
  // what leaves the window (the window itself shows and plays 44100 float).
  exportRateCombo_ = Place(new QComboBox(this), panel_->Place({244, 508, 84, 22}));
  exportRateCombo_->setObjectName("exportRate");
  for (std::int32_t rate : kExportRates)
    exportRateCombo_->addItem(QString("%1 Hz").arg(rate), rate);
  exportRateCombo_->setToolTip("The sample rate of saved, copied and dragged kicks");
  exportFormatCombo_ = Place(new QComboBox(this), panel_->Place({332, 508, 100, 22}));
  exportFormatCombo_->setObjectName("exportFormat");
  const std::pair<SampleFormat, const char*> formats[] = {
      {SampleFormat::Float32, "32-bit float"},
      {SampleFormat::Pcm24, "24-bit PCM"},
      {SampleFormat::Pcm16, "16-bit PCM"},
  };
  for (auto [format, text] : formats) exportFormatCombo_->addItem(text, int(format));
  exportFormatCombo_->setToolTip(
      "The sample format of saved, copied and dragged kicks (16-bit is dithered)");
  for (QComboBox* combo : {exportRateCombo_, exportFormatCombo_})
    combo->setFocusPolicy(Qt::ClickFocus);

  // The sample a kick was matched to, drawn behind it: a way of looking,
  // not part of the kick.
  showSampleCheck_ = Place(new QCheckBox("Show sample", this), panel_->Place({464, 500, 97, 17}));
  showSampleCheck_->setObjectName("showSample");
  showSampleCheck_->setToolTip(
      "Draws the sample the kick was matched to behind it (Ctrl+R). Drop an audio file on the "
      "window, or press Ctrl+M, to match one; Shift+Space plays it");
  showSampleCheck_->setFocusPolicy(Qt::ClickFocus);
  connect(showSampleCheck_, &QCheckBox::toggled, this, [this] { ShowReference(); });
  connect(new QShortcut(Qt::CTRL | Qt::Key_R, this), &QShortcut::activated, showSampleCheck_,
          &QCheckBox::toggle);
  connect(new QShortcut(Qt::CTRL | Qt::Key_M, this), &QShortcut::activated, this,
          &MainWindow::MatchSample);

  alwaysOnTopCheck_ =
      Place(new QCheckBox("Always on top", this), panel_->Place({464, 520, 97, 17}));
  alwaysOnTopCheck_->setObjectName("alwaysOnTop");
  alwaysOnTopCheck_->setToolTip("Keeps this window above the others (a setting)");
  connect(alwaysOnTopCheck_, &QCheckBox::toggled, this,
          [this](bool on) { OnAlwaysOnTopToggled(on); });
}

void MainWindow::CreateStatusBar() {
  // Three sunken panels: 180 and 250 wide, the last to the right end.
  const int widths[] = {180, 250, kPanelWidth - 430};
  const Qt::Alignment align[] = {Qt::AlignCenter, Qt::AlignCenter,
                                 Qt::AlignRight | Qt::AlignVCenter};
  int left = 0;
  for (int i = 0; i < 3; ++i) {
    auto* panel = Place(new QLabel(this), {left, 540, widths[i], 19});
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(align[i]);
    statusPanels_[std::size_t(i)] = panel;
    left += widths[i];
  }
  ShowStatus({kContact});
}

// --- The kick's changes -----------------------------------------------------

void MainWindow::OnKickChanged(const Changes& changes) {
  if (changes.duration) ShowSteps();
  if (!changes.sound) return;
  ShowIdleStatus();
  ShowPresetPanel();
  ScheduleKeep();
}

void MainWindow::ShowReference() {
  const KickSample* reference = presets_->Reference();
  panel_->SetReference(reference && showSampleCheck_->isChecked() ? reference->samples
                                                                  : std::vector<float>{});
  // The distance comes and goes with the reference.
  if (reference || status_ == distanceStatus_) ShowIdleStatus();
}

void MainWindow::ShowIdleStatus() {
  if (matcher_->Running()) return;
  // A distance takes as long as a few renders: worked out once the kick
  // rests, so that a drag never waits for it.
  if (presets_->Reference() && !matcher_->DistanceKnown()) {
    distanceTimer_->start();
    return;
  }
  distanceTimer_->stop();
  distanceStatus_ = matcher_->DistanceText();
  ShowStatus(distanceStatus_.isEmpty()
                 ? QStringList{kContact}
                 : QStringList{distanceStatus_, distanceStatus_.section(' ', 0, 1)});
}

void MainWindow::ScheduleKeep() {
  unkept_ = true;
  if (!keepTimer_->isActive()) keepTimer_->start(kKeepIntervalMs);
}

void MainWindow::ShowStatus(const QStringList& texts) {
  status_ = texts.first();
  QLabel* panel = statusPanels_[2];
  // The label's own inset from a framed edge: half an "x".
  const QFontMetrics metrics = panel->fontMetrics();
  const int room = panel->contentsRect().width() - metrics.horizontalAdvance('x');
  const auto fits = std::find_if(texts.begin(), texts.end(), [&](const QString& text) {
    return metrics.horizontalAdvance(text) <= room;
  });
  panel->setText(fits != texts.end() ? *fits : texts.last());
  panel->setToolTip(panel->text() == status_ ? QString() : status_);
}

void MainWindow::OnAlwaysOnTopToggled(bool on) {
  const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowStaysOnTopHint, on);
  // setWindowFlags would make a new native window (hidden, then shown again,
  // with a new id that a window manager or a tool holding the old one never
  // sees); the native window takes the hint as it is.
  overrideWindowFlags(flags);
  if (QWindow* native = windowHandle()) native->setFlags(flags);
}

void MainWindow::ShowTempo() {
  tempoLabel_->SetCaption(QString::number(Bpm()));
  beatTimer_->setInterval(TimerIntervalMs(Bpm()));
  ShowSteps();
}

void MainWindow::ShowSteps() {
  stepsLabel_->SetCaption(
      Q(thudly::StepsLabel(Session().Voice().durationMs, Bpm(), LocaleDecimal())));
  panel_->KeepDurationLeftOf(stepsLabel_->x());
}

void MainWindow::TypeTempo() {
  panel_->TypeValueOver(
      tempoLabel_, [](const std::string& text) { return ParseTypedBpm(text, LocaleDecimal()); },
      [this](std::int32_t bpm) { tempoSlider_->setValue(bpm); });
}

std::int32_t MainWindow::Bpm() const { return tempoSlider_->value(); }

int MainWindow::TimerInterval() const { return beatTimer_->interval(); }
bool MainWindow::TimerEnabled() const { return beatTimer_->isActive(); }

// --- Playback -----------------------------------------------------------------

void MainWindow::PlayOnce() { playback_.Play(Kick().sampleBuffer); }

void MainWindow::PlaySample() {
  if (!presets_->Mark().reference) return;
  sampleHeard_ = presets_->Mark().reference;
  playback_.Play(sampleHeard_->samples);
}

void MainWindow::StartLoop() {
  stopButton_->setEnabled(true);
  loopButton_->setEnabled(false);
  playback_.Play(Kick().sampleBuffer);
  beatTimer_->start();  // the next kick one interval later
}

void MainWindow::StopLoop() {
  playback_.Stop();
  beatTimer_->stop();
  stopButton_->setEnabled(false);
  loopButton_->setEnabled(true);
}

void MainWindow::OnBeat() {
  // A kick still sounding is not cut; this beat is skipped.
  if (playback_.State() == PlaybackState::Idle) playback_.Play(Kick().sampleBuffer);
}

// --- Presets ---------------------------------------------------------------

const QString& MainWindow::PresetName() const { return presets_->Mark().name; }

void MainWindow::ShowPresetPanel() {
  ShowPresetMark(statusPanels_[1], presets_->Mark(), Session().State());
}

void MainWindow::SavePreset() { SavePresetAs(); }

bool MainWindow::SavePresetAs() {
  FileChoice choice = presets_->SaveChoice();
  choice.filterIndex = &saveFilterIndex_;
  const std::optional<QString> path = ChooseFile(this, choice, runFileDialog);
  return path && presets_->Save(path->toStdString());
}

void MainWindow::LoadPreset() {
  if (const auto path = ChooseFile(this, presets_->LoadChoice(), runFileDialog))
    LoadPresetFile(path->toStdString());
}

void MainWindow::LoadPresetFile(const std::string& path) { presets_->Load(path); }

void MainWindow::MatchSample() {
  if (const auto path = ChooseFile(this, matcher_->Choice(), runFileDialog))
    MatchSampleFile(path->toStdString());
}

void MainWindow::MatchSampleFile(const std::string& path) {
  playback_.Stop();
  matcher_->Start(path);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (FileDropped(*event)) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  TakeDroppedFile(
      *event, [this](const std::string& path) { LoadPresetFile(path); },
      [this](const std::string& path) { MatchSampleFile(path); });
}

void MainWindow::InitPreset() { presets_->Init(); }

void MainWindow::NextPreset() { StepPreset(+1); }
void MainWindow::PreviousPreset() { StepPreset(-1); }

void MainWindow::StepPreset(int step) {
  if (!presets_->Step(step)) ShowStatus(kNoPresets);
}

void MainWindow::OfferKeptKicks() {
  std::vector<KickDocument::OlderKick> older;
  for (const KeptKick& kept : keptKicks_->Offered()) {
    // A step back to the same kick would change nothing.
    if (kept.kick == (older.empty() ? Session().State() : older.back().state)) continue;
    PresetMark mark{Q(kept.presetName), std::nullopt};
    if (!kept.modified) mark.saved = kept.kick;
    older.push_back({kept.kick, QVariant::fromValue(mark)});
  }
  if (older.empty()) return;
  document_.OfferOlderKicks(older);
  ShowStatus(kKeptKickHint);
}

void MainWindow::KeepKick() {
  keepTimer_->stop();
  // A run that changed nothing leaves the last run's kick where it is.
  if (!unkept_) return;
  try {
    keptKicks_->Keep(
        {Session().State(), presets_->Mark().name.toStdString(), presets_->Modified()});
    unkept_ = false;
    notKept_.reset();
  } catch (const FileError& e) {
    // Said once, not at every try: the kick on screen is still there, the
    // next change tries again, and a close asks what to do with it.
    if (!notKept_) ShowStatus(NotKeptStatus(Q(e.what())));
    notKept_ = Q(e.what());
  }
}

// --- Export ----------------------------------------------------------------

void MainWindow::SaveSample() {
  // The preset's name proposed: "Deep Boom.wav".
  const auto path = ChooseFile(this,
                               {.mode = QFileDialog::AcceptSave,
                                .title = "Save sample",
                                .folder = Q(paths_.dataFolder + "/" + kSamplesFolder),
                                .fileName = presets_->Mark().name + ".wav",
                                .filters = kSampleFilters,
                                .defaultSuffix = "wav",
                                .filterIndex = &saveFilterIndex_},
                               runFileDialog);
  if (!path) return;
  try {
    ReportClipped(WriteWaveFile(path->toStdString(), ExportedKick(), ExportFormat()));
  } catch (const std::exception& e) {
    emit errorOccurred(QString("The sample could not be saved.\n%1").arg(Q(e.what())));
  }
}

void MainWindow::CopySample() {
  try {
    const WaveImage image = BuildWaveImage(ExportedKick(), ExportFormat());
    CopyStreamToClipboard(kWaveClipboardFormat, image.bytes);
    ReportClipped(image.clipped);
  } catch (const std::exception& e) {
    emit errorOccurred(QString("The sample could not be copied.\n%1").arg(Q(e.what())));
  }
}

WaveFormat MainWindow::ExportFormat() const {
  return {exportRateCombo_->currentData().toInt(),
          SampleFormat(exportFormatCombo_->currentData().toInt())};
}

std::vector<float> MainWindow::ExportedKick() const {
  const std::int32_t rate = ExportFormat().sampleRate;
  if (rate == kSampleRate) {
    const auto samples = ExportedSamples(Kick());
    return {samples.begin(), samples.end()};
  }
  const KickRender kick = RenderState(Session().State(), rate);
  const auto samples = ExportedSamples(kick);
  return {samples.begin(), samples.end()};
}

void MainWindow::ReportClipped(std::size_t clipped) {
  if (clipped > 0)
    ShowStatus(ClippedStatus(clipped));
  else if (status_.endsWith(" samples clipped"))
    ShowStatus({kContact});
}

void MainWindow::DragOutKick() {
  const std::string folder = paths_.dataFolder + "/" + kDraggedKicksFolder;
  draggedFile_ = DraggedKickPath(paths_.dataFolder, NextDragNumber(DraggedKickNames(folder)));
  try {
    // Whole on disk before the drag begins: a drop target may read it at once.
    ReportClipped(WriteWaveFile(draggedFile_, ExportedKick(), ExportFormat()));
  } catch (const std::exception& e) {
    emit errorOccurred(QString("The sample could not be dragged out.\n%1").arg(Q(e.what())));
    return;
  }
  // Qt owns the drag once it runs: on X11 it answers the target's requests
  // for the file's name after exec() has returned, then deletes it.
  FinishDragOut(runDrag(*MakeFileDrag(panel_->Waveform(), Q(draggedFile_))));
}

void MainWindow::FinishDragOut(Qt::DropAction result) {
  // After a copy the target may refer to the file where it lies; any other
  // end leaves nothing behind. A file that cannot be deleted stays.
  std::error_code ignored;
  if (result != Qt::CopyAction) std::filesystem::remove(draggedFile_, ignored);
}

// --- Keys ----------------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) return KeyPressed(watched, static_cast<QKeyEvent*>(event));
  return false;
}

// Space plays the kick wherever the focus is in this window, but a button
// or a check box keeps Space for itself; Shift+Space plays the sample the
// kick was matched to, wherever the focus is. Escape stops playback, the
// loop and a match, and still reaches whoever else wants it (a drag-out
// under way).
bool MainWindow::KeyPressed(QObject* watched, QKeyEvent* key) {
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || target->window() != this) return false;
  if (key->key() == Qt::Key_Space && key->modifiers() == Qt::ShiftModifier &&
      presets_->Reference() && !qobject_cast<QLineEdit*>(focusWidget())) {
    if (!key->isAutoRepeat()) PlaySample();
    return true;
  }
  if (key->modifiers() != Qt::NoModifier) return false;
  if (key->key() == Qt::Key_Escape) {
    StopLoop();
    matcher_->Cancel();
    return false;
  }
  // A typed value's field takes every key.
  QWidget* focus = focusWidget();
  if (key->key() != Qt::Key_Space || qobject_cast<QAbstractButton*>(focus) ||
      qobject_cast<QLineEdit*>(focus))
    return false;
  if (!key->isAutoRepeat()) PlayOnce();
  return true;
}

}  // namespace thudly
