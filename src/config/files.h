// File operations of the configuration folder, with errors that read like "open PATH: reason".
#ifndef VANTREL_CONFIG_FILES_H_
#define VANTREL_CONFIG_FILES_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vantrel::config {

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

// Creates the folder and its missing parents with the given permission bits. An existing folder is
// fine.
Err MakeDirs(const std::string& path, mode_t mode);

// The folder part of a path ("." when it has none).
std::string ParentDir(const std::string& path);

// Replaces path with data in one step: writes path + ".tmp" (owner-only), flushes it to disk,
// renames it over path and flushes the folder. On failure the previous file under path is left as
// it was.
Err atomicWrite(const std::string& path, std::string_view data);

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_FILES_H_
