// New settings taken into the running engine: items of removed explicit repositories go at once
// (unless patterns may still match them), and the run loop is woken for a full refresh. A change
// of the muted pipelines alone is shown at once, without a refresh.
#include <unordered_set>
#include <utility>

#include "monitor/monitor.h"

namespace vantrel::monitor {
namespace {

// Whether the two settings differ in the muted pipelines and in nothing else.
bool OnlyMutesDiffer(const config::Config& a, const config::Config& b) {
  if (a.muted == b.muted) return false;
  config::Config same = a;
  same.muted = b.muted;
  return same == b;
}

}  // namespace

void Monitor::ReloadConfig(std::shared_ptr<const config::Config> new_cfg) {
  if (new_cfg == nullptr) new_cfg = std::make_shared<const config::Config>(config::DefaultConfig());
  bool mutes_only = false;
  {
    MutexLock lock(mu_);
    // A pipeline muted or unmuted changes what the pages and the icon show, not what is watched.
    mutes_only = OnlyMutesDiffer(*cfg_, *new_cfg);
    cfg_ = std::move(new_cfg);
    if (mutes_only) {
      changed_ = true;
    } else if (cfg_->patterns.empty()) {
      std::unordered_set<std::string> keys;
      for (const config::Repo& repo : cfg_->repos) keys.insert(config::Key(repo));
      std::erase_if(items_, [&](const std::shared_ptr<Item>& item) {
        return !keys.contains(item->owner + "/" + item->repo);
      });
    }
  }
  if (mutes_only) {
    Fire();
  } else {
    wake_.Send();  // no push here: the full refresh pushes as soon as it starts
  }
}

}  // namespace vantrel::monitor
