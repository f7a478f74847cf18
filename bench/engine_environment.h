// The folders and token an engine benchmark runs with: the user's folders are moved to a
// temporary one and the token comes from the environment.
#ifndef VANTREL_BENCH_ENGINE_ENVIRONMENT_H_
#define VANTREL_BENCH_ENGINE_ENVIRONMENT_H_

#include <memory>

#include "config/store.h"
#include "config/testing/test_env.h"

namespace vantrel::monitor {

struct Environment {
  vantrel::testing::TempDir dir;
  vantrel::testing::ScopedEnv data_home{"XDG_DATA_HOME", dir / "data"};
  vantrel::testing::ScopedEnv token{"GITEE_TOKEN", "tok"};
  std::shared_ptr<config::Store> store =
      std::make_shared<config::Store>(dir.path(), config::DefaultTokenSealer());
};

}  // namespace vantrel::monitor

#endif  // VANTREL_BENCH_ENGINE_ENVIRONMENT_H_
