/*
 * Joins the identity of a monitored pipeline into one string key, splits such a key back into its
 * parts, and makes fresh items. Joining and parsing must change together: the parser finds the
 * parts purely by the order of the separators the joiner puts in. NewItem takes its key from the
 * same joiner.
 */
#include "monitor/item.h"

#include <utility>

#include "base/text.h"
#include "giteego/records.h"

namespace vantrel::monitor {

std::string ItemKey(std::string_view owner, std::string_view repo, std::string_view file_name,
                    std::string_view ref) {
  std::string key;
  // The 3 covers one slash and two bars: acme, shop, ci.yml and master need 4 + 4 + 6 + 6 + 3 = 23
  // bytes.
  key.reserve(owner.size() + repo.size() + file_name.size() + ref.size() + 3);
  key.append(owner).append("/").append(repo).append("|").append(file_name).append("|").append(ref);
  return key;
}

Result<ItemKeyParts> ParseItemKey(std::string_view key) {
  const std::size_t first_bar = key.find('|');
  // Without a first bar there is no second search, as npos + 1 would wrap to 0 and start over.
  const std::size_t second_bar =
      first_bar == std::string_view::npos ? std::string_view::npos : key.find('|', first_bar + 1);
  if (second_bar == std::string_view::npos) return Error("非法的监控项键: " + Quote(key));
  const std::string_view repo_part = key.substr(0, first_bar);
  const std::size_t slash = repo_part.find('/');
  // An empty owner or repository is refused: in "acme/" the slash is at 4, and 4 + 1 equals the
  // size 5.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == repo_part.size()) {
    return Error("非法的仓库键: " + Quote(repo_part));
  }
  return ItemKeyParts{std::string(repo_part.substr(0, slash)),
                      std::string(repo_part.substr(slash + 1)),
                      std::string(key.substr(first_bar + 1, second_bar - first_bar - 1)),
                      std::string(key.substr(second_bar + 1))};
}

std::shared_ptr<Item> NewItem(std::string owner, std::string repo, std::string file_name,
                              std::string ref) {
  auto item = std::make_shared<Item>();
  // The key has to be joined before the moves below, which may empty the arguments.
  item->key = ItemKey(owner, repo, file_name, ref);
  item->owner = std::move(owner);
  item->repo = std::move(repo);
  item->file_name = std::move(file_name);
  item->ref = std::move(ref);
  return item;
}

bool IsRunningStatus(std::string_view status) { return giteego::IsRunningStatus(status); }

}  // namespace vantrel::monitor
