// What the tray tests share: a tray that records what it is given, and the colour a glyph is
// drawn in.
#ifndef VANTREL_TRAY_TESTING_TRAY_TEST_SUPPORT_H_
#define VANTREL_TRAY_TESTING_TRAY_TEST_SUPPORT_H_

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/image.h"
#include "shell/shell.h"

namespace vantrel::testing {

// The colour of the glyph in an icon as "RRGGBB", read at a pixel the glyph covers fully (row 3,
// column 8, on the top bar); "" for an image that is not an 18 × 18 glyph.
inline std::string GlyphColor(const RgbaImage& image) {
  constexpr int kX = 8, kY = 3;
  if (image.width != 18 || image.height != 18 || image.pixels.size() != 18 * 18 * 4) return "";
  const std::uint8_t* p = &image.pixels[(kY * 18 + kX) * 4];
  if (p[3] != 255) return "";
  char hex[7];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X", p[0], p[1], p[2]);
  return hex;
}

// A tray that keeps a log of what happens to it: "icon RRGGBB", "tooltip …", "menu", plus any
// line the test adds. before_icon runs (outside the lock) at the start of every SetIcon.
class LoggingTray : public shell::Tray {
 public:
  void SetIcon(const RgbaImage& image) override {
    if (before_icon) before_icon(GlyphColor(image));
    Log("icon " + GlyphColor(image));
  }
  void SetTooltip(const std::string& text) override { Log("tooltip " + text); }
  void SetMenu(shell::Menu menu) override {
    std::lock_guard<std::mutex> lock(mu_);
    menu_ = std::move(menu);
    log_.push_back("menu");
  }
  void AttachWindow(shell::Window*, int) override {}
  void ShowAttached() override { Log("show attached"); }
  void OnRightClick(std::function<void()>) override {}
  void OnNoHost(std::function<void()>) override {}

  void Log(std::string line) {
    std::lock_guard<std::mutex> lock(mu_);
    log_.push_back(std::move(line));
  }
  std::vector<std::string> log() const {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
  }
  // The colours of the icons set, in order.
  std::vector<std::string> icons() const {
    std::vector<std::string> icons;
    for (const std::string& line : log()) {
      if (line.rfind("icon ", 0) == 0) icons.push_back(line.substr(5));
    }
    return icons;
  }
  shell::Menu menu() const {
    std::lock_guard<std::mutex> lock(mu_);
    return menu_;
  }

  std::function<void(const std::string& color)> before_icon;  // set before use

 private:
  mutable std::mutex mu_;
  std::vector<std::string> log_;  // REQUIRES: mu_ held
  shell::Menu menu_;              // REQUIRES: mu_ held
};

}  // namespace vantrel::testing

#endif  // VANTREL_TRAY_TESTING_TRAY_TEST_SUPPORT_H_
