// File operations with errors that read like "open PATH: reason": bounded reads, folders made
// with given permissions, and the durable atomic replacement of a file.
#ifndef VANTREL_BASE_FILES_H_
#define VANTREL_BASE_FILES_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vantrel {

// The error of a failed system call; errnum is the errno value.
class SysErrorDetail : public ErrorDetail {
 public:
  explicit SysErrorDetail(int errnum) : errnum_(errnum) {}
  int errnum() const { return errnum_; }

 private:
  int errnum_;
};

// "op path: reason", e.g. "open /home/u/.config/vantrel/config.yml: permission denied".
Error SysError(std::string_view op, std::string_view path, int errnum);

// Whether err, or one of its causes, says that a file does not exist.
bool IsNotExist(const Error& err);

// A file larger than the reader's limit.
class TooLargeDetail : public ErrorDetail {};

// The whole content of a file of at most max_bytes bytes. A larger file is an error that carries
// a TooLargeDetail.
Result<std::string> ReadFile(const std::string& path, std::uint64_t max_bytes);

// A file read a piece at a time, at most max_bytes in all: for a reader that needs only a small
// window of a large file at once. Errors are ReadFile's, with the same texts.
class FileReader {
 public:
  // Opens path. A regular file larger than max_bytes is refused at once.
  static Result<FileReader> Open(const std::string& path, std::uint64_t max_bytes);

  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Reads up to size bytes into buffer; returns how many (0 at the end of the file). Going past
  // max_bytes is an error carrying a TooLargeDetail. After an error every call gives it again.
  Result<std::size_t> Read(char* buffer, std::size_t size);
  // Reads on to the end of the file, dropping the bytes: the checks of a whole read (size limit,
  // read errors) then hold for the file as a whole.
  Err Finish();
  // Starts over at the beginning of the file (a pipe cannot: "seek PATH: illegal seek").
  Err Rewind();
  // The size of a regular file, known at Open (nullopt for other files).
  std::optional<std::uint64_t> regular_size() const { return regular_size_; }

 private:
  FileReader(int fd, std::string path, std::uint64_t max_bytes,
             std::optional<std::uint64_t> regular_size);
  Error TooLarge() const;

  int fd_ = -1;
  std::string path_;
  std::uint64_t max_bytes_ = 0;
  std::uint64_t read_ = 0;  // bytes handed out since the beginning
  std::optional<std::uint64_t> regular_size_;
  Err failure_;
};

// Creates the folder and its missing parents with the given permission bits. An existing folder is
// fine.
Err MakeDirs(const std::string& path, mode_t mode);

// The folder part of a path ("." when it has none).
std::string ParentDir(const std::string& path);

// Replaces path with data in one step: writes path + ".tmp" (owner-only), flushes it to disk,
// renames it over path and flushes the folder. A failure before the rename leaves the previous
// file under path as it was (a failed write or flush of path + ".tmp" may leave that file behind;
// the next call replaces it). A failure to flush the folder comes after the rename: path already
// holds the new data, which a power cut may still undo.
Err AtomicWrite(const std::string& path, std::string_view data);

// A text that tells this version of the file at path from others: its device, inode, size and
// modification time. A file replaced by AtomicWrite gets another inode than the one it replaces,
// so two writes of the same size within the clock's granularity still differ. "" when the file
// does not exist.
Result<std::string> FileStamp(const std::string& path);

}  // namespace vantrel

#endif  // VANTREL_BASE_FILES_H_
