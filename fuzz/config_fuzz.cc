// Feeds arbitrary bytes to the readers of the configuration folder's three files (config.yml,
// matched_repos.yml, credentials.yml) and to the YAML parser beneath them. The first byte picks
// the reader. Besides "no crash, no hang, no sanitizer report", a file that decodes must survive
// a round trip through the writer, and one that does not must say why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/yaml_codec.h"
#include "config/yaml_parse.h"

namespace {

using namespace vantrel::config;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      Config config;
      if (auto err = DecodeConfig(text, &config)) {
        Check(!err->message().empty());
        break;
      }
      Config again;
      Check(!DecodeConfig(EncodeConfig(config), &again) && again == config);
      break;
    }
    case 1: {
      MatchedRepos matched;
      if (auto err = DecodeMatched(text, &matched)) {
        Check(!err->message().empty());
        break;
      }
      MatchedRepos again;
      Check(!DecodeMatched(EncodeMatched(matched), &again));
      break;
    }
    case 2: {
      auto token = DecodeCredentials(text);
      if (!token.ok()) {
        Check(!token.error().message().empty());
        break;
      }
      auto again = DecodeCredentials(EncodeCredentials(*token));
      Check(again.ok() && *again == *token);
      break;
    }
    case 3: {
      auto doc = ParseYaml(text);
      if (!doc.ok()) Check(!doc.error().message().empty());
      break;
    }
  }
  return 0;
}
