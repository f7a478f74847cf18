// A simulator scenario: who may sign in, which namespaces and repositories exist, which pipeline
// files they carry on which refs, and when their builds run. Read from YAML:
//
//   accounts:
//     - {token: demo-token, login: demo, name: 演示用户}
//   schedule:                   # defaults of every pipeline below
//     every: 2m                 # a build starts this often (0: only when started by hand)
//     offset: 0s                # the first start, after the simulator's start minus `history`
//                               # periods
//     queued: 5s                # each build waits this long before it runs
//     stage: 15s                # each stage runs this long
//     stages: [构建, 测试, 部署]
//     jobs: {测试: [单元测试, 接口测试]}  # a stage's jobs (default: one of the stage's name)
//     failing_job: 接口测试      # where a failed build fails, in its last stage (default:
//                               # that stage's first job)
//     outcomes: [SUCCESS, FAILED]   # scheduled build k ends with outcomes[k mod n]
//     triggers: [alice, bob]    # and is started by triggers[k mod n] (default: scheduler)
//     pull_request: {iid: 12, title: 修复登录}  # every build is one of this pull request
//     history: 5                # scheduled builds that started before the simulator
//   namespaces:
//     - kind: org               # org | user | enterprise
//       path: acme
//       repos:
//         - path: shop
//           name: 商城           # the display name (default: path)
//           private: false
//           tags: [v1.0.0]
//           members: [demo]     # accounts that are members: their user listings hold it too
//           pipelines:
//             - file: ci.yml
//               refs: [master, dev, v1.0.0]
//               outcomes: [SUCCESS, FAILED]  # any schedule key overrides the default
//       generate: {prefix: svc, count: 120}  # also svc-001 … svc-120 (with `pipelines` if given)
//     - kind: enterprise
//       path: bigco
//       orgs: [acme]              # its organisations: the enterprise's listing holds their repos
//
// Durations are "500ms", "15s", "2m", "1h" or a number of seconds. Unknown keys are errors, so a
// misspelt key is reported instead of ignored.
#ifndef VANTREL_TOOLS_GITEE_SIM_SCENARIO_H_
#define VANTREL_TOOLS_GITEE_SIM_SCENARIO_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "gitee_model.h"
#include "timeline.h"

namespace vantrel::sim {

struct ScenarioAccount {
  std::string token;
  std::string login;
  std::string name;
};

struct ScenarioPipeline {
  std::string file;
  std::vector<std::string> refs;
  Timing timing;
};

struct ScenarioRepo {
  std::string path;
  std::string name;  // "" shows the path
  bool is_private = false;
  std::vector<std::string> tags;
  std::vector<std::string> members;  // logins of members other than the owner
  std::vector<ScenarioPipeline> pipelines;
};

struct ScenarioNamespace {
  testing::Namespace kind = testing::Namespace::kOrg;
  std::string path;
  std::vector<ScenarioRepo> repos;  // generated ones included
  std::vector<std::string> orgs;    // an enterprise's organisations
};

struct Scenario {
  std::vector<ScenarioAccount> accounts;
  std::vector<ScenarioNamespace> namespaces;
};

// Errors read "scenario: line N: …".
Result<Scenario> ParseScenario(std::string_view yaml_text);
// Errors name the file: "<path>: …".
Result<Scenario> LoadScenario(const std::string& path);

// "1500ms", "15s", "2m", "1h" or a bare number of seconds, in milliseconds; -1 when malformed.
std::int64_t ParseDuration(std::string_view text);

}  // namespace vantrel::sim

#endif  // VANTREL_TOOLS_GITEE_SIM_SCENARIO_H_
