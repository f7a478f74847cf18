// The YAML forms of the files of the configuration folder.
//
// Writing follows the layout of yaml_writer.h; keys come in field order and keys that are empty
// (empty text, zero, false, the zero time, an empty list, an absent build) are left out where the
// record allows it. Points in time are RFC 3339 stamps in the local time zone.
//
// Reading parses into a record that already holds its defaults: missing keys keep them, unknown
// keys are ignored, null keeps a value (and empties a list), a value of the wrong type is an error.
// Errors are the parser's text ("yaml: line 3: …"); nothing is thrown.
#ifndef VANTREL_CONFIG_YAML_CODEC_H_
#define VANTREL_CONFIG_YAML_CODEC_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "config/config.h"
#include "config/yaml_parse.h"

namespace vantrel::config {

std::string EncodeConfig(const Config& config);
Err DecodeConfig(std::string_view text, Config* config);

std::string EncodeMatched(const MatchedRepos& matched);
Err DecodeMatched(std::string_view text, MatchedRepos* matched);
// The same, reading the text from input a piece at a time (matched_repos.yml is large: it is not
// loaded whole). When the input fails the error reads "yaml: input error"; the input tells why.
Err DecodeMatched(YamlInput* input, MatchedRepos* matched);

// credentials.yml: the single key token, left out when empty (the file then reads "{}").
std::string EncodeCredentials(std::string_view token);
// The value of token as written (empty when missing).
Result<std::string> DecodeCredentials(std::string_view text);

// tray_state.yml: icon_state, tooltip, menu_lines and sources, each written even when empty.
std::string EncodeTrayState(const TrayState& state);
Err DecodeTrayState(std::string_view text, TrayState* state);

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_YAML_CODEC_H_
