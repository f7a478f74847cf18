/*
 * Turns repository patterns from the settings into concrete repositories. ExpandPatternsWith
 * groups the patterns by owner, compiles them, lists each owner once through the given lister and
 * keeps the names that match; ExpandPatterns supplies a lister backed by the Gitee client. A bad
 * expression or a failed listing becomes an error row and does not stop the other owners. The two
 * Validate functions check the same expressions without any listing and stop at the first bad one.
 */
#include "monitor/patterns.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "base/text.h"
#include "config/ref.h"

namespace vantrel::monitor {

// The group keeps the anchors around the whole pattern: without it, "a|b" would become "^a|b$" and
// match any name starting with a. RE2 reports a bad expression through ok() and does not throw,
// and its own logging is off because the error is returned.
Result<std::shared_ptr<const re2::RE2>> CompileRepoPattern(std::string_view pattern) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto compiled = std::make_shared<const re2::RE2>("^(?:" + std::string(pattern) + ")$", options);
  if (!compiled->ok()) return Error(compiled->error());
  return std::shared_ptr<const re2::RE2>(std::move(compiled));
}

bool MatchesRepoPattern(const re2::RE2& compiled, std::string_view name) {
  // The piece is built from pointer and length because a string_view need not end in a null byte.
  // The whole name must match, so "api" does not accept "api-v2".
  return re2::RE2::FullMatch(re2::StringPiece(name.data(), name.size()), compiled);
}

Err ValidatePatterns(const std::vector<config::Repo>& patterns) {
  for (const config::Repo& pattern : patterns) {
    auto compiled = CompileRepoPattern(pattern.repo);
    if (!compiled.ok()) {
      return Error::Wrap("正则 " + Quote(pattern.repo) + " 无效: ", compiled.error());
    }
  }
  return std::nullopt;
}

// Explicit repositories and patterns both carry a ref expression, so both lists are checked,
// repositories first.
Err ValidateRefs(const std::vector<config::Repo>& repos,
                 const std::vector<config::Repo>& patterns) {
  for (const auto* list : {&repos, &patterns}) {
    for (const config::Repo& entry : *list) {
      auto matcher = config::CompileRef(entry.ref);
      if (!matcher.ok()) {
        return Error::Wrap("ref 正则 " + Quote(entry.ref) + " 无效: ", matcher.error());
      }
    }
  }
  return std::nullopt;
}

namespace {

// The name a listed repository goes by: its path, else its display name, else the last segment
// of its full name; empty when it has none.
std::string_view RepoName(const giteego::V5Repo& repo) {
  // The result is a view into the repo's own strings and is valid only while that repo lives.
  if (!repo.path.empty()) return repo.path;
  if (!repo.name.empty()) return repo.name;
  const std::string_view full = repo.full_name;
  const std::size_t slash = full.rfind('/');
  if (slash == std::string_view::npos) return {};
  return full.substr(slash + 1);
}

}  // namespace

std::string ListedNamespace(const giteego::V5Repo& repo, std::string_view listed_owner) {
  if (repo.repo_namespace && !repo.repo_namespace->path.empty()) return repo.repo_namespace->path;
  const std::string_view full = repo.full_name;
  const std::size_t slash = full.find('/');
  // Only a full name with exactly one slash and text before it is split: "acme/app" gives "acme",
  // while "acme/group/app" and "/app" fall back to the owner that was listed.
  if (slash != std::string_view::npos && slash > 0 && full.find('/', slash + 1) == full.npos) {
    return std::string(full.substr(0, slash));
  }
  return std::string(listed_owner);
}

namespace {

// One pattern whose expression compiled, with the ref it hands on.
struct ValidPattern {
  // Points into the caller's pattern list, which must outlive the expansion.
  const config::Repo* pattern;
  std::shared_ptr<const re2::RE2> compiled;
};

// The row label of an owner whose listing failed.
std::string ListingLabel(const std::vector<ValidPattern>& valid) {
  // Needs at least one pattern, which the caller ensures by skipping owners without any. Three
  // patterns starting with "api-.*" give "api-.* 等 3 个模式".
  const std::string& first = valid.front().pattern->repo;
  if (valid.size() == 1) return first;
  return first + " 等 " + std::to_string(valid.size()) + " 个模式";
}

}  // namespace

PatternExpansion ExpandPatternsWith(const Context& ctx, const RepoLister& list_repos,
                                    const std::vector<config::Repo>& repos,
                                    const std::vector<config::Repo>& patterns) {
  PatternExpansion out;
  // Without a lister or patterns the result is empty, with no error rows.
  if (!list_repos || patterns.empty()) return out;

  std::set<std::string> explicit_keys;
  for (const config::Repo& repo : repos) explicit_keys.insert(config::Key(repo));

  // Owners in order of first appearance, each with its patterns in list order.
  std::vector<std::string> owners;
  // A map iterates in key order, so the separate owners list is what preserves the order of first
  // appearance.
  std::map<std::string, std::vector<const config::Repo*>> by_owner;
  for (const config::Repo& pattern : patterns) {
    auto [it, inserted] = by_owner.try_emplace(pattern.owner);
    if (inserted) owners.push_back(pattern.owner);
    it->second.push_back(&pattern);
  }

  // Each distinct owner/text is compiled once; a failure gives one row.
  std::map<std::string, std::shared_ptr<const re2::RE2>> compiled_by_key;
  for (const config::Repo& pattern : patterns) {
    const std::string key = pattern.owner + "/" + pattern.repo;
    if (compiled_by_key.contains(key)) continue;
    auto compiled = CompileRepoPattern(pattern.repo);
    if (!compiled.ok()) {
      out.errs.push_back(
          {pattern.owner, pattern.repo, "无效的正则: " + compiled.error().message()});
      // The null entry marks the text as seen, so a repeated bad pattern of the same owner adds no
      // second row, and it keeps the pattern out of the matching below.
      compiled_by_key.emplace(key, nullptr);
      continue;
    }
    compiled_by_key.emplace(key, *std::move(compiled));
  }

  // Shared by all owners, so a repository that turns up in two listings is added once.
  std::set<std::string> matched_keys;
  for (const std::string& owner : owners) {
    std::vector<ValidPattern> valid;
    for (const config::Repo* pattern : by_owner[owner]) {
      const auto& compiled = compiled_by_key[owner + "/" + pattern->repo];
      if (compiled != nullptr) valid.push_back({pattern, compiled});
    }
    // An owner whose patterns all failed to compile is never listed; its error rows already exist.
    if (valid.empty()) continue;

    auto listed = list_repos(ctx, owner);
    if (!listed.ok()) {
      out.errs.push_back({owner, ListingLabel(valid),
                          std::string(CutBytes(listed.error().message(), kPatternErrorBytes))});
      // Kept apart from the error rows, which also hold bad expressions, so a caller can tell
      // which owners could not be listed.
      out.failed_owners.push_back(owner);
      continue;
    }
    for (const giteego::V5Repo& repo : *listed) {
      const std::string_view name = RepoName(repo);
      // Skipped before matching, since a pattern such as ".*" would accept an empty name.
      if (name.empty()) continue;
      for (const ValidPattern& candidate : valid) {
        if (!MatchesRepoPattern(*candidate.compiled, name)) continue;
        std::string namespace_path = ListedNamespace(repo, owner);
        std::string key = namespace_path + "/" + std::string(name);
        // Repositories configured explicitly keep their own entry and are left out here.
        if (!explicit_keys.contains(key) && matched_keys.insert(std::move(key)).second) {
          out.matched.push_back(
              {std::move(namespace_path), std::string(name), candidate.pattern->ref});
        }
        // The first matching pattern in list order decides the ref, even when the repository was
        // already known. With "api-.*" before ".*", api-core takes the ref of "api-.*".
        break;
      }
    }
  }

  // Only the repository name is compared, so equal names from different owners stay in the order
  // their owners were listed.
  std::stable_sort(out.matched.begin(), out.matched.end(),
                   [](const config::Repo& a, const config::Repo& b) { return a.repo < b.repo; });
  return out;
}

PatternExpansion ExpandPatterns(const Context& ctx, const giteego::Client* client,
                                std::string_view account, const std::vector<config::Repo>& repos,
                                const std::vector<config::Repo>& patterns) {
  // With no client even invalid patterns give no error rows.
  if (client == nullptr) return {};
  // Captures a raw pointer and a view, which is enough because the lister is used only during this
  // call.
  const RepoLister list_repos = [client, account](const Context& c, std::string_view owner) {
    return client->V5ListRepos(c, owner, account);
  };
  return ExpandPatternsWith(ctx, list_repos, repos, patterns);
}

}  // namespace vantrel::monitor
