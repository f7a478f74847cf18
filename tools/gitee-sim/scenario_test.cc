/*
 * Feeds small YAML texts to ParseScenario and compares the resulting tree, above all where a
 * pipeline's timing comes from the schedule and where from its own keys. A table of broken texts
 * pins the wording and the line numbers of the errors. LoadScenario is tried only on a path that
 * does not exist, and ParseDuration is checked on its own.
 */
#include "scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::sim {
namespace {

TEST(ScenarioTest, ReadsAccountsNamespacesRepositoriesAndSchedules) {
  const auto scenario = ParseScenario(R"(
accounts:
  - {token: t1, login: demo, name: 演示用户}
schedule:
  every: 2m
  stage: 20s
  outcomes: [SUCCESS, FAILED]
namespaces:
  - kind: org
    path: acme
    repos:
      - path: shop
        name: 商城
        tags: [v1.0.0]
        pipelines:
          - file: ci.yml
            refs: [master, v1.0.0]
          - file: nightly.yml
            refs: [master]
            every: 0
            outcomes: [CANCELLED]
            history: 0
      - path: docs
        private: true
        members: [demo]
    generate: {prefix: svc, count: 3, pipelines: [{file: ci.yml, refs: [main]}]}
  - kind: user
    path: alice
  - kind: enterprise
    path: bigco
    orgs: [acme]
)");
  // ASSERT and not EXPECT, because the lines below look into the scenario and need one.
  ASSERT_TRUE(scenario.ok()) << scenario.error().message();
  ASSERT_EQ(scenario->accounts.size(), 1u);
  EXPECT_EQ(scenario->accounts[0].name, "演示用户");
  ASSERT_EQ(scenario->namespaces.size(), 3u);
  EXPECT_EQ(scenario->namespaces[1].kind, testing::Namespace::kUser);
  EXPECT_EQ(scenario->namespaces[2].kind, testing::Namespace::kEnterprise);

  const ScenarioNamespace& acme = scenario->namespaces[0];
  // Two written repositories and three generated ones: shop and docs at 0 and 1, svc-001 to
  // svc-003 at 2 to 4. generate stands after repos here, and the order would be the same the other
  // way round.
  ASSERT_EQ(acme.repos.size(), 5u);
  const ScenarioRepo& shop = acme.repos[0];
  EXPECT_EQ(shop.name, "商城");
  EXPECT_EQ(shop.tags, std::vector<std::string>{"v1.0.0"});
  ASSERT_EQ(shop.pipelines.size(), 2u);
  // Defaults from schedule, overridden per pipeline.
  EXPECT_EQ(shop.pipelines[0].timing.every_ms, 120000);
  EXPECT_EQ(shop.pipelines[0].timing.stage_ms, 20000);
  EXPECT_EQ(shop.pipelines[0].timing.outcomes, (std::vector<std::string>{"SUCCESS", "FAILED"}));
  EXPECT_EQ(shop.pipelines[0].refs, (std::vector<std::string>{"master", "v1.0.0"}));
  // The bare 0 in the text is a number of seconds and overrides the 2m of the schedule.
  EXPECT_EQ(shop.pipelines[1].timing.every_ms, 0);
  // nightly.yml sets every, outcomes and history but no stage, so the 20s of the schedule must
  // survive beside its own values.
  EXPECT_EQ(shop.pipelines[1].timing.stage_ms, 20000);
  EXPECT_EQ(shop.pipelines[1].timing.outcomes, std::vector<std::string>{"CANCELLED"});
  EXPECT_TRUE(acme.repos[1].is_private);
  EXPECT_EQ(acme.repos[1].members, std::vector<std::string>{"demo"});
  EXPECT_EQ(scenario->namespaces[2].orgs, std::vector<std::string>{"acme"});
  EXPECT_TRUE(acme.repos[1].pipelines.empty());
  EXPECT_EQ(acme.repos[2].path, "svc-001");
  EXPECT_EQ(acme.repos[4].path, "svc-003");
  ASSERT_EQ(acme.repos[4].pipelines.size(), 1u);
  // The pipelines of generate take the schedule's defaults as well: 2m is 120,000 ms.
  EXPECT_EQ(acme.repos[4].pipelines[0].timing.every_ms, 120000);
}

TEST(ScenarioTest, ReadsJobsTriggersAndAPullRequest) {
  const auto scenario = ParseScenario(R"(
schedule:
  triggers: [li-lei, han-meimei]
  jobs: {测试: [单元测试, 接口测试]}
namespaces:
  - kind: user
    path: demo
    repos:
      - path: notes
        pipelines:
          - file: review.yml
            refs: [feature/x]
            stages: [构建, 测试]
            failing_job: 接口测试
            pull_request: {iid: 12, title: 登录页支持扫码登录}
)");
  ASSERT_TRUE(scenario.ok()) << scenario.error().message();
  // triggers and jobs are written only in the schedule, failing_job and pull_request only in the
  // pipeline: one Timing has to hold both.
  const Timing& timing = scenario->namespaces[0].repos[0].pipelines[0].timing;
  EXPECT_EQ(timing.triggers, (std::vector<std::string>{"li-lei", "han-meimei"}));
  EXPECT_EQ(timing.jobs.at("测试"), (std::vector<std::string>{"单元测试", "接口测试"}));
  EXPECT_EQ(timing.failing_job, "接口测试");
  EXPECT_EQ(timing.pr_iid, 12);
  EXPECT_EQ(timing.pr_title, "登录页支持扫码登录");
}

// The schedule stands below the namespaces on purpose. The test fails if namespaces are read as
// they are met, since the pipeline would then copy defaults without the 30s.
TEST(ScenarioTest, TheScheduleAppliesWhereverItIsWritten) {
  const auto scenario = ParseScenario(R"(
namespaces:
  - {kind: org, path: acme, repos: [{path: a, pipelines: [{file: ci.yml, refs: [m]}]}]}
schedule: {every: 30s}
)");
  ASSERT_TRUE(scenario.ok()) << scenario.error().message();
  EXPECT_EQ(scenario->namespaces[0].repos[0].pipelines[0].timing.every_ms, 30000);
}

TEST(ScenarioTest, ErrorsNameTheLineAndWhatIsWrong) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"- a\n", "line 1: the scenario must be a mapping"},
      {"acounts: []\n", "line 1: unknown key \"acounts\" in the scenario"},
      {"accounts:\n  - {token: t}\n", "line 2: an account needs token and login"},
      {"accounts:\n  - {token: t, login: a}\n  - {token: t, login: b}\n",
       "line 3: a token appears twice"},
      {"namespaces:\n  - {kind: group, path: x}\n", "line 2: a namespace needs kind org, user"},
      {"namespaces:\n  - {kind: org}\n", "line 2: a namespace needs a path"},
      {"namespaces:\n  - {kind: org, path: x}\n  - {kind: user, path: x}\n",
       "line 3: namespace x appears twice"},
      {"namespaces:\n  - kind: org\n    path: x\n    repos: [{path: a}, {path: a}]\n",
       "repository x/a appears twice"},
      {"namespaces:\n  - kind: org\n    path: x\n    repos:\n      - {path: a, color: red}\n",
       "line 5: unknown key \"color\" in a repository"},
      {"namespaces:\n  - kind: org\n    path: x\n    repos:\n      - path: a\n"
       "        pipelines: [{file: ci.yml}]\n",
       "line 6: a pipeline needs file and refs"},
      {"namespaces:\n  - kind: org\n    path: x\n    repos:\n      - path: a\n"
       "        pipelines: [{file: ci.yml, refs: []}]\n",
       "refs must not be empty"},
      {"schedule:\n  every: 5x\n", "line 2: every must be a duration"},
      {"schedule:\n  stage: 0s\n",
       "line 2: stage must be a duration such as 500ms, 15s, 2m or 1h, above zero"},
      {"schedule:\n  outcomes: [SUCCESS, BROKEN]\n", "outcome \"BROKEN\" is none of"},
      {"schedule:\n  history: 51\n", "line 2: history must be a whole number from 0 to 50"},
      {"schedule:\n  stages: []\n", "stages must not be empty"},
      {"schedule:\n  every: [1]\n", "every must be a duration"},
      {"namespaces:\n  - {kind: org, path: x, generate: {prefix: s, count: 0}}\n",
       "count must be a whole number from 1"},
      {"namespaces:\n  - kind: org\n    path: x\n    repos:\n      - {path: a, private: yes}\n",
       "private must be true or false"},
      {"namespaces:\n  - {kind: org, path: x, orgs: [y]}\n", "line 2: only an enterprise has orgs"},
      {"schedule:\n  jobs: [a]\n", "line 2: jobs must be a mapping"},
      {"schedule:\n  jobs: {a: []}\n", "the jobs of a stage must not be empty"},
      {"schedule:\n  triggers: []\n", "triggers must not be empty"},
      {"schedule:\n  pull_request: {title: t}\n", "line 2: pull_request needs iid"},
      {"schedule:\n  pull_request: {iid: 0}\n", "iid must be a whole number from 1"},
      {"schedule:\n  pull_request: {iid: 3, url: x}\n", "unknown key \"url\" in pull_request"},
      {"accounts: [\n", "scenario: yaml: line"},
  };
  for (const Case& c : cases) {
    // Adds the YAML to a failure message, as the line number of the check is the same for every
    // case.
    SCOPED_TRACE(c.yaml);
    const auto scenario = ParseScenario(c.yaml);
    // Ends the whole test at the first text that parses, because the checks after it read the
    // error.
    ASSERT_FALSE(scenario.ok());
    EXPECT_NE(scenario.error().message().find(c.error), std::string::npos)
        << scenario.error().message();
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the rest.
    EXPECT_EQ(scenario.error().message().rfind("scenario: ", 0), 0u) << scenario.error().message();
  }
}

TEST(ScenarioTest, AMissingFileIsNamed) {
  const auto scenario = LoadScenario("/nonexistent/scenario.yml");
  ASSERT_FALSE(scenario.ok());
  // Only the prefix is compared: what follows it is the message of ReadFile.
  EXPECT_EQ(scenario.error().message().rfind("/nonexistent/scenario.yml: ", 0), 0u);
}

TEST(ScenarioTest, Durations) {
  // "15" and "15s" must agree, as a missing unit means seconds. "s" and "-5s" fail for want of
  // leading digits, "5x" and "5 s" for their unit: the space counts as part of it. The last entry
  // has 20 digits, more than the 19 of the largest 64-bit signed number.
  const std::vector<std::pair<const char*, std::int64_t>> cases = {
      {"0", 0},
      {"15", 15000},
      {"15s", 15000},
      {"500ms", 500},
      {"2m", 120000},
      {"1h", 3600000},
      {"", -1},
      {"s", -1},
      {"-5s", -1},
      {"1.5s", -1},
      {"5x", -1},
      {"5 s", -1},
      {"99999999999999999999", -1},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(ParseDuration(text), ms) << text;
}

}  // namespace
}  // namespace vantrel::sim
