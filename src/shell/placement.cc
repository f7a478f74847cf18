#include "shell/placement.h"

#include <algorithm>
#include <cstdlib>

namespace vantrel::shell {

Edge TaskbarEdge(const Rect& monitor, const Rect& work_area, Point click) {
  const int bottom_gap = (monitor.y + monitor.height) - (work_area.y + work_area.height);
  const int top_gap = work_area.y - monitor.y;
  const int right_gap = (monitor.x + monitor.width) - (work_area.x + work_area.width);
  const int left_gap = work_area.x - monitor.x;
  if (bottom_gap > 0) return Edge::kBottom;
  if (top_gap > 0) return Edge::kTop;
  if (right_gap > 0) return Edge::kRight;
  if (left_gap > 0) return Edge::kLeft;

  const int to_bottom = std::abs(monitor.y + monitor.height - click.y);
  const int to_top = std::abs(click.y - monitor.y);
  const int to_right = std::abs(monitor.x + monitor.width - click.x);
  const int to_left = std::abs(click.x - monitor.x);
  const int nearest = std::min({to_bottom, to_top, to_right, to_left});
  if (to_bottom == nearest) return Edge::kBottom;
  if (to_top == nearest) return Edge::kTop;
  if (to_right == nearest) return Edge::kRight;
  return Edge::kLeft;
}

Point PlaceAttachedWindow(const Rect& work_area, Edge edge, Point icon, int width, int height,
                          int offset, bool in_overflow) {
  const int centred_x = icon.x - width / 2;
  const int centred_y = icon.y - height / 2;
  const int last_x = work_area.x + work_area.width - width - offset;
  const int last_y = work_area.y + work_area.height - height - offset;
  switch (edge) {
    case Edge::kBottom:
      return {in_overflow ? last_x : std::min(centred_x, last_x), last_y};
    case Edge::kTop:
      return {in_overflow ? last_x : std::min(centred_x, last_x), work_area.y + offset};
    case Edge::kRight:
      return {last_x, in_overflow ? last_y : std::min(centred_y, last_y)};
    case Edge::kLeft:
      return {work_area.x + offset, in_overflow ? last_y : std::min(centred_y, last_y)};
  }
  return {centred_x, centred_y};
}

}  // namespace vantrel::shell
