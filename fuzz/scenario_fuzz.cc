// Feeds arbitrary bytes to the Gitee simulator's scenario reader and its duration parser. The
// first byte picks the target. No crash, no hang, no sanitizer report, and a scenario that does
// not read is an error value with a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scenario.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    const auto scenario = vantrel::sim::ParseScenario(text);
    if (!scenario.ok()) Check(scenario.error().message().rfind("scenario: ", 0) == 0);
  } else {
    Check(vantrel::sim::ParseDuration(text) >= -1);
  }
  return 0;
}
