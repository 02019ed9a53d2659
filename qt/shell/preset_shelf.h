// The presets of a shell around the kick's panel: loading a preset file,
// "Init", stepping through the factory kicks and then the user's presets,
// saving, and the name of the preset the kick is, which the document's
// history keeps with each kick as its tag. What the preset dialogs ask is
// here; the shell shows them.
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "qt/panel/kick_panel.h"
#include "qt/shell/file_chooser.h"
#include "qt/shell/preset_mark.h"

namespace thudly {

class PresetShelf : public QObject {
  Q_OBJECT

 public:
  struct Folders {
    std::string user;     // the user's presets, where the browser goes after the factory kicks
    std::string factory;  // the factory kicks, read only; empty: none
  };

  // Keeps its mark as the document's tags; `panel` shows the document.
  PresetShelf(KickDocument& document, KickPanel* panel, Folders folders);

  // Loads a preset as one step of the history, and makes the file the
  // browser's place: the next step goes on past it. A file that cannot be
  // read, or is no preset, is reported and changes nothing: the kick, its
  // name and the browser's place stay as they were.
  void Load(const std::string& path);
  void Init();
  // A kick matched to `sample`, as a load from the sample's file: one step
  // of the history, named after the file and marked as no preset, with the
  // sample as its reference. The browser's place stays.
  void LoadMatch(const KickState& kick, std::shared_ptr<const KickSample> sample);
  // The next (+1) or previous (-1) preset, listed anew, passing over files
  // that cannot be loaded; false when there is none to load.
  bool Step(int step);
  // Writes the kick and names it after the file, once written; false when
  // it could not be written (and was reported). A sample the kick was
  // matched to stays its reference.
  bool Save(const std::string& path);

  // The dialogs of "Load preset" and "Save preset", in the user's presets:
  // a name to load is taken as typed, one to save gets ".tdy".
  FileChoice LoadChoice() const;
  FileChoice SaveChoice() const;

  const PresetMark& Mark() const { return mark_; }
  // The sample the kick was matched to, or null.
  const KickSample* Reference() const { return mark_.reference.get(); }
  // The kick differs from the preset named, or is not known to be it.
  bool Modified() const { return mark_.Modified(document_.Session().State()); }

 signals:
  // A preset file that cannot be read or written: what to tell the user.
  void errorOccurred(const QString& text);
  // The preset's name changed (a load, Init, a save, undo or redo).
  void nameChanged();
  // Another kick came from a preset: a load, Init or a step of the browser.
  void presetLoaded();

 private:
  void LoadFrom(const std::string& path, const KickState& preset);
  void LoadState(const KickState& state, const QString& name);
  void SetMark(PresetMark mark);

  KickDocument& document_;
  KickPanel* panel_;
  Folders folders_;
  PresetMark mark_;
  // The preset file the browser goes on from: the last one loaded or
  // saved, empty after "Init preset".
  std::string browserPlace_;
};

}  // namespace thudly
