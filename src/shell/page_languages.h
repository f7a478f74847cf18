// The languages the pages format dates, times and numbers in: the user's, from the locale names
// GLib reads from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
#ifndef VANTREL_SHELL_PAGE_LANGUAGES_H_
#define VANTREL_SHELL_PAGE_LANGUAGES_H_

#include <string>
#include <vector>

namespace vantrel::shell {

// Language tags for the web engine from locale names such as "zh_CN.UTF-8": the codeset and the
// modifier are dropped, "_" becomes "-", repeats are left out, and "C" and "POSIX" (no language)
// give nothing. Empty when no name names a language: the engine keeps its default.
std::vector<std::string> PageLanguages(const std::vector<std::string>& locale_names);

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_PAGE_LANGUAGES_H_
