/*
 * Checks pattern validation and expansion with GoogleTest, comparing rows, repositories, owners
 * and request paths exactly, so order and wording count as much as content. Most expansion tests
 * fill an in-memory lister with listings or failures, run the patterns through it and then read
 * back which owners it was asked for, which shows listings that were repeated or skipped. Two
 * tests near the end use a real client against a fake Gitee service instead, so paging and the
 * search for the kind of a namespace take part too. Each test builds its own lister or service, so
 * no state passes between tests.
 */
#include "monitor/patterns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "fake_gitee.h"

namespace vantrel::monitor {
namespace {

using config::Repo;
using giteego::V5Repo;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A namespace listing served from memory that records the owners it was asked for. An entry
// served without a namespace of its own names the served owner, as the service's entries do.
class RecordingLister {
 public:
  // Completes only entries that have neither a full_name nor a namespace: path "api" served for
  // "acme" gets full_name "acme/api" and namespace "acme". An entry with either one set is stored
  // as given, so a test can still present partial or foreign entries. Serving the same owner again
  // replaces its earlier listing.
  void Serve(const std::string& owner, std::vector<V5Repo> repos) {
    for (V5Repo& repo : repos) {
      if (repo.full_name.empty() && !repo.repo_namespace) {
        repo.full_name = owner + "/" + repo.path;
        repo.repo_namespace = giteego::V5Namespace{owner};
      }
    }
    repos_[owner] = std::move(repos);
  }
  void Fail(const std::string& owner, Error err) { errors_.insert_or_assign(owner, err); }

  // The returned function holds a pointer to this object, so the RecordingLister must outlive it.
  // It appends to asked_ without a lock, which relies on owners being listed one after another.
  RepoLister lister() {
    return [this](const Context& ctx, std::string_view owner) -> Result<std::vector<V5Repo>> {
      // Recorded before the context check, so a call made with an ended context still counts as
      // asked.
      asked_.emplace_back(owner);
      if (auto e = ctx.Error()) return *e;
      // A failure set by Fail wins over a listing served for the same owner. An owner with neither
      // gets the "does not exist or no access" error below, so a test can name an unknown
      // namespace without preparing it.
      if (auto it = errors_.find(std::string(owner)); it != errors_.end()) return it->second;
      if (auto it = repos_.find(std::string(owner)); it != repos_.end()) return it->second;
      return Error("空间 " + std::string(owner) + " 不存在或 token 无权访问其仓库");
    };
  }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::map<std::string, std::vector<V5Repo>> repos_;
  std::map<std::string, Error> errors_;
  // One entry per call with duplicates kept, so a second listing of an owner makes an exact
  // comparison fail.
  std::vector<std::string> asked_;
};

// Uses the path as the display name too and leaves full_name and namespace unset, for Serve to
// fill in from the owner it is served under.
V5Repo Listed(std::string path) { return V5Repo{path, path, "", false, std::nullopt}; }
// An entry of another namespace than the listing's.
V5Repo ListedIn(std::string namespace_path, std::string path) {
  // With full_name and namespace both set, Serve leaves the entry alone and it keeps its own
  // namespace inside another owner's listing.
  return V5Repo{path, path, namespace_path + "/" + path, false,
                giteego::V5Namespace{namespace_path}};
}

// Takes the lister by reference so that the caller can read asked() on the same object afterwards.
PatternExpansion Expand(RecordingLister& lister, const std::vector<Repo>& repos,
                        const std::vector<Repo>& patterns) {
  return ExpandPatternsWith(Context::Background(), lister.lister(), repos, patterns);
}

// The webapi row is what the group around the pattern is for: a bare ^web|api$ would bind as
// "^web" or "api$" and accept it. The name "web|api" is refused because the bar is alternation,
// not a literal character.
TEST(CompileRepoPatternTest, MatchesTheWholeName) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"api-.*", "api-gateway", true},
      {"api-.*", "my-api-gateway", false},
      {"web|api", "web", true},
      {"web|api", "api", true},
      {"web|api", "webapi", false},
      {"web|api", "web|api", false},
      {"web|api", "myweb", false},
      {"tool", "tools", false},
      {"(?i)shop", "SHOP", true},
      {"a.c", "abc", true},
      {"", "", true},
      {"", "x", false},
  };
  for (const Case& c : cases) {
    auto compiled = CompileRepoPattern(c.pattern);
    // Has to be fatal: the double dereference below goes through the Result and then the shared
    // pointer, and needs a compiled value.
    ASSERT_TRUE(compiled.ok()) << c.pattern;
    EXPECT_EQ(MatchesRepoPattern(**compiled, c.name), c.want) << c.pattern << " ~ " << c.name;
  }
}

TEST(CompileRepoPatternTest, ReturnsTheEngineMessage) {
  auto compiled = CompileRepoPattern("(");
  ASSERT_FALSE(compiled.ok());
  // The message shows the wrapped expression, not the user's text. The wrapper's own ")" closes
  // the user's "(", which leaves the group opened by "(?:" as the one without an end.
  EXPECT_EQ(compiled.error().message(), "missing ): ^(?:()$");
}

TEST(ValidatePatternsTest, AcceptsValidAndEmptyLists) {
  EXPECT_FALSE(ValidatePatterns({}).has_value());
  // The Ref "rel-(" would not compile and the second Owner is empty, yet the list passes, since
  // only the Repo field is compiled here.
  EXPECT_FALSE(ValidatePatterns({{"acme", "api-.*", "rel-("}, {"", "web|api", ""}}).has_value());
}

TEST(ValidatePatternsTest, ReportsTheFirstInvalidPattern) {
  // Both "(" and "a**" are invalid; the expected message names only the first.
  const std::vector<Repo> patterns = {{"acme", "ok", ""}, {"acme", "(", ""}, {"beta", "a**", ""}};
  Err err = ValidatePatterns(patterns);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "正则 \"(\" 无效: missing ): ^(?:()$");
  // The engine's error stays reachable as the cause, without the prefix that quotes the pattern.
  ASSERT_NE(err->cause(), nullptr);
  EXPECT_EQ(err->cause()->message(), "missing ): ^(?:()$");
}

TEST(ValidatePatternsTest, QuotesThePatternLikeGo) {
  Err err = ValidatePatterns({{"acme", "\"[\t", ""}});
  ASSERT_TRUE(err.has_value());
  // The two halves treat the same text differently: the quoted pattern has its quote and tab
  // escaped, while the engine's message carries the raw tab and the ")$" added by the wrapper.
  EXPECT_EQ(err->message(), "正则 \"\\\"[\\t\" 无效: missing ]: [\t)$");
}

TEST(ValidateRefsTest, AcceptsLiteralsAndValidExpressions) {
  const std::vector<Repo> repos = {
      {"a", "b", ""}, {"a", "c", "main"}, {"a", "d", "release-.*"}, {"a", "e", "a\\("}};
  // The pattern's Repo "(" is invalid but is not looked at here; its Ref is a valid expression.
  // Among the repositories above, an empty Ref passes as well, and the escaped parenthesis is
  // legal.
  EXPECT_FALSE(ValidateRefs(repos, {{"x", "(", "fix\\b"}}).has_value());
  EXPECT_FALSE(ValidateRefs({}, {}).has_value());
}

// In the last case "x**" sits in the second repository and "[" in the first pattern. Reporting
// "x**" shows that all repositories are gone through before any pattern.
TEST(ValidateRefsTest, ReportsTheFirstInvalidRefReposBeforePatterns) {
  struct Case {
    std::vector<Repo> repos;
    std::vector<Repo> patterns;
    const char* want;
  } cases[] = {
      {{{"a", "b", "release-("}}, {}, "ref 正则 \"release-(\" 无效: missing ): ^(?:release-()$"},
      {{{"a", "b", "main"}}, {{"x", ".*", "["}}, "ref 正则 \"[\" 无效: missing ]: [)$"},
      {{{"a", "b", "ok"}, {"a", "c", "x**"}},
       {{"x", ".*", "["}},
       "ref 正则 \"x**\" 无效: bad repetition operator: **"},
  };
  for (const Case& c : cases) {
    Err err = ValidateRefs(c.repos, c.patterns);
    ASSERT_TRUE(err.has_value()) << c.want;
    EXPECT_EQ(err->message(), c.want);
  }
}

TEST(ExpandPatternsTest, NothingToExpandSendsNothing) {
  RecordingLister lister;
  PatternExpansion none = Expand(lister, {{"acme", "api", ""}}, {});
  EXPECT_THAT(none.matched, IsEmpty());
  EXPECT_THAT(none.errs, IsEmpty());
  EXPECT_THAT(lister.asked(), IsEmpty());

  PatternExpansion no_client =
      ExpandPatterns(Context::Background(), nullptr, "alice", {}, {{"acme", ".*", ""}});
  EXPECT_THAT(no_client.matched, IsEmpty());
  EXPECT_THAT(no_client.errs, IsEmpty());

  // An empty std::function throws when called, so the expansion has to test for it before listing.
  // It then acts as it does without a client: no repositories and no rows.
  PatternExpansion no_lister =
      ExpandPatternsWith(Context::Background(), RepoLister(), {}, {{"acme", ".*", ""}});
  EXPECT_THAT(no_lister.matched, IsEmpty());
  EXPECT_THAT(no_lister.errs, IsEmpty());
}

// Both patterns share one owner, so a single listing serves them. Each repository gets the Ref of
// the pattern that matched it, and the result follows repository names rather than pattern or
// listing order; my-api-gateway and webapi match only in part and stay out.
TEST(ExpandPatternsTest, MatchesWholeNamesAndCarriesTheRef) {
  RecordingLister lister;
  lister.Serve("acme", {Listed("my-api-gateway"), Listed("api-gateway"), Listed("web"),
                        Listed("webapi"), Listed("api")});
  PatternExpansion got =
      Expand(lister, {}, {{"acme", "api-.*", "release-.*"}, {"acme", "web|api", "main"}});
  EXPECT_THAT(got.matched,
              ElementsAre(Repo{"acme", "api", "main"}, Repo{"acme", "api-gateway", "release-.*"},
                          Repo{"acme", "web", "main"}));
  EXPECT_THAT(got.errs, IsEmpty());
  EXPECT_THAT(lister.asked(), ElementsAre("acme"));
}

TEST(ExpandPatternsTest, InvalidOnlyPatternSkipsItsOwner) {
  RecordingLister lister;
  // Served although it must not be asked for: if acme were listed, asked() would show it.
  lister.Serve("acme", {Listed("api")});
  lister.Serve("beta", {Listed("api")});
  PatternExpansion got = Expand(lister, {}, {{"acme", "(", ""}, {"beta", "api", ""}});
  EXPECT_THAT(got.errs, ElementsAre(RepoError{"acme", "(", "无效的正则: missing ): ^(?:()$"}));
  EXPECT_THAT(got.matched, ElementsAre(Repo{"beta", "api", ""}));
  EXPECT_THAT(lister.asked(), ElementsAre("beta"));
}

// The row's label is the first valid pattern, followed by the number of valid patterns when there
// are several. With "[", "web" and "api" the label starts at "web" and counts 2, because "[" has a
// row of its own.
TEST(ExpandPatternsTest, FailedListingGivesOneRowLabelledByValidPatterns) {
  const Error unauthorized("HTTP 401: 401 Unauthorized: Access token does not exist");
  struct Case {
    std::vector<Repo> patterns;
    std::vector<RepoError> want;
  } cases[] = {
      {{{"acme", "api", ""}},
       {{"acme", "api", "HTTP 401: 401 Unauthorized: Access token does not exist"}}},
      {{{"acme", "api", ""}, {"acme", "web", "main"}, {"acme", "ops-.*", ""}},
       {{"acme", "api 等 3 个模式", "HTTP 401: 401 Unauthorized: Access token does not exist"}}},
      // An invalid pattern is not counted, and its row comes before the listing's.
      {{{"acme", "(", ""}, {"acme", "web", ""}},
       {{"acme", "(", "无效的正则: missing ): ^(?:()$"},
        {"acme", "web", "HTTP 401: 401 Unauthorized: Access token does not exist"}}},
      {{{"acme", "[", ""}, {"acme", "web", ""}, {"acme", "api", ""}},
       {{"acme", "[", "无效的正则: missing ]: [)$"},
        {"acme", "web 等 2 个模式", "HTTP 401: 401 Unauthorized: Access token does not exist"}}},
  };
  for (const Case& c : cases) {
    RecordingLister lister;
    lister.Fail("acme", unauthorized);
    PatternExpansion got = Expand(lister, {}, c.patterns);
    EXPECT_EQ(got.errs, c.want) << c.patterns.size();
    EXPECT_THAT(got.matched, IsEmpty());
    EXPECT_THAT(lister.asked(), ElementsAre("acme"));
  }
}

TEST(ExpandPatternsTest, LongListingErrorIsCutTo120BytesOnACharacterBoundary) {
  // After the "x", 39 three-byte characters end at byte 118; the fortieth would end at 121.
  std::string chinese;
  for (int i = 0; i < 41; ++i) chinese += "错";
  RecordingLister lister;
  lister.Fail("acme", Error("x" + chinese));  // 1 + 123 bytes
  // In single-byte text the cut falls exactly on the limit: 120 of the 130 bytes remain.
  lister.Fail("beta", Error(std::string(130, 'e')));
  PatternExpansion got = Expand(lister, {}, {{"acme", "a", ""}, {"beta", "b", ""}});
  // Fatal because the lines below index both rows.
  ASSERT_EQ(got.errs.size(), 2u);
  std::string want_acme = "x";
  for (int i = 0; i < 39; ++i) want_acme += "错";
  EXPECT_EQ(got.errs[0].err, want_acme);
  EXPECT_EQ(got.errs[1].err, std::string(120, 'e'));
}

// The name is the path, else the display name, else what follows the last "/" of full_name:
// "grp/sub/tool" gives "tool". The entry with path "pathed" ignores both its display name and
// "grp/x". The entry with three empty strings reaches the expansion as "grp/", since Serve
// completes it.
TEST(ExpandPatternsTest, NameFallsBackToNameThenFullNameTail) {
  RecordingLister lister;
  lister.Serve("grp", {
                          V5Repo{"", "", "grp/sub/tool", false, std::nullopt},
                          V5Repo{"", "named", "grp/other", false, std::nullopt},
                          V5Repo{"pathed", "display name", "grp/x", false, std::nullopt},
                          V5Repo{"", "", "noslash", false, std::nullopt},
                          V5Repo{"", "", "grp/", false, std::nullopt},
                          V5Repo{"", "", "", false, std::nullopt},
                      });
  // The pattern .* also matches an empty name, so the last three entries are missing because they
  // yield no name, not because the pattern refused them.
  PatternExpansion got = Expand(lister, {}, {{"grp", ".*", ""}});
  EXPECT_THAT(got.matched, ElementsAre(Repo{"grp", "named", ""}, Repo{"grp", "pathed", ""},
                                       Repo{"grp", "tool", ""}));
  EXPECT_THAT(got.errs, IsEmpty());
}

TEST(ListedNamespaceTest, TheNamespaceAnEntryNamesElseTheListingsOwner) {
  struct Case {
    V5Repo repo;
    std::string want;
  };
  const Case cases[] = {
      {V5Repo{"web", "web", "org-a/web", false, giteego::V5Namespace{"org-a"}}, "org-a"},
      // namespace.path decides over full_name.
      {V5Repo{"web", "web", "Org-A/web", false, giteego::V5Namespace{"org-a"}}, "org-a"},
      {V5Repo{"web", "web", "org-b/web", false, std::nullopt}, "org-b"},
      {V5Repo{"web", "web", "org-b/web", false, giteego::V5Namespace{""}}, "org-b"},
      // Nothing usable named: the listing's owner.
      {V5Repo{"tool", "", "grp/sub/tool", false, std::nullopt}, "listed"},
      {V5Repo{"web", "web", "web", false, std::nullopt}, "listed"},
      {V5Repo{"web", "web", "/web", false, std::nullopt}, "listed"},
      {V5Repo{"web", "web", "", false, std::nullopt}, "listed"},
  };
  // The owner "listed" appears in none of the entries, so a result of "listed" can come only from
  // the fallback. A full_name of "/web" ends there because the part before its slash is empty.
  for (const Case& c : cases) {
    EXPECT_EQ(ListedNamespace(c.repo, "listed"), c.want) << c.repo.full_name;
  }
}

// Keys are built from the namespace an entry lives in. The explicit bigco-ops/deploy therefore
// removes the entry found through bigco's listing, and the two portals have different keys. Having
// equal names, they keep the listing's order, bigco-web first.
TEST(ExpandPatternsTest, EntriesOfAnotherNamespaceAreWatchedUnderTheirOwn) {
  RecordingLister lister;
  // An enterprise's listing holds its own repositories and those of its organisations.
  lister.Serve("bigco", {Listed("handbook"), ListedIn("bigco-web", "portal"),
                         ListedIn("bigco-ops", "deploy"), ListedIn("bigco-ops", "portal")});
  PatternExpansion got =
      Expand(lister, {{"bigco-ops", "deploy", ""}}, {{"bigco", "portal|handbook|deploy", "main"}});
  // bigco-ops/deploy is explicit; the two portals are two repositories.
  EXPECT_THAT(got.matched,
              ElementsAre(Repo{"bigco", "handbook", "main"}, Repo{"bigco-web", "portal", "main"},
                          Repo{"bigco-ops", "portal", "main"}));
  EXPECT_THAT(got.errs, IsEmpty());
}

// The key acme/api is explicit and drops out, whatever its Ref. Acme/web differs from acme/web in
// case, so it does not hold back the listed web.
TEST(ExpandPatternsTest, ExplicitRepositoriesAreLeftOutByExactKey) {
  RecordingLister lister;
  lister.Serve("acme", {Listed("api"), Listed("web")});
  PatternExpansion got =
      Expand(lister, {{"acme", "api", "dev"}, {"Acme", "web", ""}}, {{"acme", ".*", "main"}});
  EXPECT_THAT(got.matched, ElementsAre(Repo{"acme", "web", "main"}));
}

// Covers two sources of duplicates at once: the listing holds api twice, and both patterns match
// it. One entry remains, with the Ref of the earlier pattern.
TEST(ExpandPatternsTest, FirstMatchingPatternWinsAndEachRepositoryComesOnce) {
  RecordingLister lister;
  lister.Serve("acme", {Listed("api"), Listed("api")});
  PatternExpansion got = Expand(lister, {}, {{"acme", "a.*", "first"}, {"acme", "api", "second"}});
  EXPECT_THAT(got.matched, ElementsAre(Repo{"acme", "api", "first"}));
}

// Repeated pattern text is merged within one owner, even when the Refs differ: the second "(" adds
// no row and the Ref "dev" is not used. The same "(" under beta is a separate pattern with its own
// row, and beta is not listed because it has no valid one.
TEST(ExpandPatternsTest, SameTextTwiceIsOneEntryAndOneRow) {
  RecordingLister lister;
  lister.Serve("acme", {Listed("api")});
  PatternExpansion got = Expand(lister, {},
                                {{"acme", "(", "a"},
                                 {"acme", "(", "b"},
                                 {"acme", "api", "main"},
                                 {"acme", "api", "dev"},
                                 {"beta", "(", ""}});
  EXPECT_THAT(got.errs, ElementsAre(RepoError{"acme", "(", "无效的正则: missing ): ^(?:()$"},
                                    RepoError{"beta", "(", "无效的正则: missing ): ^(?:()$"}));
  EXPECT_THAT(got.matched, ElementsAre(Repo{"acme", "api", "main"}));
  EXPECT_THAT(lister.asked(), ElementsAre("acme"));
}

// Names compare by byte, so "Tools" comes before "alpha" (upper case sorts before lower case in
// ASCII). The two "tools" are equal and stay in owner order, b before a, which an unstable sort
// would not guarantee.
TEST(ExpandPatternsTest, StableSortByNameKeepsOwnerOrder) {
  RecordingLister lister;
  lister.Serve("b", {Listed("tools"), Listed("zeta")});
  lister.Serve("a", {Listed("tools"), Listed("alpha"), Listed("Tools")});
  PatternExpansion got = Expand(lister, {}, {{"b", ".*", "rb"}, {"a", ".*", "ra"}});
  EXPECT_THAT(got.matched, ElementsAre(Repo{"a", "Tools", "ra"}, Repo{"a", "alpha", "ra"},
                                       Repo{"b", "tools", "rb"}, Repo{"a", "tools", "ra"},
                                       Repo{"b", "zeta", "rb"}));
  EXPECT_THAT(lister.asked(), ElementsAre("b", "a"));
}

// The owners arrive as b, a, b, c, a and are listed as b, a, c. Patterns that match nothing, such
// as "y" and "z", add no repository.
TEST(ExpandPatternsTest, OneListingPerOwnerInOrderOfFirstAppearance) {
  RecordingLister lister;
  lister.Serve("b", {Listed("x1")});
  lister.Serve("a", {Listed("x2")});
  lister.Serve("c", {Listed("x3")});
  PatternExpansion got =
      Expand(lister, {},
             {{"b", "x1", ""}, {"a", "x2", ""}, {"b", "y", ""}, {"c", "x.", ""}, {"a", "z", ""}});
  EXPECT_THAT(lister.asked(), ElementsAre("b", "a", "c"));
  EXPECT_THAT(got.matched,
              ElementsAre(Repo{"b", "x1", ""}, Repo{"a", "x2", ""}, Repo{"c", "x3", ""}));
}

// The invalid "(" is the last pattern but gives the first row, so compiling is finished for all
// owners before listing errors are added. Owner c was never served, so its row carries the
// lister's default error.
TEST(ExpandPatternsTest, RowsComeCompileErrorsFirstThenListingsInOwnerOrder) {
  RecordingLister lister;
  lister.Fail("b", Error("HTTP 500: boom"));
  lister.Serve("a", {Listed("ok")});
  PatternExpansion got =
      Expand(lister, {}, {{"b", "x", ""}, {"a", "ok", ""}, {"c", "nope", ""}, {"a", "(", ""}});
  EXPECT_THAT(got.errs,
              ElementsAre(RepoError{"a", "(", "无效的正则: missing ): ^(?:()$"},
                          RepoError{"b", "x", "HTTP 500: boom"},
                          RepoError{"c", "nope", "空间 c 不存在或 token 无权访问其仓库"}));
  EXPECT_THAT(got.matched, ElementsAre(Repo{"a", "ok", ""}));
}

TEST(ExpandPatternsTest, EndedContextReachesEveryLaterListing) {
  RecordingLister lister;
  lister.Serve("a", {Listed("x")});
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // Cancelled before the expansion starts, so even the served owner a fails. The loop does not
  // stop at the first failure: b is still asked and gets its own row.
  cancel();
  PatternExpansion got =
      ExpandPatternsWith(ctx, lister.lister(), {}, {{"a", ".*", ""}, {"b", ".*", ""}});
  EXPECT_THAT(got.errs, ElementsAre(RepoError{"a", ".*", "context canceled"},
                                    RepoError{"b", ".*", "context canceled"}));
  EXPECT_THAT(got.matched, IsEmpty());
}

TEST(ExpandPatternsTest, ListsEveryKindOfNamespaceThroughTheClient) {
  testing::FakeGitee gitee;
  gitee.AddAccount("tok", "alice");
  // The pattern for acme also matches svc-101, which is passed as an explicit repository below and
  // so must be missing from the result.
  gitee.AddRepos(testing::Namespace::kOrg, "acme", 150, "svc");  // two pages
  // The path and the display name differ, and the pattern tool-.* fits only the path; a match on
  // "Tool Box" would fail.
  gitee.AddRepo(testing::Namespace::kUser, "bob", "tool-box", "Tool Box");
  gitee.AddRepo(testing::Namespace::kEnterprise, "ent", "portal");
  // A namespace that exists without repositories is a successful empty listing: no row is
  // expected, and the request list shows no further kind being tried.
  gitee.AddNamespace(testing::Namespace::kOrg, "empty");
  gitee.FailNext(testing::FakeGitee::V5Path("/orgs/locked/repos"), {403});
  const giteego::Client client = giteego::NewClient("tok", gitee.go_api_host(), gitee.v5_base());

  PatternExpansion got =
      ExpandPatterns(Context::Background(), &client, "alice", {{"acme", "svc-101", ""}},
                     {{"acme", "svc-1[05]0|svc-101", "main"},
                      {"bob", "tool-.*", ""},
                      {"ent", "portal", "v.*"},
                      {"empty", ".*", ""},
                      {"ghost", ".*", ""},
                      {"locked", "x", ""},
                      {"locked", "y", ""}});
  EXPECT_THAT(got.matched,
              ElementsAre(Repo{"ent", "portal", "v.*"}, Repo{"acme", "svc-100", "main"},
                          Repo{"acme", "svc-150", "main"}, Repo{"bob", "tool-box", ""}));
  EXPECT_THAT(
      got.errs,
      ElementsAre(RepoError{"ghost", ".*", "HTTP 404: 空间 ghost 不存在或 token 无权访问其仓库"},
                  RepoError{"locked", "x 等 2 个模式", "HTTP 403: 403 Forbidden"}));
  // One listing per namespace: acme's two pages, and the candidate kinds tried in order.
  std::vector<std::string> listed;
  // Compares the whole traffic in order. Kinds are tried as organisation, user, enterprise until
  // one answers: bob takes two requests, ent three, and ghost uses up all three before its row.
  // The 403 for locked ends the search at once, and its two patterns share that one request.
  for (const auto& request : gitee.requests()) {
    listed.push_back(request.path + "?" + request.query);
  }
  EXPECT_THAT(listed, ElementsAre("/api/v5/orgs/acme/repos?page=1&per_page=100",
                                  "/api/v5/orgs/acme/repos?page=2&per_page=100",
                                  "/api/v5/orgs/bob/repos?page=1&per_page=100",
                                  "/api/v5/users/bob/repos?page=1&per_page=100&type=personal",
                                  "/api/v5/orgs/ent/repos?page=1&per_page=100",
                                  "/api/v5/users/ent/repos?page=1&per_page=100&type=personal",
                                  "/api/v5/enterprises/ent/repos?page=1&per_page=100",
                                  "/api/v5/orgs/empty/repos?page=1&per_page=100",
                                  "/api/v5/orgs/ghost/repos?page=1&per_page=100",
                                  "/api/v5/users/ghost/repos?page=1&per_page=100&type=personal",
                                  "/api/v5/enterprises/ghost/repos?page=1&per_page=100",
                                  "/api/v5/orgs/locked/repos?page=1&per_page=100"));
}

// The listings as the service answers them, and the owner every watched repository gets.
TEST(ExpandPatternsTest, EachNamespaceKindAsTheServiceListsIt) {
  testing::FakeGitee gitee;
  gitee.AddAccount("tok", "alice");
  // The signed-in account's own namespace, with a private repository.
  gitee.AddRepo(testing::Namespace::kUser, "alice", "blog");
  gitee.AddRepo(testing::Namespace::kUser, "alice", "secret-tool", "", /*is_private=*/true);
  // Another user, a member of a repository of a third namespace (acme).
  gitee.AddRepo(testing::Namespace::kUser, "bob", "tool-box");
  // Matches tool-.* just as tool-box does, so its absence from the result comes from the listing
  // and not from the pattern. The same holds for tool-chain below, which belongs to acme although
  // bob is a member.
  gitee.AddRepo(testing::Namespace::kUser, "bob", "tool-private", "", /*is_private=*/true);
  gitee.AddRepo(testing::Namespace::kOrg, "acme", "tool-chain");
  gitee.AddMember("bob", "acme", "tool-chain");
  // An enterprise with a repository of its own and one of its organisation's.
  gitee.AddRepo(testing::Namespace::kEnterprise, "bigco", "tool-docs");
  gitee.AddRepo(testing::Namespace::kOrg, "bigco-web", "tool-kit");
  // This link puts tool-kit into bigco's listing; no pattern names bigco-web itself.
  gitee.AddEnterpriseOrg("bigco", "bigco-web");
  const giteego::Client client = giteego::NewClient("tok", gitee.go_api_host(), gitee.v5_base());

  PatternExpansion got =
      ExpandPatterns(Context::Background(), &client, "alice", {},
                     {{"alice", ".*", ""}, {"bob", "tool-.*", ""}, {"bigco", "tool-.*", "main"}});
  // Repositories that a listing does not hold, such as bob's private one, are left out without a
  // row.
  EXPECT_THAT(got.errs, IsEmpty());
  // tool-kit carries the Ref "main" of the bigco pattern but the owner bigco-web, where it lives.
  // Alice's private repository appears because she is passed as the signed-in account.
  EXPECT_THAT(got.matched,
              ElementsAre(Repo{"alice", "blog", ""}, Repo{"alice", "secret-tool", ""},
                          Repo{"bob", "tool-box", ""}, Repo{"bigco", "tool-docs", "main"},
                          Repo{"bigco-web", "tool-kit", "main"}));
}

}  // namespace
}  // namespace vantrel::monitor
