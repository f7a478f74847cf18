// Where a window attached to the tray icon goes when the tray shows it.
#ifndef VANTREL_SHELL_PLACEMENT_H_
#define VANTREL_SHELL_PLACEMENT_H_

namespace vantrel::shell {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  int x = 0;
  int y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

enum class Edge { kBottom, kTop, kLeft, kRight };

// The screen edge the taskbar occupies: the side on which the work area is smaller than the
// monitor; when the work area fills the monitor, the edge nearest the click (bottom wins ties,
// then top, then right, then left).
Edge TaskbarEdge(const Rect& monitor, const Rect& work_area, Point click);

// The top-left corner of a window of the given size attached to an icon whose centre is `icon`:
// centred on the icon, then pushed against the taskbar's edge of the work area, `offset` pixels
// inside it. An icon in an overflow area is not centred on.
Point PlaceAttachedWindow(const Rect& work_area, Edge edge, Point icon, int width, int height,
                          int offset, bool in_overflow);

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_PLACEMENT_H_
