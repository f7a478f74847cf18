// The build history of one item, for the panel.
#include <utility>

#include "monitor/build_info.h"
#include "monitor/monitor.h"

namespace vantrel::monitor {

Result<std::vector<config::BuildInfo>> Monitor::HistoryForKey(std::string_view key,
                                                              std::int64_t count,
                                                              const Context& parent) {
  Result<ItemKeyParts> parts = ParseItemKey(key);
  if (!parts.ok()) return parts.error();

  std::optional<giteego::Client> current;
  {
    std::lock_guard<std::mutex> lock(mu_);
    current = client_;
  }
  if (!current) return Error("客户端未就绪");

  const std::int64_t page_size = count >= 1 && count <= 20 ? count : 5;
  // Bounded on its own: the run loop's context has nothing to do with a page's question.
  auto [ctx, cancel] = Context::WithTimeout(parent, options_.history_timeout);
  auto page = current->ListBuildHistory(ctx, parts->owner, parts->repo, parts->file_name,
                                        parts->ref, 1, page_size);
  cancel();
  if (!page.ok()) return page.error();

  std::vector<config::BuildInfo> builds;
  builds.reserve(page->data.size());
  for (const giteego::PipelineBuildSimpleVO& record : page->data) {
    builds.push_back(HistoryBuildInfo(record));
  }
  return builds;
}

}  // namespace vantrel::monitor
