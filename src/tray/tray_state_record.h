// What the tray showed last, kept beside the matched cache (the store's tray_state.yml) so that
// the next start shows it as soon as the tray item exists, before the cache (thousands of items)
// has been read and its items rebuilt. The items themselves always come from the cache: the
// record only gives the tray a head start.
//
// The record holds the stamp of the files the state followed from (the matched cache and the
// settings, base/files.h's FileStamp). A start takes it only while both files are still those
// versions; a missing, unreadable or stale record is passed over and the tray starts from the
// idle icon, as it does without one.
#ifndef VANTREL_TRAY_TRAY_STATE_RECORD_H_
#define VANTREL_TRAY_TRAY_STATE_RECORD_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "config/store.h"

namespace vantrel {

// The stamp of the files the tray's state follows from, as the record keeps it.
Result<std::string> TraySourcesStamp(const config::Store& store);

// The state the tray showed last, when the record is readable, names a known icon state and
// follows from the store's files as they are now; nullopt otherwise.
std::optional<config::TrayState> ReadLastTrayState(const config::Store& store);

// Keeps the record up to date with what the tray shows. Not thread-safe: its one user calls it
// under a lock of its own.
class TrayStateRecorder {
 public:
  // written: what the record holds now (what a start read and showed), if anything.
  TrayStateRecorder(std::shared_ptr<const config::Store> store,
                    std::optional<config::TrayState> written);

  // Writes the shown state with the files' current stamp, unless the record already holds both.
  // A failed write (or stamp) is not remembered, so the next call tries again; a start then
  // passes over the older record, as its stamp or its state differs.
  void Record(std::string icon_state, std::string tooltip, std::vector<std::string> menu_lines);

 private:
  const std::shared_ptr<const config::Store> store_;
  std::optional<config::TrayState> written_;
};

}  // namespace vantrel

#endif  // VANTREL_TRAY_TRAY_STATE_RECORD_H_
