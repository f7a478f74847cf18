// Feeds arbitrary bytes to the decoding of the service's records, to FlexTime and FlexInt64, and
// to the error-message and encoding helpers. The first byte picks the target. Besides "no crash,
// no hang, no sanitizer report", it checks that what decodes also survives a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "giteego/client.h"
#include "giteego/decode.h"
#include "giteego/records.h"

namespace {

using namespace vantrel::giteego;

void Check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
void DecodeAs(std::string_view text) {
  T out{};
  (void)DecodeText(text, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 12) {
    case 0: {
      auto t = FlexTime::Decode(text);
      if (t.ok() && !t->IsZero() && t->time().ToCivil().year >= 0 &&
          t->time().ToCivil().year <= 9999) {
        // Encoding keeps whole seconds and the offset; decoding it gives the same second. (RFC
        // 3339 has four-digit years only; a count of milliseconds can reach far beyond.)
        auto again = FlexTime::Decode(t->Encode());
        Check(again.ok() && again->time().UnixSeconds() == t->time().UnixSeconds());
      }
      break;
    }
    case 1: {
      auto n = FlexInt64::Decode(text);
      if (n.ok()) {
        auto again = FlexInt64::Decode(std::to_string(n->value));
        Check(again.ok() && again->value == n->value);
      }
      break;
    }
    case 2:
      DecodeAs<PipelineBuildVO>(text);
      break;
    case 3:
      DecodeAs<std::optional<PipelineBuildVO>>(text);
      break;
    case 4:
      DecodeAs<PageVO<PipelineBuildSimpleVO>>(text);
      break;
    case 5:
      DecodeAs<PipelineBuildStatusVO>(text);
      break;
    case 6:
      DecodeAs<std::vector<PipelineFileBranchVO>>(text);
      break;
    case 7:
      DecodeAs<std::vector<PipelineYamlSummaryVO>>(text);
      break;
    case 8:
      DecodeAs<V5User>(text);
      DecodeAs<std::vector<V5Repo>>(text);
      break;
    case 9:
      DecodeAs<ResultVO>(text);
      break;
    case 10: {
      const std::string msg = ExtractMsg(text);
      Check(msg.size() <= 3 * text.size());  // at most every byte replaced by U+FFFD
      break;
    }
    default: {
      const std::string path = PathEscape(text);
      Check(path.find_first_of("/ ?#") == std::string::npos);
      const std::string query = QueryEscape(text);
      Check(query.find_first_of("& =?#") == std::string::npos);
      (void)PipelineURL(text, text, text, "branch", text);
      break;
    }
  }
  return 0;
}
