// Reads the matched cache of a configuration folder as the program does and prints what it holds:
//
//   matched-cache-check DIR
//   → "items N running R error E nobuilds B repos M errors X" (exit 0), or the error (exit 1)
//
// The fault run checks every write of the cache with it; "error" counts the items whose last query
// failed.
#include <cstdio>
#include <map>
#include <string>

#include "config/store.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: matched-cache-check DIR\n");
    return 2;
  }
  // The matched cache holds no token: no sealer is needed to read it.
  const vantrel::config::Store store(argv[1], nullptr);
  const auto matched = store.LoadMatched();
  if (!matched.ok()) {
    std::fprintf(stderr, "%s\n", matched.error().message().c_str());
    return 1;
  }
  std::map<std::string, int> states;
  for (const auto& item : matched->items) ++states[item.state];
  std::printf("items %zu running %d error %d nobuilds %d repos %zu errors %zu\n",
              matched->items.size(), states["running"], states["error"], states["nobuilds"],
              matched->repos.size(), matched->errors.size());
  return 0;
}
