// Which addresses the token may be sent to: the Gitee V5 base and the pipeline origin receive
// "Authorization: Bearer <token>" with every request, so each must be an https address, or an
// http address on this machine (a local deployment, the simulator).
#ifndef VANTREL_CONFIG_API_HOST_H_
#define VANTREL_CONFIG_API_HOST_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"

namespace vantrel::config {

// No error when url is empty (the built-in address), an absolute https URL with a host, or an
// http URL whose host is loopback (127.0.0.0/8, [::1] or localhost); the scheme and localhost
// are compared without regard to case, a port and a path may follow. Anything else is an error
// saying what is accepted; a URL with a user name or password is refused without repeating it.
Err CheckAPIHost(std::string_view url);

// Puts back the built-in address for each of the two API addresses of config that CheckAPIHost
// refuses, and returns one line per address put back, naming its key in config.yml and why.
std::vector<std::string> ResetRefusedAPIHosts(Config& config);

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_API_HOST_H_
