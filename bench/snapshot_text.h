// The snapshot's JSON text written straight into a string, without building the JSON value: the
// benchmarks weigh it against SnapshotJSON(snapshot).dump(), the program's own path.
#ifndef VANTREL_BENCH_SNAPSHOT_TEXT_H_
#define VANTREL_BENCH_SNAPSHOT_TEXT_H_

#include <string>

#include "monitor/snapshot.h"

namespace vantrel::monitor {

// The text of SnapshotJSON(snapshot).dump().
std::string SnapshotJSONText(const Snapshot& snapshot);

}  // namespace vantrel::monitor

#endif  // VANTREL_BENCH_SNAPSHOT_TEXT_H_
