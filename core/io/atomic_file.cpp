#include "core/io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace thudly {

FileError::FileError(const std::string& path, const std::string& reason)
    : std::runtime_error(path + ": " + reason), path_(path) {}

FileError::FileError(const std::string& path, int errnum)
    : FileError(path, std::string(std::strerror(errnum))) {
  errnum_ = errnum;
}

namespace {

// Writes every byte; the errno of the first failure, or 0.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  return 0;
}

// The errno of closing `fd`, or 0. Some file systems report a failed write
// only here.
int CloseFd(int fd) { return ::close(fd) == 0 ? 0 : errno; }

// A new, empty file beside `target`, hidden and named after it; its path goes
// to `temp`. Returns the descriptor, or -1 with errno set.
int CreateTempBeside(const std::string& target, std::string& temp) {
  static std::atomic<unsigned> serial{0};
  const std::filesystem::path p(target);
  // Keep the name well inside the file system's limit of 255 bytes.
  const std::string base = p.filename().string().substr(0, 200);
  const std::string folder = p.has_parent_path() ? p.parent_path().string() + "/" : "";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp =
        folder + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    // Mode 0666 less the umask, as a newly created file gets.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::string ReadFileBytes(const std::string& path, std::size_t maxBytes) {
  // Non-blocking, so that opening a pipe with no writer does not hang; only
  // a regular file is read (a pipe or terminal could block or never end).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw FileError(path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw FileError(path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) throw FileError(path, EISDIR);
    throw FileError(path, "not a regular file");
  }
  std::string bytes;
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw FileError(path, err);
    }
    if (n == 0) break;
    if (bytes.size() + std::size_t(n) > maxBytes) {
      ::close(fd);
      throw FileError(path, "larger than " + std::to_string(maxBytes) + " bytes");
    }
    bytes.append(chunk, std::size_t(n));
  }
  ::close(fd);
  return bytes;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes, SpecialTarget special) {
  // Through a symbolic link: replace the file it names, not the link.
  std::string target = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    if (!ec) target = real.string();
  }

  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw FileError(path, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    if (special == SpecialTarget::Refuse) throw FileError(path, "not a regular file");
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw FileError(path, errno);
    int err = WriteAll(fd, bytes);
    const int closeErr = CloseFd(fd);
    if (err == 0) err = closeErr;
    if (err != 0) throw FileError(path, err);
    return;
  }

  std::string temp;
  const int fd = CreateTempBeside(target, temp);
  if (fd < 0) throw FileError(path, errno);
  int err = WriteAll(fd, bytes);
  // The replacement keeps the old file's permissions; when they cannot be
  // carried over (a file of another owner), it has the default ones.
  if (err == 0 && exists) (void)::fchmod(fd, st.st_mode & 07777);
  // On the disk before the rename, so that a crash leaves the old file or
  // the whole new one.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  const int closeErr = CloseFd(fd);
  if (err == 0) err = closeErr;
  if (err == 0 && std::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw FileError(path, err);
  }
}

}  // namespace thudly
