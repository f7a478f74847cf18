// Repository patterns: a namespace written literally plus a regular expression over the names of
// its repositories, validated before settings are saved and expanded into concrete repositories
// by listing each namespace through the V5 interface. The functions keep no state and take no
// lock; two expansions may run at once on different threads.
#ifndef VANTREL_MONITOR_PATTERNS_H_
#define VANTREL_MONITOR_PATTERNS_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "giteego/client.h"
#include "giteego/records.h"
#include "monitor/repo_error.h"

namespace re2 {
class RE2;
}

namespace vantrel::monitor {

// Errors of a listing are cut to this many bytes in the rows (never inside a UTF-8 character).
inline constexpr std::size_t kPatternErrorBytes = 120;

// Compiles "^(?:" + pattern + ")$" in RE2 syntax, so the expression always covers the whole
// name: web|api accepts exactly web and api. The error is the engine's own message.
Result<std::shared_ptr<const re2::RE2>> CompileRepoPattern(std::string_view pattern);

// Whether name matches a compiled repository pattern.
bool MatchesRepoPattern(const re2::RE2& compiled, std::string_view name);

// Compiles the Repo field of every pattern in order; the first failure is returned as
// "正则 %q 无效: %w". Owner and Ref are not examined.
Err ValidatePatterns(const std::vector<config::Repo>& patterns);

// Runs CompileRef on the Ref of every explicit repository, then of every pattern; the first
// failure is returned as "ref 正则 %q 无效: %w".
Err ValidateRefs(const std::vector<config::Repo>& repos, const std::vector<config::Repo>& patterns);

// What an expansion gives: the repositories the patterns matched (the explicit ones left out),
// sorted by repository name, and one row per problem met on the way.
struct PatternExpansion {
  std::vector<config::Repo> matched;
  std::vector<RepoError> errs;
  // The owners whose listing failed, in order: they contribute nothing to `matched`.
  std::vector<std::string> failed_owners;
};

// Lists every repository of a namespace (V5ListRepos of a client, or a fake in tests).
using RepoLister =
    std::function<Result<std::vector<giteego::V5Repo>>(const Context&, std::string_view owner)>;

// The namespace a listed repository lives in: its namespace.path, else the part of a full_name
// "<namespace>/<name>" before the "/", else (no namespace named, or a full_name of more than two
// parts) listed_owner, the namespace whose listing held it.
std::string ListedNamespace(const giteego::V5Repo& repo, std::string_view listed_owner);

// Expands the patterns against the repositories their namespaces hold. Patterns are grouped by
// Owner (compared byte for byte); each owner with at least one valid pattern is listed once,
// owners one after another. A matched repository is watched under the namespace it lives in
// (ListedNamespace), which differs from the pattern's owner for an enterprise's organisations.
// A repository matched by several patterns takes the Ref of the first; one whose key
// (namespace + "/" + name) is among the explicit repos is left out. Never fails as a whole:
// invalid patterns and failed listings become rows. With no client, or no patterns, nothing is
// sent and both lists are empty. account is the signed-in account ("" when unknown): its own
// namespace is listed with its private repositories (Client::V5ListRepos).
PatternExpansion ExpandPatterns(const Context& ctx, const giteego::Client* client,
                                std::string_view account, const std::vector<config::Repo>& repos,
                                const std::vector<config::Repo>& patterns);

// ExpandPatterns with the namespace listing supplied by the caller.
PatternExpansion ExpandPatternsWith(const Context& ctx, const RepoLister& list_repos,
                                    const std::vector<config::Repo>& repos,
                                    const std::vector<config::Repo>& patterns);

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_PATTERNS_H_
