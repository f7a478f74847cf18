#include "shell/placement.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

constexpr Rect kMonitor{0, 0, 1280, 800};

TEST(TaskbarEdgeTest, FollowsTheShrunkSideOfTheWorkArea) {
  struct Case {
    Rect work_area;
    Point click;
    Edge want;
  };
  const Case cases[] = {
      {{0, 0, 1280, 760}, {10, 10}, Edge::kBottom},  // the click point does not matter
      {{0, 40, 1280, 760}, {640, 790}, Edge::kTop},
      {{0, 0, 1220, 800}, {10, 400}, Edge::kRight},
      {{60, 0, 1220, 800}, {1270, 400}, Edge::kLeft},
      // No panel reserves space: the edge nearest the click.
      {{0, 0, 1280, 800}, {640, 795}, Edge::kBottom},
      {{0, 0, 1280, 800}, {640, 3}, Edge::kTop},
      {{0, 0, 1280, 800}, {1277, 400}, Edge::kRight},
      {{0, 0, 1280, 800}, {2, 400}, Edge::kLeft},
      {{0, 0, 1280, 800}, {1280, 800}, Edge::kBottom},  // corner: bottom wins the tie
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TaskbarEdge(kMonitor, c.work_area, c.click), c.want)
        << "work area " << c.work_area.x << "," << c.work_area.y << " click " << c.click.x << ","
        << c.click.y;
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
      {"bottom overflow", {0, 0, 1280, 760}, Edge::kBottom, {640, 780}, true, {872, 192}},
      {"top centred", {0, 40, 1280, 760}, Edge::kTop, {640, 20}, false, {440, 48}},
      {"top near the right end", {0, 40, 1280, 760}, Edge::kTop, {1270, 20}, false, {872, 48}},
      {"right centred", {0, 0, 1220, 800}, Edge::kRight, {1250, 400}, false, {812, 120}},
      {"right near the bottom", {0, 0, 1220, 800}, Edge::kRight, {1250, 780}, false, {812, 232}},
      {"right overflow", {0, 0, 1220, 800}, Edge::kRight, {1250, 400}, true, {812, 232}},
      {"left centred", {60, 0, 1220, 800}, Edge::kLeft, {30, 400}, false, {68, 120}},
      {"left near the bottom", {60, 0, 1220, 800}, Edge::kLeft, {30, 790}, false, {68, 232}},
  };
  for (const Case& c : cases) {
    const Point got = PlaceAttachedWindow(c.work_area, c.edge, c.icon, 400, 560, 8, c.overflow);
    EXPECT_EQ(got, c.want) << c.name << ": got " << got.x << "," << got.y;
  }
}

}  // namespace
}  // namespace vantrel::shell
