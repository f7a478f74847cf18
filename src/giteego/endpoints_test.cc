#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_gitee.h"
#include "giteego/client.h"

namespace vantrel::giteego {
namespace {

using testing::FakeBuild;
using testing::FakeGitee;
using testing::FakeReply;
using testing::Namespace;

// GoogleTest builds a new fixture for each test, so the fake's data, its queued replies and its
// request count do not carry over from one test to the next.
class EndpointsTest : public ::testing::Test {
 protected:
  EndpointsTest() : client_(NewClient("tok", gitee_.go_api_host(), gitee_.v5_base())) {
    gitee_.AddAccount("tok", "alice", "爱丽丝");
  }

  // Returns the query strings of the requests to one path, in the order they arrived, so that
  // paging can be compared as a whole list.
  std::vector<std::string> Queries(const std::string& path) const {
    std::vector<std::string> queries;
    for (const auto& r : gitee_.requests(path)) queries.push_back(r.query);
    return queries;
  }

  // Must stay declared before client_: members are initialised in the order of declaration, and
  // the client is built from the fake's addresses.
  FakeGitee gitee_;
  Client client_;
  const Context ctx_ = Context::Background();
};

TEST_F(EndpointsTest, V5User) {
  Result<V5User> user = client_.V5User(ctx_);
  ASSERT_TRUE(user.ok()) << user.error().message();
  EXPECT_EQ(user->login, "alice");
  EXPECT_EQ(user->name, "爱丽丝");
}

// 250 repositories need three pages of 100, 100 and 50; the short third page ends the listing
// without a fourth request.
TEST_F(EndpointsTest, ListReposPagesAnOrganisation) {
  gitee_.AddRepos(Namespace::kOrg, "acme", 250);
  Result<std::vector<V5Repo>> repos = client_.V5ListRepos(ctx_, "acme");
  ASSERT_TRUE(repos.ok()) << repos.error().message();
  ASSERT_EQ(repos->size(), 250u);
  // The first and last entries show that the pages were joined in order.
  EXPECT_EQ(repos->front().path, "repo-001");
  EXPECT_EQ(repos->back().full_name, "acme/repo-250");
  EXPECT_EQ(Queries("/api/v5/orgs/acme/repos"),
            (std::vector<std::string>{"page=1&per_page=100", "page=2&per_page=100",
                                      "page=3&per_page=100"}));
  // Once the organisation route has answered, the user route must not be asked.
  EXPECT_TRUE(gitee_.requests("/api/v5/users/acme/repos").empty());
}

// The organisation route answers 404 for bob, so the user route is next. Its success ends the
// search before the enterprise route.
TEST_F(EndpointsTest, ListReposFallsBackToTheUser) {
  gitee_.AddRepo(Namespace::kUser, "bob", "notes", "笔记");
  Result<std::vector<V5Repo>> repos = client_.V5ListRepos(ctx_, "bob");
  ASSERT_TRUE(repos.ok()) << repos.error().message();
  ASSERT_EQ(repos->size(), 1u);
  EXPECT_EQ((*repos)[0].name, "笔记");
  EXPECT_EQ(gitee_.requests("/api/v5/orgs/bob/repos").size(), 1u);
  // type=personal goes out with the paging keys. The expected text has the keys in sorted order,
  // as EncodeQuery writes them.
  EXPECT_EQ(Queries("/api/v5/users/bob/repos"),
            (std::vector<std::string>{"page=1&per_page=100&type=personal"}));
  EXPECT_TRUE(gitee_.requests("/api/v5/enterprises/bob/repos").empty());
}

TEST_F(EndpointsTest, AnotherUsersListingHoldsOnlyTheirOwnPublicRepositories) {
  // bob's namespace: one public and one private repository; bob is also a member of a
  // repository of the organisation acme, which the default listing (type=all) would add.
  gitee_.AddRepo(Namespace::kUser, "bob", "notes");
  gitee_.AddRepo(Namespace::kUser, "bob", "diary", "", /*is_private=*/true);
  gitee_.AddRepo(Namespace::kOrg, "acme", "shop");
  gitee_.AddMember("bob", "acme", "shop");
  // The account alice differs from the owner bob, so the client takes the public routes and not
  // /user/repos.
  Result<std::vector<V5Repo>> repos = client_.V5ListRepos(ctx_, "bob", "alice");
  ASSERT_TRUE(repos.ok()) << repos.error().message();
  ASSERT_EQ(repos->size(), 1u);
  EXPECT_EQ((*repos)[0].full_name, "bob/notes");
  ASSERT_TRUE((*repos)[0].repo_namespace.has_value());
  EXPECT_EQ((*repos)[0].repo_namespace->path, "bob");
}

TEST_F(EndpointsTest, TheSignedInAccountsOwnNamespaceHoldsItsPrivateRepositories) {
  gitee_.AddRepo(Namespace::kUser, "alice", "blog");
  gitee_.AddRepo(Namespace::kUser, "alice", "secret", "", /*is_private=*/true);
  gitee_.AddRepo(Namespace::kOrg, "acme", "shop");
  gitee_.AddMember("alice", "acme", "shop");
  // Owner and account are equal, which selects /user/repos, the listing that also holds private
  // repositories.
  Result<std::vector<V5Repo>> repos = client_.V5ListRepos(ctx_, "alice", "alice");
  ASSERT_TRUE(repos.ok()) << repos.error().message();
  std::vector<std::string> names;
  for (const V5Repo& r : *repos) names.push_back(r.full_name);
  // acme/shop is absent although alice is a member of it, because type=personal leaves out other
  // namespaces.
  EXPECT_EQ(names, (std::vector<std::string>{"alice/blog", "alice/secret"}));
  EXPECT_TRUE((*repos)[1].is_private);
  EXPECT_EQ(Queries("/api/v5/user/repos"),
            (std::vector<std::string>{"page=1&per_page=100&type=personal"}));
  EXPECT_EQ(gitee_.request_count(), 1u);  // no organisation or user listing asked
}

// The organisation and user routes have nothing for bigco, so the enterprise route answers. A
// repository in the result may belong to another namespace than the one asked for: the second is
// bigco-web/portal, not bigco/portal.
TEST_F(EndpointsTest, AnEnterpriseListingHoldsItsOrganisationsRepositories) {
  gitee_.AddRepo(Namespace::kEnterprise, "bigco", "handbook");
  gitee_.AddRepo(Namespace::kOrg, "bigco-web", "portal");
  gitee_.AddEnterpriseOrg("bigco", "bigco-web");
  Result<std::vector<V5Repo>> repos = client_.V5ListRepos(ctx_, "bigco");
  ASSERT_TRUE(repos.ok()) << repos.error().message();
  ASSERT_EQ(repos->size(), 2u);
  EXPECT_EQ((*repos)[1].full_name, "bigco-web/portal");
  ASSERT_TRUE((*repos)[1].repo_namespace.has_value());
  EXPECT_EQ((*repos)[1].repo_namespace->path, "bigco-web");
}

// bob has a user listing that would succeed, but the 401 on the organisation route must end the
// search. The request count of 1 proves that no fallback was tried.
TEST_F(EndpointsTest, ListReposStopsAtAnErrorOtherThan404) {
  gitee_.AddRepo(Namespace::kUser, "bob", "notes");
  gitee_.FailNext("/api/v5/orgs/bob/repos", {401});
  Result<std::vector<V5Repo>> repos = client_.V5ListRepos(ctx_, "bob");
  ASSERT_FALSE(repos.ok());
  EXPECT_EQ(repos.error().message(), "HTTP 401: 401 Unauthorized: Access token does not exist");
  EXPECT_EQ(gitee_.request_count(), 1u);
}

// A page of exactly 100 looks like one with more to follow, so page 2 is requested as well, and it
// adds nothing.
TEST_F(EndpointsTest, ListReposWithExactlyOneFullPage) {
  gitee_.AddRepos(Namespace::kEnterprise, "corp", 100);
  Result<std::vector<V5Repo>> repos = client_.V5ListRepos(ctx_, "corp");
  ASSERT_TRUE(repos.ok()) << repos.error().message();
  EXPECT_EQ(repos->size(), 100u);
  EXPECT_EQ(Queries("/api/v5/enterprises/corp/repos"),
            (std::vector<std::string>{"page=1&per_page=100", "page=2&per_page=100"}));
}

// After the first page has been accepted, a 404 means the end of the listing and not a missing
// namespace. The two full pages before it are kept: 2 x 100 = 200.
TEST_F(EndpointsTest, ListReposEndsQuietlyAtA404Page) {
  nlohmann::json page = nlohmann::json::array();
  // Each entry has a path only; the other fields stay empty when decoded. A hundred entries make
  // the page full, which keeps the client paging.
  for (int i = 0; i < 100; ++i) page.push_back({{"path", "r" + std::to_string(i)}});
  gitee_.AddNamespace(Namespace::kOrg, "acme");
  gitee_.QueueReplies("/api/v5/orgs/acme/repos",
                      {FakeReply{200, page.dump()}, FakeReply{200, page.dump()},
                       FakeReply{404, R"({"message":"404 Not Found"})"}});
  Result<std::vector<V5Repo>> repos = client_.V5ListRepos(ctx_, "acme");
  ASSERT_TRUE(repos.ok()) << repos.error().message();
  EXPECT_EQ(repos->size(), 200u);
  EXPECT_EQ(gitee_.request_count(), 3u);
}

// The replies are always full pages, so only the page limit can end the loop.
TEST_F(EndpointsTest, ListReposStopsAfterAHundredPages) {
  nlohmann::json page = nlohmann::json::array();
  for (int i = 0; i < 100; ++i) page.push_back({{"path", "r" + std::to_string(i)}});
  gitee_.AddNamespace(Namespace::kOrg, "huge");
  // 101 replies are queued, one more than the limit, so a client that went too far would still get
  // a page and show up as 10100 repositories and 101 requests.
  gitee_.QueueReplies("/api/v5/orgs/huge/repos",
                      std::vector<FakeReply>(101, FakeReply{200, page.dump()}));
  Result<std::vector<V5Repo>> repos = client_.V5ListRepos(ctx_, "huge");
  ASSERT_TRUE(repos.ok()) << repos.error().message();
  EXPECT_EQ(repos->size(), 10000u);
  EXPECT_EQ(gitee_.request_count(), 100u);
}

// The name holds a space and a slash, so the test covers the escaping in the paths as well as the
// final error. The message shows the escaped form of the name too.
TEST_F(EndpointsTest, ListReposOfAMissingNamespace) {
  Result<std::vector<V5Repo>> repos = client_.V5ListRepos(ctx_, "no body/x");
  ASSERT_FALSE(repos.ok());
  EXPECT_EQ(repos.error().message(), "HTTP 404: 空间 no%20body%2Fx 不存在或 token 无权访问其仓库");
  // The error is made by the client itself after the last candidate, yet it must still be found as
  // an APIError with its status code.
  ASSERT_NE(repos.error().As<APIError>(), nullptr);
  EXPECT_EQ(repos.error().As<APIError>()->status_code, 404);
  std::vector<std::string> paths;
  for (const auto& r : gitee_.requests()) paths.push_back(r.path);
  // The order is part of the behaviour: organisation, user, enterprise, with one request each.
  EXPECT_EQ(paths, (std::vector<std::string>{"/api/v5/orgs/no%20body%2Fx/repos",
                                             "/api/v5/users/no%20body%2Fx/repos",
                                             "/api/v5/enterprises/no%20body%2Fx/repos"}));
}

// A 404 from the branch route means a tag, a success means a branch, and another error is passed
// on.
TEST_F(EndpointsTest, IsTagRefAsksTheBranchRoute) {
  gitee_.AddRepo(Namespace::kOrg, "acme", "shop");
  gitee_.AddTag("acme", "shop", "v1.0/rc 1");
  gitee_.AddBranch("acme", "shop", "feat/x y");
  Result<bool> tag = client_.IsTagRef(ctx_, "acme", "shop", "v1.0/rc 1");
  ASSERT_TRUE(tag.ok()) << tag.error().message();
  EXPECT_TRUE(*tag);
  // The slash and the space in the tag become %2F and %20, so the ref stays a single path segment.
  EXPECT_EQ(gitee_.requests().back().path, "/api/v5/repos/acme/shop/branches/v1.0%2Frc%201");

  // master is not added above; the fake's repository has it from the start. The second name checks
  // that an escaped branch name is matched too.
  for (const char* branch_name : {"master", "feat/x y"}) {
    Result<bool> branch = client_.IsTagRef(ctx_, "acme", "shop", branch_name);
    ASSERT_TRUE(branch.ok()) << branch.error().message();
    EXPECT_FALSE(*branch) << branch_name;
  }

  // A 403 says nothing about the kind of the ref, so it must come back as an error and not as
  // true, even though the ref is a tag.
  gitee_.FailNext(std::string(FakeGitee::kAnyPath), {403});
  Result<bool> forbidden = client_.IsTagRef(ctx_, "acme", "shop", "v1.0/rc 1");
  ASSERT_FALSE(forbidden.ok());
  EXPECT_EQ(forbidden.error().message(), "HTTP 403: 403 Forbidden");
}

// Path and query escape the same characters differently: a space is %20 in the path but + in the
// query, while a slash is %2F in both. The owner and the repository are escaped separately, so the
// slash inside "a/b c" does not add a segment.
TEST_F(EndpointsTest, GatewayEncodesOwnerRepositoryAndQuery) {
  gitee_.SetLastBuild("a/b c", "r;x", "ci.yml", "feat/x y", FakeBuild(5));
  Result<std::optional<PipelineBuildVO>> build =
      client_.GetLastBuild(ctx_, "a/b c", "r;x", "ci.yml", "feat/x y");
  ASSERT_TRUE(build.ok()) << build.error().message();
  ASSERT_TRUE(build->has_value());
  EXPECT_EQ((*build)->ref, "feat/x y");
  const auto sent = gitee_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/a%2Fb%20c/r%3Bx/gitee-go/ipipe/rest/v5/pipelines/builds/last");
  // Ties the fake's own path builder to the literal above, so that the two cannot drift apart
  // unnoticed.
  EXPECT_EQ(sent[0].path, FakeGitee::GatewayPath("a/b c", "r;x", "/rest/v5/pipelines/builds/last"));
  EXPECT_EQ(sent[0].query, "fileName=ci.yml&ref=feat%2Fx+y");
  EXPECT_EQ(sent[0].Header("Authorization"), "Bearer tok");
}

TEST_F(EndpointsTest, GetLastBuildReadsTheRecord) {
  gitee_.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  gitee_.SetLastBuild(
      "acme", "shop", "ci.yml", "master",
      FakeBuild(101).Number(7).Status("FAILED").Message("修复").StartMillis(1714542310000));
  Result<std::optional<PipelineBuildVO>> build =
      client_.GetLastBuild(ctx_, "acme", "shop", "ci.yml", "master");
  ASSERT_TRUE(build.ok()) << build.error().message();
  ASSERT_TRUE(build->has_value());
  // The first star opens the Result, the second the optional; both were asserted above.
  const PipelineBuildVO& b = **build;
  EXPECT_EQ(b.id, 101);
  EXPECT_EQ(b.build_number, 7);
  EXPECT_EQ(b.status, "FAILED");
  EXPECT_EQ(b.file_name, "ci.yml");
  EXPECT_EQ(b.ref, "master");
  ASSERT_TRUE(b.start_time.has_value());
  // The millisecond count 1714542310000 is 05:45:10 in UTC and is given with the offset +08:00,
  // hence 13:45:10.
  EXPECT_EQ(b.start_time->time().RFC3339(), "2024-05-01T13:45:10+08:00");
  ASSERT_EQ(b.sources.size(), 1u);
  EXPECT_EQ(b.sources[0].source->message, "修复");
  EXPECT_EQ(b.sources[0].source->branch, "master");
  EXPECT_EQ(b.stages.size(), 1u);
}

// The pipeline file exists but has no build. That is a success with an empty optional, unlike the
// 404 error for an unknown repository in the next test.
TEST_F(EndpointsTest, GetLastBuildWithoutBuilds) {
  gitee_.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  gitee_.SetNoBuild("acme", "shop", "ci.yml", "master");
  Result<std::optional<PipelineBuildVO>> build =
      client_.GetLastBuild(ctx_, "acme", "shop", "ci.yml", "master");
  ASSERT_TRUE(build.ok()) << build.error().message();
  EXPECT_FALSE(build->has_value());
}

// Nothing was added to the fake, so the gateway route itself answers 404, and the error carries
// the service's own text after the status.
TEST_F(EndpointsTest, GatewayOfAnUnknownRepository) {
  Result<std::vector<PipelineFileBranchVO>> files =
      client_.ListPipelineFileBranches(ctx_, "ghost", "town");
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.error().message(), "HTTP 404: Not Found Project");
}

TEST_F(EndpointsTest, ListPipelineFileBranchesAndPipelines) {
  gitee_.SetPipelineFiles("acme", "shop",
                          {{"ci.yml", {"master", "dev"}}, {"release.yml", {"master"}}});
  Result<std::vector<PipelineFileBranchVO>> files =
      client_.ListPipelineFileBranches(ctx_, "acme", "shop");
  ASSERT_TRUE(files.ok()) << files.error().message();
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].file_name, "ci.yml");
  EXPECT_EQ((*files)[0].branches, (std::vector<std::string>{"master", "dev"}));
  EXPECT_EQ(gitee_.requests().back().path,
            "/acme/shop/gitee-go/ipipe/rest/v5/pipelines/file-branches");

  // Only ci.yml is on the branch dev, so release.yml must be missing from the result.
  Result<std::vector<PipelineYamlSummaryVO>> pipelines =
      client_.ListPipelines(ctx_, "acme", "shop", "dev");
  ASSERT_TRUE(pipelines.ok()) << pipelines.error().message();
  ASSERT_EQ(pipelines->size(), 1u);
  EXPECT_EQ((*pipelines)[0].file_name, "ci.yml");
  EXPECT_EQ((*pipelines)[0].ref, "dev");
  EXPECT_EQ(gitee_.requests().back().path, "/acme/shop/gitee-go/ipipe/rest/v5/pipelines");
  EXPECT_EQ(gitee_.requests().back().query, "ref=dev");
}

// The builds are handed over oldest first, numbers 1 to 12, so the descending order in the result
// cannot come from the input order.
TEST_F(EndpointsTest, ListBuildHistoryNewestFirst) {
  gitee_.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  std::vector<FakeBuild> builds;
  for (int n = 1; n <= 12; ++n) builds.push_back(FakeBuild(100 + n).Number(n));
  gitee_.SetBuildHistory("acme", "shop", "ci.yml", "master", builds);
  Result<PageVO<PipelineBuildSimpleVO>> page =
      client_.ListBuildHistory(ctx_, "acme", "shop", "ci.yml", "master", 1, 10);
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(page->current, 1);
  EXPECT_EQ(page->page_size, 10);
  // total counts the whole history, not the entries of this page: 12 against 10.
  EXPECT_EQ(page->total, 12);
  ASSERT_EQ(page->data.size(), 10u);
  // Numbers 12 down to 3 are ten entries; 2 and 1 are left for page 2.
  EXPECT_EQ(page->data.front().build_number, 12);
  EXPECT_EQ(page->data.back().build_number, 3);
  EXPECT_EQ(gitee_.requests().back().path,
            "/acme/shop/gitee-go/ipipe/rest/v5/pipelines/builds/history");
  // The query is sorted by key, which differs from the order in which the client lists the keys.
  EXPECT_EQ(gitee_.requests().back().query,
            "current=1&fileName=ci.yml&order=build_number&pageSize=10&ref=master&sort=desc");
}

TEST_F(EndpointsTest, GetBuildStatus) {
  gitee_.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  gitee_.SetBuildStatus("acme", "shop", 101, FakeBuild(101).Status("FAILED").ToStatusJson());
  Result<std::optional<PipelineBuildStatusVO>> status =
      client_.GetBuildStatus(ctx_, "acme", "shop", 101);
  ASSERT_TRUE(status.ok()) << status.error().message();
  ASSERT_TRUE(status->has_value());
  EXPECT_EQ((*status)->status, "FAILED");
  ASSERT_EQ((*status)->stages.size(), 1u);
  ASSERT_EQ((*status)->stages[0].jobs.size(), 1u);
  EXPECT_EQ((*status)->stages[0].jobs[0][0].status, "FAILED");
  EXPECT_EQ(gitee_.requests().back().path,
            "/acme/shop/gitee-go/ipipe/rest/v5/pipelines/builds/101/status");

  // For a build id the fake does not know, the call succeeds with an empty optional instead of an
  // error.
  Result<std::optional<PipelineBuildStatusVO>> none =
      client_.GetBuildStatus(ctx_, "acme", "shop", 999);
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_FALSE(none->has_value());
}

// Letters, digits, - _ . ~ and : @ & = + $ pass unchanged, while / ; , ? # % and the space are
// escaped. Other characters are escaped byte by byte in UTF-8, so one Chinese character gives
// three groups. As % itself becomes %25, a segment must be escaped once only.
TEST(EncodingTest, PathSegments) {
  const std::pair<std::string, std::string> cases[] = {
      {"acme", "acme"},       {"a-b_c.d~e:f@g&h=i+j$k", "a-b_c.d~e:f@g&h=i+j$k"},
      {"a/b c", "a%2Fb%20c"}, {"x;y,z?#%", "x%3By%2Cz%3F%23%25"},
      {"中", "%E4%B8%AD"},    {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PathEscape(in), want) << in;
}

// Here + and * are escaped and a space becomes +, unlike in a path segment.
TEST(EncodingTest, Query) {
  EXPECT_EQ(QueryEscape("a b+c/d~e*中"), "a+b%2Bc%2Fd~e%2A%E4%B8%AD");
  const Query query = {{"z", {"1"}}, {"a", {"x", "y z"}}, {"B", {""}}};
  // Keys are sorted by byte value, which puts the capital B before a. Values under one key keep
  // their given order, and an empty value still writes its key and the equals sign.
  EXPECT_EQ(EncodeQuery(query), "B=&a=x&a=y+z&z=1");
  EXPECT_EQ(EncodeQuery({}), "");
}

// Only the scheme, host and port of the base are used; its path /api/v5 is dropped. A base without
// a host (empty, plain text or a bare path) falls back to the public site. Owner and repository
// are escaped as path segments and the ref as a query value, so "v1.0 beta" becomes v1.0+beta.
TEST(PipelineURLTest, Forms) {
  struct Case {
    std::string base, owner, repo, type, ref, want;
  };
  const Case cases[] = {
      {"https://gitee.com/api/v5", "o", "r", "branch", "main",
       "https://gitee.com/o/r/gitee_go/pipelines?codeRef=main&codeType=branch"},
      {"", "o", "r", "tag", "v1",
       "https://gitee.com/o/r/gitee_go/pipelines?codeRef=v1&codeType=tag"},
      {"not a url", "o", "r", "branch", "m",
       "https://gitee.com/o/r/gitee_go/pipelines?codeRef=m&codeType=branch"},
      {"/api/v5", "o", "r", "branch", "m",
       "https://gitee.com/o/r/gitee_go/pipelines?codeRef=m&codeType=branch"},
      {"http://git.example.com:8080/api/v5", "a b", "r/x", "tag", "v1.0 beta",
       "http://git.example.com:8080/a%20b/r%2Fx/gitee_go/pipelines?codeRef=v1.0+beta&codeType=tag"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PipelineURL(c.base, c.owner, c.repo, c.type, c.ref), c.want) << c.base;
  }
}

// The first pause lasts at least 200 ms, and true means that the caller may try again.
TEST(SleepRetryTest, PausesGrowAndStopWithTheContext) {
  const auto start = Clock::now();
  EXPECT_TRUE(SleepRetry(Context::Background(), 1));
  // Only a lower bound is checked, as a busy machine can make the pause longer.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));

  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The context is cancelled before the call, so the result must be false, which tells the caller
  // to stop retrying.
  cancel();
  EXPECT_FALSE(SleepRetry(ctx, 3));
}

}  // namespace
}  // namespace vantrel::giteego
