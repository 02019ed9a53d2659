// The plugin's editor: the kick's panel, as the window shows it, on a
// session that mirrors the plugin in the host. It runs as a process of its
// own, started by the plugin's UI in the host, and talks to it over the
// link (the host's port values, the plugin's nodes and its reports of the
// kick in, the editor's edits out).
//
// Every slider and switch writes its port, so that the host records
// automation, and follows the port when the host changes it, without a step
// of the history; the envelope sends its nodes. A row of its own plays the
// kick through the plugin and loads, saves and steps through presets. A
// sample matched here (Ctrl+M, or a drop where the host lets one through)
// is matched in the editor's process and reaches the plugin as one edit.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "core/model/kick_session.h"
#include "lv2/interface/ports.h"
#include "lv2/link/editor_link.h"
#include "qt/panel/kick_panel.h"
#include "qt/shell/file_chooser.h"
#include "qt/shell/preset_shelf.h"

class QCheckBox;
class QLabel;
class QSocketNotifier;

namespace thudly {

class SampleMatcher;

class KickEditor : public QWidget {
  Q_OBJECT

 public:
  // The user's presets (~/Thudly/Presets) and the factory kicks.
  using Paths = PresetShelf::Folders;

  // Talks to the UI over `linkFd`, which it takes.
  KickEditor(int linkFd, Paths paths, QWidget* parent = nullptr);
  ~KickEditor() override;

  // Runs the editor's file dialogs; tests answer them with their own.
  RunFileDialog runFileDialog = ExecFileDialog;

  // The row's actions, as a click runs them.
  void PlayKick();
  void LoadPreset();
  void SavePreset();
  void InitPreset();
  void NextPreset() { StepPreset(+1); }
  void PreviousPreset() { StepPreset(-1); }
  void LoadPresetFile(const std::string& path);
  // "Match sample..." (Ctrl+M), and the match of a sample's file, which
  // Escape stops.
  void MatchSample();
  void MatchSampleFile(const std::string& path);

  KickPanel* Panel() const { return panel_; }
  KickDocument& Document() { return document_; }
  QLabel* PresetLabel() const { return presetLabel_; }
  SampleMatcher& Matcher() const { return *matcher_; }
  // The plugin's switches of how notes play the kick (velocity, key
  // tracking): the host's settings, not part of the kick or its history.
  QCheckBox* NoteSwitch(lv2::Toggle s) const;

 signals:
  // A preset that cannot be read or written: what to tell the user.
  void errorOccurred(const QString& text);
  // The link closed, from either end: the host closed the editor, or is gone.
  void linkClosed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // What the editor sent last of each port and of the nodes, and until
  // when the host may still send back older values: its echoes of a drag's
  // steps, not changes of its own. They are passed over until the last
  // value comes back, or for a moment at most (a host that echoes nothing).
  template <class T>
  struct Awaited {
    T value{};
    qint64 until = -1;  // on clock_; -1: nothing awaited
  };

  void CreateRow();
  void Layout();

  // The link: what arrived from the host, and the kick's changes to it.
  void Receive();
  void Take(const std::vector<lv2::LinkMessage>& messages);
  void SendChanges();
  void Send(const lv2::LinkMessage& message);
  void LinkEnded();
  // Whether a value from the host is its echo of an older one the editor
  // sent (see Awaited).
  template <class T>
  bool IsEcho(Awaited<T>& awaited, const T& value);
  // The host's size for the editor, in device pixels: the editor takes
  // it, and asks for more when its panel needs more.
  void TakeSize(const lv2::SizeMessage& size);

  void OnKickChanged();
  void ShowPresetName();
  void StepPreset(int step);

  lv2::EditorLink link_;
  QSocketNotifier* linkNotifier_ = nullptr;
  KickDocument document_;  // before the panel that shows it
  KickPanel* panel_ = nullptr;
  QLabel* presetLabel_ = nullptr;
  QCheckBox *velocityCheck_ = nullptr, *keyTrackingCheck_ = nullptr;
  // The editor's own widgets and their places in the designed panel.
  std::vector<std::pair<QWidget*, QRect>> places_;
  // The kick as the host has it, as far as the editor knows: what it last
  // sent or heard. A change is sent only where the kick differs from it.
  KickState host_;
  std::array<Awaited<float>, lv2::kPortCount> awaitedPorts_;
  Awaited<lv2::NodeList> awaitedNodes_;
  QElapsedTimer clock_;
  QSize hostSize_;  // device pixels, as last told or asked
  bool takingHostState_ = false;
  std::unique_ptr<PresetShelf> presets_;
  std::unique_ptr<SampleMatcher> matcher_;
};

}  // namespace thudly
