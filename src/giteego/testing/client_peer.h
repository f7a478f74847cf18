// Test access to the transport of a Client, below its operations: the one way in besides its
// public operations.
#ifndef VANTREL_GITEEGO_TESTING_CLIENT_PEER_H_
#define VANTREL_GITEEGO_TESTING_CLIENT_PEER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "giteego/client.h"

namespace vantrel::giteego {

// Holds no state: each function takes the Client as its first argument and forwards the rest
// unchanged, so tests run the client's own code and see its own errors.
struct ClientPeer {
  static Err DoRequest(const Client& c, const Context& ctx, std::string_view method,
                       const std::string& url, const Query* query, bool envelope,
                       const nlohmann::json* body, const PayloadDecoder& out) {
    return c.DoRequest(ctx, method, url, query, envelope, body, out);
  }
  // The default for extra is a temporary Query that lives until the end of the calling expression,
  // long enough for this synchronous call.
  static Result<std::vector<V5Repo>> ListReposPage(const Client& c, const Context& ctx,
                                                   std::string_view path, std::int64_t page,
                                                   const Query& extra = {}) {
    return c.ListReposPage(ctx, path, page, extra);
  }
  // Hands on the accessor's reference without a copy, so the result must not be used after the
  // client is gone.
  static const std::string& go_api_host(const Client& c) { return c.go_api_host(); }
  static const std::string& v5_base(const Client& c) { return c.v5_base(); }
};

}  // namespace vantrel::giteego

#endif  // VANTREL_GITEEGO_TESTING_CLIENT_PEER_H_
