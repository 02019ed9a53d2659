// The standalone window: a shell around the kick's panel. It adds what
// only the program has: the transport (Kick, Loop, Stop and the tempo),
// the preset and sample rows with their dialogs and exports, the status
// bar, the settings, playback and the last kick kept between runs.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "core/io/wav.h"
#include "core/model/kick_session.h"
#include "qt/panel/kick_panel.h"
#include "qt/shell/file_chooser.h"
#include "qt/shell/preset_mark.h"
#include "qt/window/drag_out.h"
#include "qt/window/playback.h"

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace thudly {

class CloseThroughDialogs;
class KeptKicks;
class PresetShelf;
class SampleMatcher;
struct ShellButton;
class ValueLabel;

// "Thudly - v0.0.3 (alpha)"
QString AppTitle();

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  struct Paths {
    std::string dataFolder;      // where presets and samples live
    std::string settingsFile;    // tempo and "Always on top"
    std::string factoryPresets;  // the factory kicks, read only; empty: none
  };

  explicit MainWindow(Paths paths, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Runs the window's file dialogs; tests answer them with their own.
  RunFileDialog runFileDialog = ExecFileDialog;
  // Runs a drag-out until it ends and returns the action it completed with.
  // Tests put their own in place to play the drop target.
  std::function<Qt::DropAction(QDrag&)> runDrag = RunFileDrag;

  // Loads a preset as "Load preset" does once its dialog is answered: an
  // error box for a file that cannot be read, and the kick stays as it was.
  void LoadPresetFile(const std::string& path);
  // Matches the kick sample in `path`, as "Match sample..." does once its
  // dialog is answered; Escape stops it.
  void MatchSampleFile(const std::string& path);

  // The buttons' actions, as a click runs them.
  void SavePreset();
  void LoadPreset();
  void InitPreset();
  // The browser: the next or previous preset of the factory kicks and then
  // the user's, as "Load preset" would load it; one step of the history.
  void NextPreset();
  void PreviousPreset();
  void SaveSample();
  void CopySample();
  // "Match sample..." (Ctrl+M): a dialog for the sample to match.
  void MatchSample();
  void PlayOnce();
  // Plays the sample the kick was matched to (Shift+Space), if any.
  void PlaySample();
  void StartLoop();
  void StopLoop();

  // What the window shows and holds, for the tests and the benchmarks.
  KickPanel* Panel() const { return panel_; }
  KickDocument& Document() { return document_; }
  const KickSession& Session() const { return document_.Session(); }
  const KickRender& Kick() const { return Session().Kick(); }
  const QString& PresetName() const;
  std::int32_t Bpm() const;
  QSlider* TempoSlider() const { return tempoSlider_; }
  ValueLabel* TempoLabel() const { return tempoLabel_; }
  ValueLabel* StepsLabel() const { return stepsLabel_; }
  int TimerInterval() const;
  bool TimerEnabled() const;
  PlaybackState Playing() const { return playback_.State(); }
  SampleMatcher& Matcher() const { return *matcher_; }
  // A button, check box or list of the window's own by its caption or
  // object name ("Kick", "Save sample", "alwaysOnTop", "exportRate").
  template <class W>
  W* Find(const QString& name) const;
  QLabel* StatusPanel(int i) const { return statusPanels_[std::size_t(i)]; }

 signals:
  // A file that cannot be read or written (a preset, a sample, the
  // settings): what to tell the user. Nothing was lost.
  void errorOccurred(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // A dropped audio file is matched, a dropped preset loaded.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // A button, with its key, at its place.
  QPushButton* AddButton(const ShellButton& button, void (MainWindow::*action)());
  void CreateTransport();
  void CreatePresetAndSampleRows();
  void CreateStatusBar();
  void ShutDown();
  bool KeyPressed(QObject* watched, QKeyEvent* key);

  // After every change of the kick: the modified mark, the kept kick.
  void OnKickChanged(const Changes& changes);
  void ShowPresetPanel();
  // The sample the kick was matched to, behind it in the view while "Show
  // sample" is on, and its distance in the status.
  void ShowReference();
  // The third panel's text when nothing else is to be said: the distance
  // from the sample the kick was matched to, or the contact.
  void ShowIdleStatus();
  // The third status panel's status text: the first of `texts` (the whole text,
  // then shorter ones) that fits the panel.
  void ShowStatus(const QStringList& texts);
  void ShowTempo();
  void ShowSteps();
  // Double-click on the tempo's label: a field over it to type the tempo in.
  void TypeTempo();
  void OnAlwaysOnTopToggled(bool on);
  void OnBeat();

  void StepPreset(int step);
  // "Save preset": whether the kick was written to the file chosen.
  bool SavePresetAs();
  // The kicks the windows that have ended kept, as the oldest steps of the
  // history: the latest one Ctrl+Z back, the others one more each.
  void OfferKeptKicks();
  void KeepKick();
  void ScheduleKeep();
  // A close while the kick cannot be kept asks first: true to close.
  bool CloseWithoutKeeping();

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
  KickDocument document_;  // before the panel that shows it
  KickPanel* panel_ = nullptr;
  std::unique_ptr<PresetShelf> presets_;
  std::unique_ptr<SampleMatcher> matcher_;
  QCheckBox* showSampleCheck_ = nullptr;
  // The sample last played, held while the device may read it.
  std::shared_ptr<const KickSample> sampleHeard_;
  QString status_;          // the whole text of the third panel's status text
  QString distanceStatus_;  // the distance from the reference, when last told
  QTimer* distanceTimer_ = nullptr;
  std::unique_ptr<KeptKicks> keptKicks_;
  bool unkept_ = false;             // the kick changed since it was last kept
  std::optional<QString> notKept_;  // why the kick could not be kept, while it cannot
  QTimer* keepTimer_ = nullptr;
  bool shown_ = false;
  bool shutDown_ = false;

  QSlider* tempoSlider_ = nullptr;
  ValueLabel *tempoLabel_ = nullptr, *stepsLabel_ = nullptr;
  QPushButton *loopButton_ = nullptr, *stopButton_ = nullptr;
  QCheckBox* alwaysOnTopCheck_ = nullptr;
  QComboBox *exportRateCombo_ = nullptr, *exportFormatCombo_ = nullptr;
  std::array<QLabel*, 3> statusPanels_{};
  QTimer* beatTimer_ = nullptr;
  // Goes before the panel and its kick, which go with the window's
  // children: no device reads a freed kick.
  Playback playback_;
  std::unique_ptr<CloseThroughDialogs> closeThroughDialogs_;

  DragDetector* dragDetector_ = nullptr;
  std::string draggedFile_;  // the latest drag-out's file, for the end of its drag
  int saveFilterIndex_ = 0;  // the filter chosen at the last accepted save, by either button
};

template <class W>
W* MainWindow::Find(const QString& name) const {
  for (W* w : findChildren<W*>())
    if (w->objectName() == name || w->property("text").toString() == name) return w;
  return nullptr;
}

}  // namespace thudly
