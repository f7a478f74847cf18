// Which links the shell hands to the desktop's browser.
#ifndef VANTREL_SHELL_URL_H_
#define VANTREL_SHELL_URL_H_

#include <string>

#include "base/error.h"

namespace vantrel::shell {

// No error when the URL is an absolute http or https URL with a host (scheme compared without
// regard to case); otherwise the error "只能打开 http 或 https 链接: " followed by the URL.
Err CheckOpenableURL(const std::string& url);

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_URL_H_
