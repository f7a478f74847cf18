// New settings taken into the running engine: items of removed explicit repositories go at once
// (unless patterns may still match them), and the run loop is woken for a full refresh.
#include <unordered_set>
#include <utility>

#include "monitor/monitor.h"

namespace vantrel::monitor {

void Monitor::ReloadConfig(std::shared_ptr<const config::Config> new_cfg) {
  if (new_cfg == nullptr) new_cfg = std::make_shared<const config::Config>(config::DefaultConfig());
  {
    std::lock_guard<std::mutex> lock(mu_);
    cfg_ = std::move(new_cfg);
    if (cfg_->patterns.empty()) {
      std::unordered_set<std::string> keys;
      for (const config::Repo& repo : cfg_->repos) keys.insert(config::Key(repo));
      std::erase_if(items_, [&](const std::shared_ptr<Item>& item) {
        return !keys.contains(item->owner + "/" + item->repo);
      });
    }
  }
  wake_.Send();  // no push here: the full refresh pushes as soon as it starts
}

}  // namespace vantrel::monitor
