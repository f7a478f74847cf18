// Feeds arbitrary bytes to what decodes a page's call: the message itself (method, arguments,
// caller) and each method's argument decoders (the settings record, a list of repositories, the
// strict string, integer, boolean and object arguments). The first byte picks the decoder; the
// rest is the JSON text a page sends. No crash, no sanitizer report, and every refusal an error
// value with a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "service/settings_dto.h"
#include "shell/bridge.h"

namespace {

using namespace vantrel;
using nlohmann::json;

void Check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
void CheckOutcome(const Result<T>& result) {
  if (!result.ok()) Check(!result.error().message().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const unsigned target = data[0] % 3;
  if (target == 0) {
    CheckOutcome(shell::ParsePageCall(text));
    return 0;
  }
  const json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  if (target == 1) {
    const auto dto = DecodeSettingsDTO(value);
    CheckOutcome(dto);
    if (dto.ok()) {
      // What the page is sent back decodes to the same record.
      const auto again = DecodeSettingsDTO(json::parse(SettingsJSON(*dto).dump()));
      Check(again.ok() && *again == *dto);
    }
    CheckOutcome(DecodeRepoList(value, "patterns"));
    return 0;
  }
  // The arguments of a call, as the bound methods read them.
  const json args = value.is_array() ? value : json::array({value});
  (void)shell::CheckArgCount(args, 1);
  for (std::size_t i = 0; i < 3; ++i) {
    CheckOutcome(shell::StringArg(args, i));
    CheckOutcome(shell::IntArg(args, i));
    CheckOutcome(shell::BoolArg(args, i));
    CheckOutcome(shell::ObjectArg(args, i));
  }
  return 0;
}
