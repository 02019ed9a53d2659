// The kicks the windows keep between runs, so that closing a window never
// loses its kick, also while other windows run beside it.
//
// Every running window holds a number, the lowest one free when it starts,
// and keeps its kick in a file of its own: a window alone is number 1 and
// keeps LastKick.tdy, the next one beside it LastKick-2.tdy, and so on. The
// number is a lock on that byte of the data folder's ".LastKick.lock" (an
// open file description lock), which the system lets go when the window
// goes, closed or crashed: a file whose number no window holds is the kick
// of a window that has ended. A window that starts takes those files over
// (it holds their numbers meanwhile) and offers their kicks with its own
// file's, the latest first. Once it has kept a kick of its own it removes
// them: from then on they live in its history, as its own file's kick does
// once overwritten.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/io/preset.h"

namespace thudly {

class KeptKicks {
 public:
  // Takes the lowest free number in `dataFolder` and the files of the
  // windows that have ended. Where there is no lock to be had (no data
  // folder, a file system without locks), the window is number 1 and takes
  // over nothing, as a window alone.
  explicit KeptKicks(std::string dataFolder);
  ~KeptKicks();
  KeptKicks(const KeptKicks&) = delete;
  KeptKicks& operator=(const KeptKicks&) = delete;

  // Where this window keeps its kick.
  const std::string& File() const { return file_; }
  // The kicks of windows that have ended, the last written first: this
  // window's own file and the files taken over, those that read as kept
  // kicks.
  const std::vector<KeptKick>& Offered() const { return offered_; }

  // Writes the kick into this window's file (see WriteKeptKick). After the
  // first write that succeeds, the files taken over are removed and their
  // numbers let go. Throws FileError.
  void Keep(const KeptKick& kick);

 private:
  std::string folder_;
  int lock_ = -1;  // the lock file, or -1 when none could be had
  int number_ = 1;
  std::string file_;
  std::vector<KeptKick> offered_;
  std::vector<std::pair<int, std::string>> takenOver_;  // number and file
};

}  // namespace thudly
