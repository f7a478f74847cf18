/*
 * Accepts a link only when it has an http or https scheme, the start of a host, and no spaces or
 * control characters.
 */
#include "shell/url.h"

#include <cctype>
#include <string_view>

namespace vantrel::shell {

namespace {

// Only text is lowered, so prefix must already be in lower case.
bool HasPrefixFold(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Err CheckOpenableURL(const std::string& url) {
  std::string_view rest;
  if (HasPrefixFold(url, "http://")) {
    rest = std::string_view(url).substr(7);
  } else if (HasPrefixFold(url, "https://")) {
    rest = std::string_view(url).substr(8);
  }
  // rest is still empty when neither scheme matched, so this test refuses other schemes too.
  const bool has_host =
      !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
  bool clean = true;
  for (const char c : url) {
    // Without the cast, UTF-8 bytes would be negative where char is signed and count as control
    // characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) clean = false;
  }
  if (!has_host || !clean) return Error("只能打开 http 或 https 链接: " + url);
  return std::nullopt;
}

}  // namespace vantrel::shell
