// Matching a kick sample in a shell: "Match sample..." and a dropped audio
// file. The sample is read and matched on a worker thread, never the GUI
// thread; while it runs, the panel's waveform view shows the best kick so
// far, at most ten times a second, and the shell hears the progress. The
// match is then loaded as a preset file is (PresetShelf::LoadMatch: one
// step, named after the file, the sample kept as the kick's reference). One
// match at a time: a new one, Cancel, or another kick from a preset or from
// undo and redo stops the one under way, and the kick stays as it was.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/match/matcher.h"
#include "qt/shell/file_chooser.h"
#include "qt/shell/preset_shelf.h"

class QDropEvent;
class QTimer;

namespace thudly {

// What a drop of files on a shell brings: the first of them, a preset to
// load or a sample to match; none for a drop of no local file, or one
// dragged from the shell's own program (the window's kick, dragged out and
// back, is nothing new).
struct DroppedFile {
  std::string path;
  bool preset;  // a ".tdy" file
};
std::optional<DroppedFile> FileDropped(const QDropEvent& event);

// Takes a drop of a file a shell accepts: a preset to `loadPreset`, any
// other file to `match`.
template <class Load, class Match>
void TakeDroppedFile(QDropEvent& event, Load loadPreset, Match match) {
  const std::optional<DroppedFile> file = FileDropped(event);
  if (!file) return;
  event.acceptProposedAction();
  if (file->preset)
    loadPreset(file->path);
  else
    match(file->path);
}

class SampleMatcher : public QObject {
  Q_OBJECT

 public:
  // Loads its matches through `presets`, and shows the best kick so far in
  // `panel`; all three outlive it.
  SampleMatcher(const KickDocument& document, PresetShelf& presets, KickPanel* panel);
  ~SampleMatcher() override;

  // The search's budget and threads; tests make the budget small.
  match::Options options;

  // Reads the sample in `path` and matches it, stopping a match under way.
  // A file that holds no kick sample is reported and changes nothing.
  void Start(const std::string& path);
  // Stops the match under way, if any: the kick stays as it was, and the
  // view shows it again at once.
  void Cancel();
  bool Running() const { return running_; }

  // The dialog of "Match sample...": the audio files libsndfile reads, in
  // the folder of the last sample matched (at first the home folder).
  FileChoice Choice() const;

  // "2.1 dB from 808 Long": how far the kick now is from the sample it was
  // matched to; empty when it has no reference.
  QString DistanceText();
  // Whether DistanceText knows the distance without working it out.
  bool DistanceKnown() const;

 signals:
  // A sample that cannot be read: what to tell the user.
  void errorOccurred(const QString& text);
  // While a match runs, at most ten times a second, and once as it starts.
  void progressed(const QString& sampleName, const match::Progress& progress);
  // A match started, or ended (loaded, cancelled or failed).
  void runningChanged(bool running);

 private:
  // What the worker has found so far, for the GUI thread's next look.
  struct Latest {
    std::mutex lock;
    std::optional<match::Progress> progress;
    std::optional<KickState> best;
    std::atomic<bool> done = false;  // the worker has nothing more to do
  };
  // A worker asked to stop, until it has.
  struct Stopping {
    std::jthread worker;
    std::shared_ptr<const Latest> latest;
  };

  void ShowLatest();
  void Stopped();
  void Finish(unsigned run, std::shared_ptr<const KickSample> sample, const match::Result& result);
  void Fail(unsigned run, const QString& text);

  const KickDocument& document_;
  PresetShelf& presets_;
  KickPanel* panel_;
  QTimer* showTimer_ = nullptr;
  std::jthread worker_;
  // Workers of cancelled matches: a worker may take a moment to see the
  // request (reading its file, analysing the sample), which the GUI thread
  // never waits for.
  std::vector<Stopping> stopping_;
  // Numbers each match: what an older one still posts is dropped.
  unsigned run_ = 0;
  bool running_ = false;
  QString name_;  // the sample's, while it runs
  std::shared_ptr<Latest> latest_;
  KickRender preview_;  // the best kick so far, as the view shows it
  QString lastFolder_;
  // The distance of the kick last asked about from its reference.
  struct Distance {
    const KickSample* reference;
    KickState kick;
    double db;
  };
  std::optional<Distance> distance_;
};

}  // namespace thudly

Q_DECLARE_METATYPE(thudly::match::Progress)
