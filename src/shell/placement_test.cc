#include "shell/placement.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

constexpr Rect kMonitor{0, 0, 1280, 800};
// MATE's stock layout: the tray in a 24-pixel panel at the top, the window list in one at the
// bottom.
constexpr Rect kMateWorkArea{0, 24, 1280, 752};

TEST(PointOnTaskbarTest, OnlyPointsThatCanBeTheIcon) {
  struct Case {
    const char* name;
    Rect monitor;
    Rect work_area;
    Point click;
    bool want;
  };
  const Case cases[] = {
      {"MATE's Activate(0, 25)", kMonitor, kMateWorkArea, {0, 25}, false},
      {"no position at all", kMonitor, kMateWorkArea, {0, 0}, false},
      {"x only", kMonitor, kMateWorkArea, {1200, 0}, false},
      {"on the top panel", kMonitor, kMateWorkArea, {1200, 12}, true},
      {"on the bottom panel", kMonitor, kMateWorkArea, {300, 790}, true},
      {"inside the work area", kMonitor, kMateWorkArea, {640, 400}, false},
      {"off the monitor", kMonitor, kMateWorkArea, {1300, 12}, false},
      {"above the monitor", kMonitor, kMateWorkArea, {640, -5}, false},
      {"no panel reserves space", kMonitor, kMonitor, {640, 795}, true},
      {"no panel reserves space, mid screen", kMonitor, kMonitor, {640, 400}, true},
      {"second monitor, its left panel",
       {1280, 0, 1920, 1080},
       {1328, 0, 1872, 1080},
       {1300, 500},
       true},
      {"second monitor, inside its work area",
       {1280, 0, 1920, 1080},
       {1328, 0, 1872, 1080},
       {1400, 500},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointOnTaskbar(c.monitor, c.work_area, c.click), c.want) << c.name;
  }
}

TEST(TaskbarEdgeTest, TheEdgeOfThePanelHoldingTheClick) {
  struct Case {
    const char* name;
    Rect work_area;
    Point click;
    Edge want;
  };
  const Case cases[] = {
      {"bottom panel", {0, 0, 1280, 760}, {640, 780}, Edge::kBottom},
      {"top panel", {0, 40, 1280, 760}, {640, 20}, Edge::kTop},
      {"right panel", {0, 0, 1220, 800}, {1250, 400}, Edge::kRight},
      {"left panel", {60, 0, 1220, 800}, {30, 400}, Edge::kLeft},
      // Two panels: the one the icon is on, not the first with a gap.
      {"MATE, tray at the top", kMateWorkArea, {1200, 12}, Edge::kTop},
      {"MATE, click on the bottom panel", kMateWorkArea, {1200, 790}, Edge::kBottom},
      {"left and bottom panels, click on the left", {60, 0, 1220, 760}, {30, 300}, Edge::kLeft},
      {"left and bottom panels, in their corner", {60, 0, 1220, 760}, {50, 770}, Edge::kBottom},
      {"left and bottom panels, corner nearer the left", {60, 0, 1220, 760}, {5, 765}, Edge::kLeft},
      // A click inside the work area (a panel that reserves no space): the nearest edge.
      {"bottom panel reserves space, click near the top", {0, 0, 1280, 760}, {640, 3}, Edge::kTop},
      {"no panel, near the bottom", kMonitor, {640, 795}, Edge::kBottom},
      {"no panel, near the top", kMonitor, {640, 3}, Edge::kTop},
      {"no panel, near the right", kMonitor, {1277, 400}, Edge::kRight},
      {"no panel, near the left", kMonitor, {2, 400}, Edge::kLeft},
      {"no panel, corner: bottom wins the tie", kMonitor, {1280, 800}, Edge::kBottom},
      {"no panel, top-left corner: top wins the tie", kMonitor, {0, 0}, Edge::kTop},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TaskbarEdge(kMonitor, c.work_area, c.click), c.want) << c.name;
  }
}

TEST(PlaceAttachedWindowTest, PanelNextToTheIconOnEveryEdge) {
  struct Case {
    const char* name;
    Rect work_area;
    Edge edge;
    Point icon;
    bool overflow;
    Point want;
  };
  // The panel is 400 × 560 with an offset of 8.
  const Case cases[] = {
      {"bottom centred", {0, 0, 1280, 760}, Edge::kBottom, {640, 780}, false, {440, 192}},
      {"bottom near the right end",
       {0, 0, 1280, 760},
       Edge::kBottom,
       {1250, 780},
       false,
       {872, 192}},
      {"bottom near the left end", {0, 0, 1280, 760}, Edge::kBottom, {30, 780}, false, {8, 192}},
      {"bottom overflow", {0, 0, 1280, 760}, Edge::kBottom, {640, 780}, true, {872, 192}},
      {"top centred", {0, 40, 1280, 760}, Edge::kTop, {640, 20}, false, {440, 48}},
      {"top near the right end", {0, 40, 1280, 760}, Edge::kTop, {1270, 20}, false, {872, 48}},
      {"top near the left end", {0, 40, 1280, 760}, Edge::kTop, {10, 20}, false, {8, 48}},
      {"right centred", {0, 0, 1220, 800}, Edge::kRight, {1250, 400}, false, {812, 120}},
      {"right near the bottom", {0, 0, 1220, 800}, Edge::kRight, {1250, 780}, false, {812, 232}},
      {"right near the top", {0, 0, 1220, 800}, Edge::kRight, {1250, 20}, false, {812, 8}},
      {"right overflow", {0, 0, 1220, 800}, Edge::kRight, {1250, 400}, true, {812, 232}},
      {"left centred", {60, 0, 1220, 800}, Edge::kLeft, {30, 400}, false, {68, 120}},
      {"left near the bottom", {60, 0, 1220, 800}, Edge::kLeft, {30, 790}, false, {68, 232}},
      {"left near the top", {60, 0, 1220, 800}, Edge::kLeft, {30, 10}, false, {68, 8}},
      // MATE: the pointer on the icon at the right of the top panel, and at its left end.
      {"MATE, tray at the right", kMateWorkArea, Edge::kTop, {1200, 12}, false, {872, 32}},
      {"MATE, icon at the left end", kMateWorkArea, Edge::kTop, {40, 12}, false, {8, 32}},
      // What MATE's (0, 25) did when taken as the icon: x −200 and against the bottom panel.
      {"MATE's (0, 25) kept inside", kMateWorkArea, Edge::kBottom, {0, 25}, false, {8, 208}},
      // A monitor right of the first: its own origin counts.
      {"second monitor, bottom left",
       {1280, 0, 1920, 1040},
       Edge::kBottom,
       {1290, 1060},
       false,
       {1288, 472}},
      {"second monitor, left panel near the top",
       {1328, 0, 1872, 1080},
       Edge::kLeft,
       {1300, 30},
       false,
       {1336, 8}},
      // A work area smaller than the window: its top-left corner stays on screen.
      {"work area too small", {0, 24, 300, 400}, Edge::kBottom, {150, 430}, false, {8, 32}},
  };
  for (const Case& c : cases) {
    const Point got = PlaceAttachedWindow(c.work_area, c.edge, c.icon, 400, 560, 8, c.overflow);
    EXPECT_EQ(got, c.want) << c.name << ": got " << got.x << "," << got.y;
  }
}

}  // namespace
}  // namespace vantrel::shell
