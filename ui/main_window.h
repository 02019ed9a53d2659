// The main window: every control of the kick, the waveform view, the
// envelope editor and the preset buttons. It owns the state of the kick
// being edited: the voice, the rendered buffer, the envelope and the
// filter. The handlers are thin: read a control, call the core, write the
// label the core formats, render.
#pragma once

#include <QFileDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "envelope/envelope.h"
#include "output/playback.h"
#include "presets/preset.h"
#include "synth/controls.h"
#include "synth/renderer.h"
#include "ui/drag_out.h"

class QCheckBox;
class QLabel;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;

namespace thudly {

class CloseThroughDialogs;
class TEnvelopeView;
class TUpDown;
class TValueLabel;
class TWaveformView;
enum class UpDownDirection;

inline constexpr const char* kAppTitle = "Thudly - v0.0.3 (alpha)";

class TfrmMain : public QWidget {
 public:
  struct Paths {
    std::string dataFolder;    // where presets and samples live
    std::string settingsFile;  // tempo and "Always on top"
  };

  explicit TfrmMain(Paths paths, QWidget* parent = nullptr);
  ~TfrmMain() override;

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

  // The synthesis controls' change handlers. A null sender brings a field
  // and its label up to date without rendering.
  void tbfStartChange(QObject* sender);
  void tbfEndChange(QObject* sender);
  void tbSweepChange(QObject* sender);
  void tbVSweepChange(QObject* sender);
  void tbEndChange(QObject* sender);
  void tbDecayChange(QObject* sender);
  void tbDistChange(QObject* sender);
  void tbDistHardnessChange(QObject* sender);
  void tbCutChange(QObject* sender);
  void tbResChange(QObject* sender);
  void tbVolumeChange(QObject* sender);
  void tbBPMChange(QObject* sender);
  // The switches render on every call.
  void cbFilterClick(QObject* sender);
  void cbBypassEnvClick(QObject* sender);
  void rbSweepAClick(QObject* sender);
  void rbSweepBClick(QObject* sender);
  void cbStayOnTopClick(QObject* sender);
  void UpDown1ChangingEx(QObject* sender, bool& allowChange, int newValue,
                         UpDownDirection direction);

  void btnSavePresetClick(QObject* sender);
  void btnLoadPresetClick(QObject* sender);
  void btnInitClick(QObject* sender);

  // The exports: the kick without its tail padding, as a WAV image.
  void btnSaveSampleClick(QObject* sender);
  void btnToClipboardClick(QObject* sender);
  // A press on the waveform view: a drag-out once it turns into a drag.
  void pbSampleMouseDown(QMouseEvent* event);
  // The end of a drag-out: the file stays only when the drop was a copy.
  void DropSourceAfterDrop(Qt::DropAction result);

  // Stops playback, renders the kick and redraws the waveform view; does
  // nothing while SuppressRegenerate is set.
  void RegenerateSample();
  void StopPlayback();
  // Playback: "Kick" plays the kick once; "Loop" plays it on every tick of
  // Timer, when the previous one has ended, until "Stop".
  void btnKickClick(QObject* sender);
  void btnLoopClick(QObject* sender);
  void btnStopClick(QObject* sender);
  void TimerTimer(QObject* sender);
  void UpdateDuration();
  void UpdateStepsLabel();

  void pbSampleMouseUp(Qt::MouseButton button);

  // What the window shows and holds, for the tests and the exports.
  QSlider* Slider(Control c) const { return sliders_[std::size_t(c)]; }
  QString LabelText(Control c) const;
  const VoiceParams& Voice() const { return voice_; }
  const KickRender& Kick() const { return kick_; }
  const Envelope& EnvelopeNodes() const { return envelope_; }
  const QString& PresetName() const { return presetName_; }
  bool SweepView() const { return sweepView_; }
  int RenderCount() const { return renderCount_; }
  int TimerInterval() const;
  bool TimerEnabled() const;
  int PlayingBuffer() const { return playback_.PlayingBuffer(); }
  TWaveformView* WaveformView() const { return pbSample; }
  TEnvelopeView* EnvelopeView() const { return pbEnv; }

  TValueLabel *lbNote, *lbDuration, *lbNumSamples, *lbNotelength, *lbNodeInfo, *lbFreqInfo;
  QLabel* lbSweepView;
  QCheckBox *cbFilter, *cbBypassEnv, *cbStayOnTop;
  QRadioButton *rbSweepA, *rbSweepB;
  QPushButton *btnKick, *btnLoop, *btnStop, *btnLoadPreset, *btnSavePreset, *btnSaveSample,
      *btnToClipboard, *btnInit;
  TUpDown* UpDown1;
  std::array<QLabel*, 3> StatusPanels{};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void CreateControls();
  void CreateLabels();
  void CreateStatusBar();

  // The one body of every slider handler.
  void SliderChange(Control c, QObject* sender);
  // Sets the controls and the node list from a preset, while rendering is
  // suppressed; the caller renders once.
  void ApplyPreset(const PresetState& preset);
  void SetPresetName(const QString& name);
  void SetSweepView(bool on);
  void DrawWaveform();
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
  };
  bool ChooseFile(const FileDialogSetup& setup, QString& chosen);

  Paths paths_;
  VoiceParams voice_;
  KickRender kick_;
  FilterState filter_;
  Envelope envelope_;
  bool SuppressRegenerate = false;
  QString presetName_;
  bool sweepView_ = false;
  bool shown_ = false;
  bool destroyed_ = false;
  int renderCount_ = 0;

  std::array<QSlider*, kControlCount> sliders_{};
  std::array<TValueLabel*, kControlCount> valueLabels_{};
  TWaveformView* pbSample = nullptr;
  TEnvelopeView* pbEnv = nullptr;
  QTimer* Timer = nullptr;
  // After kick_, so destroyed before it: no device reads a freed buffer.
  Playback playback_;
  std::unique_ptr<CloseThroughDialogs> closeThroughDialogs_;

  // Drag-out and the sample save dialog.
  void DragOutKick();
  TDragDetector* dragDetector_ = nullptr;
  std::string DraggedFile;   // the latest drag-out's file, for the end of its drag
  int saveFilterIndex_ = 0;  // the filter chosen at the last accepted save, by either button
};

}  // namespace thudly
