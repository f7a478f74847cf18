#include "config/api_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/text.h"

namespace vantrel::config {

namespace {

constexpr char kAccepted[] =
    " 不可用：只接受 https:// 地址，或本机（127.0.0.0/8、::1、localhost）的 http:// 地址";

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A port of 1 to 5 digits not above 65535; empty when the authority has no port.
bool IsPort(std::string_view port) {
  return IsDigits(port) && port.size() <= 5 && std::stoul(std::string(port)) <= 65535;
}

// A host name or IPv4 address as it may stand in a URL: letters, digits, '-', '.' and '_'.
bool IsHostName(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

struct Authority {
  std::string host;  // without brackets for an IPv6 address
  bool ipv6 = false;
};

// Splits "host[:port]" or "[v6][:port]"; nullopt when it is neither.
std::optional<Authority> ParseAuthority(std::string_view authority) {
  Authority out;
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(authority.substr(1, close - 1));
    out.ipv6 = true;
    in6_addr addr{};
    if (inet_pton(AF_INET6, out.host.c_str(), &addr) != 1) return std::nullopt;
    rest = authority.substr(close + 1);
  } else {
    const std::size_t colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (!IsHostName(out.host)) return std::nullopt;
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  if (!rest.empty() && (rest.front() != ':' || !IsPort(rest.substr(1)))) return std::nullopt;
  return out;
}

bool IsLoopback(const Authority& authority) {
  if (authority.ipv6) {
    in6_addr addr{};
    return inet_pton(AF_INET6, authority.host.c_str(), &addr) == 1 &&
           std::memcmp(&addr, &in6addr_loopback, sizeof addr) == 0;
  }
  if (EqualFold(authority.host, "localhost")) return true;
  in_addr addr{};
  // inet_pton reads only the four-part decimal form, so "127.1" or "0x7f.0.0.1" are no loopback.
  return inet_pton(AF_INET, authority.host.c_str(), &addr) == 1 &&
         (ntohl(addr.s_addr) >> 24) == 127;
}

}  // namespace

Err CheckAPIHost(std::string_view url) {
  if (url.empty()) return std::nullopt;
  const Error refused(Quote(url) + kAccepted);
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return refused;
  }
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return refused;
  const std::string_view scheme = url.substr(0, sep);
  const bool https = EqualFold(scheme, "https");
  if (!https && !EqualFold(scheme, "http")) return refused;
  const std::string_view rest = url.substr(sep + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) {
    return Error("API 地址不能含用户名或密码");
  }
  const std::optional<Authority> parsed = ParseAuthority(authority);
  if (!parsed) return refused;
  if (!https && !IsLoopback(*parsed)) return refused;
  return std::nullopt;
}

std::vector<std::string> ResetRefusedAPIHosts(Config& config) {
  std::vector<std::string> reasons;
  for (auto [key, value] :
       {std::pair{"go_api_host", &config.go_api_host}, std::pair{"v5_base", &config.v5_base}}) {
    if (Err e = CheckAPIHost(*value)) {
      reasons.push_back(std::string("config.yml 的 ") + key + " 已改用默认地址: " + e->message());
      value->clear();
    }
  }
  return reasons;
}

}  // namespace vantrel::config
