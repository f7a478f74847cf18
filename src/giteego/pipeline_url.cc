// The link to a repository's pipelines page on the service's web site.
#include <curl/curl.h>

#include <memory>

#include "giteego/client.h"

namespace vantrel::giteego {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

CurlString Part(CURLU* url, CURLUPart what) {
  char* value = nullptr;
  if (curl_url_get(url, what, &value, 0) != CURLUE_OK) return nullptr;
  return CurlString(value);
}

// "scheme://host[:port]" of base, or nothing when base has no host.
std::optional<std::string> OriginOf(std::string_view base) {
  if (base.empty()) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (url == nullptr) return std::nullopt;
  const std::string text(base);
  // Any scheme is kept as given; a text without one has no host.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  CurlString scheme = Part(url.get(), CURLUPART_SCHEME);
  CurlString host = Part(url.get(), CURLUPART_HOST);
  if (scheme == nullptr || host == nullptr || *host.get() == '\0') return std::nullopt;
  std::string origin = std::string(scheme.get()) + "://" + host.get();
  if (CurlString port = Part(url.get(), CURLUPART_PORT)) origin += ":" + std::string(port.get());
  return origin;
}

}  // namespace

std::string PipelineURL(std::string_view base_url, std::string_view owner, std::string_view repo,
                        std::string_view code_type, std::string_view code_ref) {
  const std::string origin = OriginOf(base_url).value_or(std::string(DefaultWebOrigin()));
  const Query query = {{"codeType", {std::string(code_type)}},
                       {"codeRef", {std::string(code_ref)}}};
  return origin + "/" + PathEscape(owner) + "/" + PathEscape(repo) + "/gitee_go/pipelines?" +
         EncodeQuery(query);
}

}  // namespace vantrel::giteego
