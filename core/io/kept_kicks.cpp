#include "core/io/kept_kicks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <tuple>

#include "core/io/settings.h"

namespace thudly {

namespace {

constexpr const char* kLockFile = "/.LastKick.lock";
// More windows than anyone runs at once; the numbers stay small.
constexpr int kMaxWindows = 999;

enum class Lock { Taken, Held, Unsupported };

// Byte `number` of the lock file, locked (F_WRLCK) or let go (F_UNLCK).
struct flock ByteOf(int number, short type) {
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = number;
  range.l_len = 1;
  return range;
}

// The number's byte, for this open file description alone (a second
// window of the same process is refused it too).
Lock TakeNumber(int fd, int number) {
  struct flock range = ByteOf(number, F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return Lock::Taken;
  return errno == EAGAIN || errno == EACCES ? Lock::Held : Lock::Unsupported;
}

void LetGo(int fd, int number) {
  struct flock range = ByteOf(number, F_UNLCK);
  (void)::fcntl(fd, F_OFD_SETLK, &range);
}

// The window number whose kept kick is the file `name`, or 0 when it is none.
int NumberOf(const std::string& folder, const std::string& name) {
  int number = 1;
  if (const std::size_t dash = name.find('-'); dash != std::string::npos) {
    const char* end = name.data() + name.size();
    if (std::from_chars(name.data() + dash + 1, end, number).ec != std::errc()) return 0;
  }
  if (number < 1 || number > kMaxWindows) return 0;
  // Only the name KeptKickFile gives: not "LastKick-1.tdy" or "LastKick-02.tdy".
  return std::filesystem::path(KeptKickFile(folder, number)).filename() == name ? number : 0;
}

}  // namespace

KeptKicks::KeptKicks(std::string dataFolder) : folder_(std::move(dataFolder)) {
  lock_ = ::open((folder_ + kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_ >= 0) {
    number_ = 0;
    for (int n = 1; n <= kMaxWindows && number_ == 0; ++n) {
      const Lock lock = TakeNumber(lock_, n);
      if (lock == Lock::Taken) number_ = n;
      if (lock == Lock::Unsupported) break;
    }
    if (number_ == 0) {
      ::close(lock_);
      lock_ = -1;
      number_ = 1;
    }
  }
  file_ = KeptKickFile(folder_, number_);

  struct Found {
    timespec written;
    KeptKick kick;
  };
  std::vector<Found> found;
  const auto offer = [&found](const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    std::optional<KeptKick> kick = ReadKeptKick(path);
    if (kick) found.push_back({st.st_mtim, std::move(*kick)});
    return kick.has_value();
  };
  offer(file_);
  if (lock_ >= 0) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end;
         it.increment(error)) {
      const int n = NumberOf(folder_, it->path().filename().string());
      if (n == 0 || n == number_ || TakeNumber(lock_, n) != Lock::Taken) continue;
      // A file that does not read as a kick is left where it is.
      if (offer(it->path().string()))
        takenOver_.emplace_back(n, it->path().string());
      else
        LetGo(lock_, n);
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.written.tv_sec, a.written.tv_nsec) >
           std::tie(b.written.tv_sec, b.written.tv_nsec);
  });
  for (Found& f : found) offered_.push_back(std::move(f.kick));
}

KeptKicks::~KeptKicks() {
  // Lets go of every number this window holds.
  if (lock_ >= 0) ::close(lock_);
}

void KeptKicks::Keep(const KeptKick& kick) {
  WriteKeptKick(file_, kick);
  // A file that cannot be removed is offered again at a later start.
  for (const auto& [number, path] : std::exchange(takenOver_, {})) {
    ::unlink(path.c_str());
    LetGo(lock_, number);
  }
}

}  // namespace thudly
