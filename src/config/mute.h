// Mute and snooze: which pipelines raise no notification now, and until when a snooze lasts.
#ifndef VANTREL_CONFIG_MUTE_H_
#define VANTREL_CONFIG_MUTE_H_

#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/timepoint.h"
#include "config/config.h"

namespace vantrel::config {

// Whether the entry silences its pipeline at `now`: muted, or snoozed until a later time.
bool MuteActive(const Mute& entry, const Time& now);

// The entry of this key that silences it at `now`; null when there is none.
const Mute* ActiveMute(const std::vector<Mute>& muted, std::string_view key, const Time& now);

// The list without the snoozes that have ended by `now` (muted entries stay).
std::vector<Mute> DropExpiredMutes(std::vector<Mute> muted, const Time& now);

// The list with the key's entry replaced by one lasting until `until` (zero: until unmuted), or,
// for `unmute`, without the key's entry. The new entry goes where the old one was, else at the
// end.
std::vector<Mute> WithMute(std::vector<Mute> muted, std::string_view key, const Time& until,
                           bool unmute);

// The end of "暂停通知到明天": 09:00 local time of the next calendar day. Not midnight: a snooze
// set in the evening should last the night and end when the working day starts, not a few
// minutes after it was set; and not "24 hours": the word is a day, not a length.
Result<Time> NextMorning(const Time& now);

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_MUTE_H_
