// One error row for the user: a repository (or a pattern) and what went wrong with it.
#ifndef VANTREL_MONITOR_REPO_ERROR_H_
#define VANTREL_MONITOR_REPO_ERROR_H_

#include <string>

namespace vantrel::monitor {

struct RepoError {
  std::string owner;
  std::string repo;  // a repository path, a pattern text or a summary label
  std::string err;

  friend bool operator==(const RepoError&, const RepoError&) = default;
};

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_REPO_ERROR_H_
