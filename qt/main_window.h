// The main window: every control of the kick, the waveform view, the
// envelope editor, playback, the preset buttons and the exports. The kick
// itself lives in a KickSession; each handler passes one operation to it
// and shows what the operation reports as changed.
#pragma once

#include <QElapsedTimer>
#include <QFileDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "core/io/wav.h"
#include "core/model/kick_session.h"
#include "qt/drag_out.h"
#include "qt/kick_history.h"
#include "qt/playback.h"

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class QUndoStack;

namespace thudly {

class CloseThroughDialogs;
class EnvelopeEditor;
class NoteStepper;
class ValueLabel;
class WaveformView;
enum class UpDownDirection;

// "Thudly - v0.0.3 (alpha)"
QString AppTitle();

// What the status bar says of the kick's preset: the name of the preset last
// loaded or saved, and the kick it was then; none when that kick is unknown
// (a kept kick that differed from its preset), so that any kick differs.
struct PresetMark {
  QString name;
  std::optional<KickState> saved;
};

class MainWindow : public QWidget {
 public:
  struct Paths {
    std::string dataFolder;      // where presets and samples live
    std::string settingsFile;    // tempo and "Always on top"
    std::string factoryPresets;  // the factory kicks, read only; empty: none
  };

  explicit MainWindow(Paths paths, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Shows a file dialog and returns whether the user accepted it. Tests put
  // their own in place to answer the dialog.
  std::function<bool(QFileDialog&)> runFileDialog = [](QFileDialog& d) {
    return d.exec() == QDialog::Accepted;
  };
  // Shows an error of the platform (a file that cannot be written, say).
  std::function<void(const QString&)> reportError;
  // Runs a drag-out until it ends and returns the action it completed with.
  // Tests put their own in place to play the drop target.
  std::function<Qt::DropAction(QDrag&)> runDrag = RunFileDrag;

  // The kick's undo history; undo and redo are Ctrl+Z, Ctrl+Shift+Z and
  // Ctrl+Y.
  QUndoStack* History() const { return history_; }

  // Loads a preset as "Load preset" does once its dialog is answered: an
  // error box for a file that cannot be read, and the kick stays as it was.
  void LoadPresetFile(const std::string& path);

  // The buttons' actions, as a click runs them.
  void savePreset();
  void loadPreset();
  void initPreset();
  // The browser: the next or previous preset of the factory kicks and then
  // the user's, as "Load preset" would load it; one step of the history.
  void nextPreset();
  void previousPreset();
  void saveSample();
  void copySample();
  void playOnce();
  void startLoop();
  void stopLoop();

  // What the window shows and holds, for the tests and the benchmarks.
  QSlider* Slider(Control c) const { return sliders_[std::size_t(c)]; }
  QString LabelText(Control c) const;
  const KickSession& Session() const { return session_; }
  const VoiceParams& Voice() const { return session_.Voice(); }
  const KickRender& Kick() const { return session_.Kick(); }
  const QString& PresetName() const { return mark_.name; }
  bool SweepView() const { return sweepView_; }
  int RenderCount() const { return renderCount_; }
  int TimerInterval() const;
  std::int32_t Bpm() const;
  bool TimerEnabled() const;
  PlaybackState Playing() const { return playback_.State(); }
  WaveformView* Waveform() const { return waveformView_; }
  EnvelopeEditor* Editor() const { return envelopeEditor_; }

  QSlider* tempoSlider;
  ValueLabel *tempoLabel, *noteLabel, *durationLabel, *sampleCountLabel, *stepsLabel,
      *nodeLevelLabel, *nodeFreqLabel;
  QLabel* sweepViewLabel;
  QCheckBox *filterCheck, *bypassEnvelopeCheck, *alwaysOnTopCheck;
  QRadioButton *sweepARadio, *sweepBRadio;
  QComboBox *exportRateCombo, *exportFormatCombo;
  QPushButton *kickButton, *loopButton, *stopButton, *loadPresetButton, *savePresetButton,
      *saveSampleButton, *copySampleButton, *initPresetButton, *previousPresetButton,
      *nextPresetButton;
  NoteStepper* noteStepper;
  std::array<QLabel*, 3> statusPanels{};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool KeyPressed(QObject* watched, QKeyEvent* key);
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void CreateButtons();
  void CreateLabels();
  void CreateStatusBar();
  void ShutDown();

  // Runs one operation on the kick and shows what it changed; a change of
  // the kick becomes a step of the history, merged with the last step when
  // both carry the same gesture (0 merges with nothing).
  void Edit(const std::function<Changes(KickSession&)>& operation, int gesture = 0);
  // A state from the history, with its place: shown, not recorded.
  void ApplyFromHistory(const KickState& state, const HistoryPlace& place);
  // After every change of the kick: the modified mark, the kept kick.
  void KickChanged();
  void ShowPresetPanel();
  // The kick differs from the preset named, or is not known to be it.
  bool PresetModified() const;
  // The third status panel's note: the first of `texts` (the whole text,
  // then shorter ones) that fits the panel.
  void ShowNote(const QStringList& texts);
  void CreateShortcuts();
  void Show(const Changes& changes);
  // Sliders and switches to the session's positions, after a whole state.
  void ShowControls();
  void ShowDuration();
  void ShowTempo();
  void ShowCutoffCorner();
  void ShowSteps();
  // Stops playback, which reads the kick in place, and renders the kick when
  // it changed; then redraws the waveform view.
  void RenderKick();
  void DrawWaveform();

  void onSliderMoved(Control c);
  void onNoteStep(UpDownDirection direction);
  void onAlwaysOnTopToggled(bool on);
  void onBeat();
  void onWaveformReleased(Qt::MouseButton button);

  void LoadState(const KickState& state, const QString& name);
  void StepPreset(int step);
  // The last run's kick as the oldest step of the history, when one is kept.
  void OfferKeptKick();
  void KeepKick();
  void ScheduleKeep();
  void SetPresetName(const QString& name);
  void SetSweepView(bool on);
  std::string Decimal() const;

  // The file dialogs: each button sets up the dialog before showing it.
  struct FileDialogSetup {
    QFileDialog::AcceptMode mode;
    QString title;
    const char* folder;  // below the data folder
    QString fileName;
    QStringList filters;
    QString defaultSuffix;
    int* filterIndex = nullptr;  // selected again next time, when given
    bool factoryPlace = false;   // the factory kicks' folder among the dialog's places
  };
  bool ChooseFile(const FileDialogSetup& setup, QString& chosen);

  // The export choice, and the kick's samples at its rate: the window's own
  // render at 44100, else a render of the same state at that rate.
  WaveFormat ExportFormat() const;
  std::vector<float> ExportedKick() const;
  // Tells of clipped samples in the third status panel.
  void ReportClipped(std::size_t clipped);

  // Drag-out: the file is written, then dragged; after the drop it stays
  // only when the drop completed as a copy.
  void DragOutKick();
  void FinishDragOut(Qt::DropAction result);

  Paths paths_;
  KickSession session_;
  PresetMark mark_;
  HistoryPlace place_ = NewHistoryPlace();  // the current kick's place in the history
  QString note_;                            // the whole text of the third panel's note
  // The preset file the browser goes on from: the last one loaded or
  // saved, empty after "Init preset".
  std::string browserPlace_;

  QUndoStack* history_ = nullptr;
  int gestures_ = 0;   // numbers the gestures, for merging
  int sliderRun_ = 0;  // the gesture of the slider run under way, or 0
  Control runControl_ = Control::StartFreq;
  QElapsedTimer runClock_;    // since the run's last step
  int envelopeGesture_ = 0;   // the editor's gesture under way
  bool kickChanged_ = false;  // since start-up: the kept kick is written
  QTimer* keepTimer_ = nullptr;
  bool sweepView_ = false;
  bool shown_ = false;
  bool shutDown_ = false;
  int renderCount_ = 0;

  std::array<QSlider*, kControlCount> sliders_{};
  std::array<ValueLabel*, kControlCount> valueLabels_{};
  QLabel* durationCaption_ = nullptr;
  WaveformView* waveformView_ = nullptr;
  EnvelopeEditor* envelopeEditor_ = nullptr;
  QTimer* beatTimer_ = nullptr;
  // After session_, so destroyed before it: no device reads a freed kick.
  Playback playback_;
  std::unique_ptr<CloseThroughDialogs> closeThroughDialogs_;

  DragDetector* dragDetector_ = nullptr;
  std::string draggedFile_;  // the latest drag-out's file, for the end of its drag
  int saveFilterIndex_ = 0;  // the filter chosen at the last accepted save, by either button
};

}  // namespace thudly

Q_DECLARE_METATYPE(thudly::PresetMark)
