// The kick's editing surface: the sliders with their captions and value
// labels, the note stepper, the sweep-type, filter and bypass switches, the
// envelope editor with its read-outs and the waveform view with its
// duration and sample count: the gestures on a KickDocument, and the
// document's kick shown.
//
// It knows nothing of playback, files, settings or where it is shown. It
// leaves room in its design for widgets of its owner's (see Place).
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "core/model/panel_size.h"
#include "core/model/typed_value.h"
#include "qt/panel/kick_document.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace thudly {

class EnvelopeEditor;
class NoteStepper;
class ValueLabel;
class WaveformView;

// The panel lays out at any size from its designed size (kPanelWidth x
// kPanelHeight) up.

class KickPanel : public QWidget {
 public:
  // Shows `document`, which outlives the panel. Ctrl+Z and Ctrl+Shift+Z
  // (Ctrl+Y) in the panel's window undo and redo its steps.
  KickPanel(KickDocument& document, QWidget* parent);

  // --- For its owner -----------------------------------------------------
  // A rectangle of the designed 561 x 559 panel where it lies at the
  // panel's size: moved with the room the views take when larger.
  QRect Place(const QRect& designed) const;
  // The duration row keeps left of this x, moving left when it is long.
  void KeepDurationLeftOf(int x);
  // A field over a value label to type a value in (a double-click on it):
  // Enter hands `read`'s position to `apply` and closes it; text that is no
  // value keeps it open with `read`'s reason; Escape or a click elsewhere
  // closes it. The panel's sliders use it, and so may its owner's.
  void TypeValueOver(ValueLabel* label, std::function<TypedValue(const std::string&)> read,
                     std::function<void(std::int32_t)> apply);
  // The sweep close-up of the waveform view, off at a new kick.
  void SetSweepView(bool on);
  // The waveform view shows `kick` in place of the document's (a match's
  // best kick so far) until called with null; `kick` lives until then.
  void PreviewKick(const KickRender* kick);
  // A sound drawn behind the kick in the waveform view, at the kick's scale
  // (a sample the kick was matched to); empty: none, the view as always.
  void SetReference(std::vector<float> samples);

  // --- What it shows and holds ----------------------------------------
  QSlider* Slider(Control c) const { return sliders_[std::size_t(c)]; }
  ValueLabel* Label(Control c) const { return valueLabels_[std::size_t(c)]; }
  QCheckBox* FilterSwitch() const { return checks_[std::size_t(Switch::Filter)]; }
  QCheckBox* BypassSwitch() const { return checks_[std::size_t(Switch::BypassEnvelope)]; }
  QRadioButton* SweepTypeSwitch(SweepType t) const;
  NoteStepper* Stepper() const { return noteStepper_; }
  ValueLabel* NoteLabel() const { return noteLabel_; }
  ValueLabel* DurationLabel() const { return durationLabel_; }
  ValueLabel* SampleCountLabel() const { return sampleCountLabel_; }
  QLabel* SweepViewLabel() const { return sweepViewLabel_; }
  ValueLabel* NodeLevelLabel() const { return nodeLevelLabel_; }
  ValueLabel* NodeFreqLabel() const { return nodeFreqLabel_; }
  WaveformView* Waveform() const { return waveformView_; }
  EnvelopeEditor* Editor() const { return envelopeEditor_; }
  bool SweepView() const { return sweepView_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateSliders();
  void CreateSwitches();
  void CreateLabels();
  void CreateViews();
  void Layout();

  const KickSession& Session() const { return document_.Session(); }
  void Show(const Changes& changes);
  void ShowControls();
  void ShowDuration();
  void ShowCutoffCorner();
  void DrawWaveform();
  // A slider's move, the note stepper's or a wheel notch's: a step of the
  // slider's run.
  void StepSlider(Control c, std::int32_t position);
  std::int32_t OnSlider(Control c, std::int32_t position) const;
  void OnNoteStep(int step);
  // Double-click on a value label: a field over it to type the value in.
  void TypeValue(Control c);
  void CloseTypedField();

  KickDocument& document_;
  int sliderRun_ = 0;  // the gesture of the slider run under way, or 0
  Control runControl_ = Control::StartFreq;
  QElapsedTimer runClock_;   // since the run's last step
  int envelopeGesture_ = 0;  // the editor's gesture under way
  bool sweepView_ = false;
  bool shown_ = false;
  const KickRender* preview_ = nullptr;  // shown in place of the document's kick
  std::vector<float> reference_;
  int durationRightLimit_ = 0;      // 0: none
  QPointer<QLineEdit> typedField_;  // a value being typed, if any

  // Every widget with the rectangle it has in the designed panel.
  struct Placed {
    QWidget* widget;
    QRect designed;
  };
  std::vector<Placed> placed_;
  template <class W>
  W* Put(W* w, QRect designed);

  std::array<QSlider*, kControlCount> sliders_{};
  std::array<ValueLabel*, kControlCount> valueLabels_{};
  // Each switch's check box, or its two radio buttons (off, on).
  std::array<QCheckBox*, kSwitchCount> checks_{};
  std::array<std::array<QRadioButton*, 2>, kSwitchCount> choices_{};
  NoteStepper* noteStepper_ = nullptr;
  ValueLabel *noteLabel_ = nullptr, *durationLabel_ = nullptr, *sampleCountLabel_ = nullptr;
  ValueLabel *nodeLevelLabel_ = nullptr, *nodeFreqLabel_ = nullptr;
  QLabel *durationCaption_ = nullptr, *sweepViewLabel_ = nullptr;
  WaveformView* waveformView_ = nullptr;
  EnvelopeEditor* envelopeEditor_ = nullptr;
};

}  // namespace thudly
