/*
 * Reads files under a byte limit, creates folders and replaces files atomically, turning failed
 * system calls into errors that carry the errno value as a typed detail. ReadFile drives a
 * FileReader, which owns its descriptor, counts the bytes read and remembers a failed read.
 * AtomicWrite fills a temporary file, flushes and closes it, renames it over the target and then
 * flushes the folder; the durability of the replacement depends on that order.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace vantrel {
namespace {

// Owns a file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor to the caller; the -1 left behind keeps the destructor from closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and reports the close's own result (0 or errno).
  int Close() {
    const int fd = fd_;
    // Cleared before the close, so the destructor cannot close the same number a second time, even
    // when this close fails.
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// strerror's text with a lower-case first letter, as in "open PATH: permission denied".
std::string Reason(int errnum) {
  std::string text = std::strerror(errnum);
  // tolower is undefined for negative values other than EOF, hence the cast through unsigned char.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// write may take fewer bytes than asked, so the loop drops the written part from the front of data
// and goes on with the rest. An interrupted call is repeated, and empty data succeeds without any
// write.
Err WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

}  // namespace

Error SysError(std::string_view op, std::string_view path, int errnum) {
  return Error(std::string(op) + " " + std::string(path) + ": " + Reason(errnum),
               std::make_shared<const SysErrorDetail>(errnum));
}

bool IsNotExist(const Error& err) {
  // As also searches the causes, so a wrapped ENOENT counts; the first SysErrorDetail found
  // decides.
  const auto* detail = err.As<SysErrorDetail>();
  return detail != nullptr && detail->errnum() == ENOENT;
}

Result<FileReader> FileReader::Open(const std::string& path, std::uint64_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return SysError("open", path, errno);
  struct stat info {};
  // Stays empty for pipes, devices and folders, and when fstat fails; the limit is then enforced
  // by the count in Read alone.
  std::optional<std::uint64_t> regular_size;
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
    regular_size = static_cast<std::uint64_t>(info.st_size);
  }
  // From here the reader owns the descriptor, and its destructor closes it when the size check
  // below refuses the file.
  FileReader reader(fd.Release(), path, max_bytes, regular_size);
  if (regular_size && *regular_size > max_bytes) return reader.TooLarge();
  return reader;
}

FileReader::FileReader(int fd, std::string path, std::uint64_t max_bytes,
                       std::optional<std::uint64_t> regular_size)
    : fd_(fd), path_(std::move(path)), max_bytes_(max_bytes), regular_size_(regular_size) {}

// The source is left with -1, so only one of the two readers closes the descriptor.
FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      max_bytes_(other.max_bytes_),
      read_(other.read_),
      regular_size_(other.regular_size_),
      failure_(std::move(other.failure_)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  // Without this check a self-move would close the reader's own descriptor.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    max_bytes_ = other.max_bytes_;
    read_ = other.read_;
    regular_size_ = other.regular_size_;
    failure_ = std::move(other.failure_);
  }
  return *this;
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Error FileReader::TooLarge() const {
  return Error("文件超过 " + std::to_string(max_bytes_) + " 字节: " + path_,
               std::make_shared<const TooLargeDetail>());
}

Result<std::size_t> FileReader::Read(char* buffer, std::size_t size) {
  if (failure_) return *failure_;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure_ = SysError("read", path_, errno);
      return *failure_;
    }
    read_ += static_cast<std::uint64_t>(n);
    // Checked after the bytes have arrived: a limit of 5 lets exactly 5 bytes through and fails
    // once a sixth is read. This also catches a regular file that has grown since Open.
    if (read_ > max_bytes_) {
      failure_ = TooLarge();
      return *failure_;
    }
    return static_cast<std::size_t>(n);
  }
}

Err FileReader::Finish() {
  char buffer[16 * 1024];
  for (;;) {
    Result<std::size_t> n = Read(buffer, sizeof buffer);
    if (!n.ok()) return n.error();
    if (*n == 0) return std::nullopt;
  }
}

Err FileReader::Rewind() {
  // Starting over does not clear a remembered failure. After a successful seek the count returns
  // to 0, so the limit applies afresh to the next pass.
  if (failure_) return failure_;
  if (::lseek(fd_, 0, SEEK_SET) != 0) return SysError("seek", path_, errno);
  read_ = 0;
  return std::nullopt;
}

Result<std::string> ReadFile(const std::string& path, std::uint64_t max_bytes) {
  // Open refuses a regular file over the limit, so the reserve below asks for at most max_bytes.
  Result<FileReader> reader = FileReader::Open(path, max_bytes);
  if (!reader.ok()) return reader.error();
  std::string content;
  // Sized once for a regular file: growing by doubling would copy a large file several times.
  if (reader->regular_size()) content.reserve(static_cast<std::size_t>(*reader->regular_size()));
  char buffer[64 * 1024];
  for (;;) {
    Result<std::size_t> n = reader->Read(buffer, sizeof buffer);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    content.append(buffer, *n);
  }
  return content;
}

std::string ParentDir(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // A slash at index 0 is the root itself: "/c.yml" gives "/", where substr would give an empty
  // string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Err MakeDirs(const std::string& path, mode_t mode) {
  struct stat info {};
  // stat follows symbolic links, so a link to a folder counts as an existing folder.
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    return SysError("mkdir", path, ENOTDIR);
  }
  // Create the parents first, trailing slashes aside.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.find_last_of('/');
  // For "a/b/c" this recurses into "a/b" and then "a". It ends at a name without a slash, at one
  // whose only slash is the leading one, or as soon as stat finds an existing path.
  if (slash != std::string::npos && slash > 0) {
    if (Err e = MakeDirs(trimmed.substr(0, slash), mode)) return e;
  }
  if (::mkdir(trimmed.c_str(), mode) != 0) {
    // Saved first, because the stat below may overwrite errno.
    const int errnum = errno;
    // Someone else may have created it meanwhile.
    if (::stat(trimmed.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::nullopt;
    return SysError("mkdir", path, errnum);
  }
  return std::nullopt;
}

Err AtomicWrite(const std::string& path, std::string_view data) {
  // Kept in the same folder as path, since rename cannot move a file from one file system to
  // another.
  const std::string tmp = path + ".tmp";
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return SysError("open", tmp, errno);
  if (Err e = WriteAll(fd.get(), data, tmp)) return e;
  // Without the flush a power cut after the rename could leave an empty file under path.
  if (::fsync(fd.get()) != 0) return SysError("sync", tmp, errno);
  const auto fail_removing_tmp = [&tmp](std::string_view op, int errnum) {
    ::unlink(tmp.c_str());
    return SysError(op, tmp, errnum);
  };
  // An older temporary file may have had other permission bits.
  if (::fchmod(fd.get(), 0600) != 0) return fail_removing_tmp("chmod", errno);
  // Closed explicitly so that a close error is noticed before the rename puts the new data under
  // path.
  if (const int errnum = fd.Close(); errnum != 0) return fail_removing_tmp("close", errnum);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // The unlink may change errno, so the rename's own value is kept for the error.
    const int errnum = errno;
    ::unlink(tmp.c_str());
    return SysError("rename", tmp + " " + path, errnum);
  }
  // Make the rename itself durable.
  const std::string dir = ParentDir(path);
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid()) return SysError("open", dir, errno);
  // EINVAL means that this descriptor does not support being flushed, which is tolerated for a
  // folder.
  if (::fsync(dir_fd.get()) != 0 && errno != EINVAL) return SysError("sync", dir, errno);
  return std::nullopt;
}

Result<std::string> FileStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file is a regular answer here; other failures, such as ENOTDIR, are errors.
    if (errno == ENOENT) return std::string();
    return SysError("stat", path, errno);
  }
  // The nanoseconds are not zero-padded: 5 s and 7 ns end the text with "5.7", so it can be
  // compared for equality but not read as a decimal time.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace vantrel
