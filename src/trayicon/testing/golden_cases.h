// The reference images kept in testdata/: one per icon state, two for the running shades.
#ifndef VANTREL_TRAYICON_TESTING_GOLDEN_CASES_H_
#define VANTREL_TRAYICON_TESTING_GOLDEN_CASES_H_

#include <array>

namespace vantrel::trayicon {

struct GoldenCase {
  const char* state;
  int frame;
  const char* file;
};

inline constexpr std::array<GoldenCase, 7> kGoldenCases = {{
    {"success", 0, "success.png"},
    {"failed", 0, "failed.png"},
    {"running", 0, "running-0.png"},
    {"running", 1, "running-1.png"},
    {"error", 0, "error.png"},
    {"idle", 0, "idle.png"},
    {"unknown", 0, "unknown.png"},
}};

}  // namespace vantrel::trayicon

#endif  // VANTREL_TRAYICON_TESTING_GOLDEN_CASES_H_
