// The text of a status line: its code and reason, or the standard reason of the code.
#include <array>
#include <string>
#include <string_view>

#include "giteego/http.h"

namespace vantrel::giteego {
namespace {

struct StandardReason {
  int code;
  std::string_view reason;
};

// StatusText scans this table from the front. Each code occurs once, so the order of rows does not
// affect the result. The count is spelled out in the type: a new row without a higher count fails
// to compile, while too high a count leaves rows of code 0 with an empty reason at the end.
constexpr std::array<StandardReason, 60> kStandardReasons = {{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {511, "Network Authentication Required"},
}};

}  // namespace

// Cuts the line at its first space to drop the protocol, then at the next one to part code from
// reason. "HTTP/2 503 \r\n" loses its line end, leaves "503 " as the rest, gives the code "503"
// and an empty reason, and so ends up as "503 Service Unavailable" from the table.
std::string StatusText(std::string_view status_line) {
  std::string_view line = status_line;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const auto space = line.find(' ');
  // Without a space there is no code to find, so the text comes back as it is, less its line end;
  // empty input gives an empty string.
  if (space == std::string_view::npos) return std::string(line);
  std::string_view rest = line.substr(space + 1);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  // When no space follows the code, code_end is npos and the substr below takes all that is left
  // as the code.
  const auto code_end = rest.find(' ');
  const std::string_view code = rest.substr(0, code_end);
  std::string_view reason =
      code_end == std::string_view::npos ? std::string_view() : rest.substr(code_end + 1);
  while (reason.ends_with(' ')) reason.remove_suffix(1);
  // A reason the server sent wins over the table, so "503 Down For Maintenance" keeps its own
  // words.
  if (!reason.empty()) return std::string(code) + " " + std::string(reason);
  for (const StandardReason& standard : kStandardReasons) {
    // Compared as text, so the code is never parsed: one that is not a number simply matches no
    // row and is returned alone below, as "599" is.
    if (std::to_string(standard.code) == code) {
      return std::string(code) + " " + std::string(standard.reason);
    }
  }
  return std::string(code);
}

}  // namespace vantrel::giteego
