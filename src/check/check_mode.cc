/*
 * Builds the check report from top to bottom: the account, the patterns that failed, the
 * repositories they matched, then a block for each repository. RunCheck returns early for a
 * missing or rejected token and when nothing is left to watch; later failures become report lines
 * and keep the status at kCheckDone.
 */
#include "check/check_mode.h"

#include <string>
#include <vector>

#include "monitor/patterns.h"

namespace vantrel {
namespace {

// Lists the pipeline files of one repository and queries the latest build of its first file.
void CheckRepo(const Context& ctx, const giteego::Client& client, const config::Repo& repo,
               std::ostream& out) {
  const std::string key = config::Key(repo);
  auto files = client.ListPipelineFileBranches(ctx, repo.owner, repo.repo);
  if (!files.ok()) {
    out << "✗ " << key << ": " << files.error().message() << "\n";
    return;
  }
  out << "✓ " << key << ": " << files->size() << " 个流水线文件\n";
  // Stopping here also guards front() below, which needs at least one file.
  if (files->empty()) return;

  const giteego::PipelineFileBranchVO& first = files->front();
  // A configured ref goes to the query as written, also when it is a regular expression.
  std::string ref = repo.ref;
  // Without a configured ref the first branch is taken: a file ci.yml on master and dev is queried
  // as ci.yml@master. A file without branches gets no build line.
  if (ref.empty()) {
    if (first.branches.empty()) return;
    ref = first.branches.front();
  }
  const std::string target = first.file_name + "@" + ref;
  // The result has two layers: an error means the query failed, while an empty optional means it
  // worked and there is no build yet, which counts as a success.
  auto build = client.GetLastBuild(ctx, repo.owner, repo.repo, first.file_name, ref);
  if (!build.ok()) {
    out << "  ✗ " << target << " 最近构建查询失败: " << build.error().message() << "\n";
  } else if (!build->has_value()) {
    out << "  ✓ " << target << " 暂无构建\n";
  } else {
    out << "  ✓ " << target << " #" << (*build)->build_number << " " << (*build)->status << "\n";
  }
}

}  // namespace

int RunCheck(const config::Store& store, const config::Config& cfg, std::ostream& out,
             std::ostream& err, const CheckOptions& options) {
  auto token = store.LoadToken();
  if (!token.ok()) err << "读取 token 失败: " << token.error().message() << "\n";
  if (!token.ok() || token->empty()) {
    out << "✗ 未配置 token（先启动应用在设置中登录，或设置 GITEE_TOKEN 环境变量）\n";
    return kCheckNoToken;
  }

  const giteego::Client client =
      giteego::NewClient(*token, cfg.go_api_host, cfg.v5_base, options.client);
  // Created before the account query, so that request uses up the same deadline as the patterns
  // and repositories after it.
  const ScopedContext bounded = Context::WithTimeout(options.parent, options.timeout);
  const Context& ctx = bounded.ctx();

  auto user = client.V5User(ctx);
  if (!user.ok()) {
    out << "✗ token 校验失败: " << user.error().message() << "\n";
    return kCheckNoToken;
  }
  out << "✓ token 有效，账号: " << user->login << "\n";

  // The explicit repositories are passed along so that one already listed is not matched again
  // with the pattern's ref.
  monitor::PatternExpansion expansion =
      monitor::ExpandPatterns(ctx, &client, user->login, cfg.repos, cfg.patterns);
  // Explicit repositories come first, in configured order, then the matched ones.
  std::vector<config::Repo> targets = cfg.repos;
  targets.insert(targets.end(), expansion.matched.begin(), expansion.matched.end());

  for (const monitor::RepoError& row : expansion.errs) {
    out << "✗ pattern " << row.owner << "/" << row.repo << ": " << row.err << "\n";
  }
  for (const config::Repo& repo : expansion.matched) {
    out << "✓ pattern 命中 " << config::Key(repo) << "\n";
  }
  // Checked after the pattern lines are printed, so a report without targets still shows why its
  // patterns failed.
  if (targets.empty()) {
    out << "! 尚未配置监控仓库（在应用设置中添加）\n";
    return kCheckDone;
  }
  for (const config::Repo& repo : targets) CheckRepo(ctx, client, repo, out);
  return kCheckDone;
}

}  // namespace vantrel
