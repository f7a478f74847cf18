/*
 * Ties the saved tray state to the files it came from by one combined stamp. Record saves the
 * stamp with the state; ReadLastTrayState computes it afresh and accepts the saved state only on
 * an exact match.
 */
#include "tray/tray_state_record.h"

#include <utility>

#include "base/files.h"
#include "monitor/snapshot.h"

namespace vantrel {

namespace {

bool IsIconState(const std::string& state) {
  for (const std::string_view known :
       {monitor::kIconSuccess, monitor::kIconFailed, monitor::kIconRunning, monitor::kIconError,
        monitor::kIconIdle}) {
    if (state == known) return true;
  }
  return false;
}

}  // namespace

Result<std::string> TraySourcesStamp(const config::Store& store) {
  Result<std::string> matched = FileStamp(store.MatchedPath());
  if (!matched.ok()) return matched.error();
  Result<std::string> settings = FileStamp(store.ConfigPath());
  if (!settings.ok()) return settings.error();
  return "matched_repos.yml " + *matched + ", config.yml " + *settings;
}

std::optional<config::TrayState> ReadLastTrayState(const config::Store& store) {
  Result<std::optional<config::TrayState>> read = store.LoadTrayState();
  // The record itself is checked first, so the files are stamped only for a usable one.
  if (!read.ok() || !read->has_value() || !IsIconState((*read)->icon_state)) return std::nullopt;
  const Result<std::string> sources = TraySourcesStamp(store);
  if (!sources.ok() || *sources != (*read)->sources) return std::nullopt;
  return std::move(*read);
}

TrayStateRecorder::TrayStateRecorder(std::shared_ptr<const config::Store> store,
                                     std::optional<config::TrayState> written)
    : store_(std::move(store)), written_(std::move(written)) {}

void TrayStateRecorder::Record(std::string icon_state, std::string tooltip,
                               std::vector<std::string> menu_lines) {
  // Without a store, nothing is recorded.
  if (store_ == nullptr) return;
  Result<std::string> sources = TraySourcesStamp(*store_);
  if (!sources.ok()) return;
  config::TrayState state{std::move(icon_state), std::move(tooltip), std::move(menu_lines),
                          std::move(*sources)};
  // The stamp takes part in the comparison, so an unchanged icon and text are still written again
  // once the cache or settings file has changed.
  if (written_ == state) return;
  // Forgotten before the save: if A was written and saving B fails, a return to A is written again
  // instead of being skipped.
  written_.reset();
  // A true result is an error, so written_ stays empty.
  if (store_->SaveTrayState(state)) return;
  written_ = std::move(state);
}

}  // namespace vantrel
