// Strict decoding of the service's JSON into the records of records.h.
//
// Keys are matched exactly and unknown keys are ignored; an absent key or null leaves a field
// empty; a value of the wrong type (text for a number, a fraction or an integer beyond 64 bits
// for an integer field, …) is an error, as are the errors of FlexTime and FlexInt64. A JSON null
// given as the whole value leaves the destination unchanged.
#ifndef VANTREL_GITEEGO_DECODE_H_
#define VANTREL_GITEEGO_DECODE_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "giteego/records.h"

namespace vantrel::giteego {

// Parses a JSON text. Bytes that are not valid UTF-8 become U+FFFD (inside strings, as the
// service's other clients read them); nesting deeper than kMaxJSONDepth is refused.
inline constexpr int kMaxJSONDepth = 1000;
Result<nlohmann::json> ParseJSON(std::string_view text);

Err DecodeJSON(const nlohmann::json& value, V5User* out);
Err DecodeJSON(const nlohmann::json& value, std::vector<V5Repo>* out);
Err DecodeJSON(const nlohmann::json& value, std::vector<PipelineFileBranchVO>* out);
Err DecodeJSON(const nlohmann::json& value, std::vector<PipelineYamlSummaryVO>* out);
Err DecodeJSON(const nlohmann::json& value, PipelineBuildVO* out);
Err DecodeJSON(const nlohmann::json& value, std::optional<PipelineBuildVO>* out);
Err DecodeJSON(const nlohmann::json& value, PageVO<PipelineBuildSimpleVO>* out);
Err DecodeJSON(const nlohmann::json& value, PipelineBuildStatusVO* out);
Err DecodeJSON(const nlohmann::json& value, std::optional<PipelineBuildStatusVO>* out);

// The result envelope of the pipeline interface.
struct ResultVO {
  std::int64_t code = 0;
  std::string msg;
  nlohmann::json data;  // null when absent
};
Err DecodeJSON(const nlohmann::json& value, ResultVO* out);

// ParseJSON followed by DecodeJSON.
template <class T>
Err DecodeText(std::string_view text, T* out) {
  Result<nlohmann::json> parsed = ParseJSON(text);
  if (!parsed.ok()) return parsed.error();
  return DecodeJSON(*parsed, out);
}

}  // namespace vantrel::giteego

#endif  // VANTREL_GITEEGO_DECODE_H_
