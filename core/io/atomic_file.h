// Reading a file whole, and replacing one so that a failure never leaves a
// broken file where a good one was.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace thudly {

// A file that could not be read or written. what() is one line that names
// the file and the system's reason: "/x/kick.wav: No space left on device".
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& path, const std::string& reason);
  FileError(const std::string& path, int errnum);  // reason: strerror(errnum)

  const std::string& path() const { return path_; }
  // The errno behind the failure, or 0 when it was not a system error.
  int errnum() const { return errnum_; }

 private:
  std::string path_;
  int errnum_ = 0;
};

// The whole content of `path`. Refuses a file longer than `maxBytes`, so that
// a device or a huge file given by mistake cannot exhaust memory.
std::string ReadFileBytes(const std::string& path, std::size_t maxBytes);

// What a write does with a target that exists and is not a regular file (a
// pipe, a terminal, /dev/null): refuse it, since writing into a pipe blocks
// until something reads it, or write into it in place, as Unix tools do,
// since there is no file to keep.
enum class SpecialTarget { Refuse, WriteInto };

// Replaces `path` with `bytes`. A regular file is written to a temporary file
// in the same folder, flushed to the disk and renamed over the target, which
// keeps its permissions; on any failure the temporary file is removed and the
// old file stays as it was. A symbolic link is followed. Throws FileError;
// a refused special target gives "PATH: not a regular file".
void WriteFileAtomically(const std::string& path, std::string_view bytes,
                         SpecialTarget special = SpecialTarget::Refuse);

}  // namespace thudly
