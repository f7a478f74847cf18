/*
 * Works out, by integer arithmetic on screen coordinates, whether a click can be the tray icon,
 * which edge its taskbar is on, and where a window beside it goes. The functions keep no state:
 * the edge TaskbarEdge gives is what PlaceAttachedWindow takes to choose the side it pushes
 * against.
 */
#include "shell/placement.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace vantrel::shell {

namespace {

// The right and bottom limits are exclusive, so adjoining monitors never both hold a point.
bool Contains(const Rect& rect, Point point) {
  return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y &&
         point.y < rect.y + rect.height;
}

}  // namespace

bool PointOnTaskbar(const Rect& monitor, const Rect& work_area, Point click) {
  if (click.x == 0 || click.y == 0) return false;
  if (!Contains(monitor, click)) return false;
  // A work area as large as the monitor: no panel reserves space, any point may be on one.
  if (work_area == monitor) return true;
  return !Contains(work_area, click);
}

Edge TaskbarEdge(const Rect& monitor, const Rect& work_area, Point click) {
  struct Side {
    Edge edge;
    bool strip_holds_click;  // the click lies beyond this edge of the work area
    int distance;            // from the click to the monitor's edge
  };
  const int work_right = work_area.x + work_area.width;
  const int work_bottom = work_area.y + work_area.height;
  const Side sides[] = {
      // In the order that wins ties.
      {Edge::kBottom, click.y >= work_bottom, std::abs(monitor.y + monitor.height - click.y)},
      {Edge::kTop, click.y < work_area.y, std::abs(click.y - monitor.y)},
      {Edge::kRight, click.x >= work_right, std::abs(monitor.x + monitor.width - click.x)},
      {Edge::kLeft, click.x < work_area.x, std::abs(click.x - monitor.x)},
  };
  // When a strip holds the click, only such sides compete; otherwise all four do, so nearest is
  // always set.
  const bool in_a_strip = std::any_of(std::begin(sides), std::end(sides),
                                      [](const Side& s) { return s.strip_holds_click; });
  const Side* nearest = nullptr;
  for (const Side& side : sides) {
    if (in_a_strip && !side.strip_holds_click) continue;
    // Strictly less keeps the earlier side on a tie. With work area {60, 0, 1220, 760} on a 1280 ×
    // 800 monitor, click {50, 770} is 30 from the bottom and 50 from the left: bottom wins.
    if (nearest == nullptr || side.distance < nearest->distance) nearest = &side;
  }
  return nearest->edge;
}

Point PlaceAttachedWindow(const Rect& work_area, Edge edge, Point icon, int width, int height,
                          int offset, bool in_overflow) {
  const int centred_x = icon.x - width / 2;
  const int centred_y = icon.y - height / 2;
  const int first_x = work_area.x + offset;
  const int first_y = work_area.y + offset;
  const int last_x = work_area.x + work_area.width - width - offset;
  const int last_y = work_area.y + work_area.height - height - offset;
  // An overflow icon sends the window to the far end of the edge.
  const int along_x = in_overflow ? last_x : std::min(centred_x, last_x);
  const int along_y = in_overflow ? last_y : std::min(centred_y, last_y);
  Point place;
  switch (edge) {
    case Edge::kBottom:
      place = {along_x, last_y};
      break;
    case Edge::kTop:
      place = {along_x, first_y};
      break;
    case Edge::kRight:
      place = {last_x, along_y};
      break;
    case Edge::kLeft:
      place = {first_x, along_y};
      break;
  }
  // Applied last so the top-left limit wins: a 400-wide window in a 300-wide area at x 0 with
  // offset 8 has last_x -108, and lands at 8.
  return {std::max(place.x, first_x), std::max(place.y, first_y)};
}

}  // namespace vantrel::shell
