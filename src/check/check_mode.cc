#include "check/check_mode.h"

#include <functional>
#include <string>
#include <vector>

#include "monitor/patterns.h"

namespace vantrel {
namespace {

// Lists the pipeline files of one repository and queries the latest build of its first file.
void checkRepo(const Context& ctx, const giteego::Client& client, const config::Repo& repo,
               std::ostream& out) {
  const std::string key = config::Key(repo);
  auto files = client.ListPipelineFileBranches(ctx, repo.Owner, repo.Repo);
  if (!files.ok()) {
    out << "✗ " << key << ": " << files.error().message() << "\n";
    return;
  }
  out << "✓ " << key << ": " << files->size() << " 个流水线文件\n";
  if (files->empty()) return;

  const giteego::PipelineFileBranchVO& first = files->front();
  // A configured ref goes to the query as written, also when it is a regular expression.
  std::string ref = repo.Ref;
  if (ref.empty()) {
    if (first.Branches.empty()) return;
    ref = first.Branches.front();
  }
  const std::string target = first.FileName + "@" + ref;
  auto build = client.GetLastBuild(ctx, repo.Owner, repo.Repo, first.FileName, ref);
  if (!build.ok()) {
    out << "  ✗ " << target << " 最近构建查询失败: " << build.error().message() << "\n";
  } else if (!build->has_value()) {
    out << "  ✓ " << target << " 暂无构建\n";
  } else {
    out << "  ✓ " << target << " #" << (*build)->BuildNumber << " " << (*build)->Status << "\n";
  }
}

}  // namespace

int runCheck(const config::Store& store, const config::Config& cfg, std::ostream& out,
             std::ostream& err, const CheckOptions& options) {
  auto token = store.LoadToken();
  if (!token.ok()) err << "读取 token 失败: " << token.error().message() << "\n";
  if (!token.ok() || token->empty()) {
    out << "✗ 未配置 token（先启动应用在设置中登录，或设置 GITEE_TOKEN 环境变量）\n";
    return kCheckNoToken;
  }

  const giteego::Client client =
      giteego::NewClient(*token, cfg.GoAPIHost, cfg.V5Base, options.client);
  auto [ctx, cancel] = Context::WithTimeout(options.parent, options.timeout);
  struct Release {
    std::function<void()>& cancel;
    ~Release() { cancel(); }
  } release{cancel};

  auto user = client.V5User(ctx);
  if (!user.ok()) {
    out << "✗ token 校验失败: " << user.error().message() << "\n";
    return kCheckNoToken;
  }
  out << "✓ token 有效，账号: " << user->Login << "\n";

  monitor::PatternExpansion expansion =
      monitor::ExpandPatterns(ctx, &client, user->Login, cfg.Repos, cfg.Patterns);
  std::vector<config::Repo> targets = cfg.Repos;
  targets.insert(targets.end(), expansion.matched.begin(), expansion.matched.end());

  for (const monitor::RepoError& row : expansion.errs) {
    out << "✗ pattern " << row.Owner << "/" << row.Repo << ": " << row.Err << "\n";
  }
  for (const config::Repo& repo : expansion.matched) {
    out << "✓ pattern 命中 " << config::Key(repo) << "\n";
  }
  if (targets.empty()) {
    out << "! 尚未配置监控仓库（在应用设置中添加）\n";
    return kCheckDone;
  }
  for (const config::Repo& repo : targets) checkRepo(ctx, client, repo, out);
  return kCheckDone;
}

}  // namespace vantrel
