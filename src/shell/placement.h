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

// Whether a point a tray host reports can be where the icon is, on the monitor it lies on. Hosts
// that do not know the click's position send 0 for a coordinate (MATE sends (0, panel height));
// and where panels shrink the work area, the icon lies on one of them, outside the work area.
bool PointOnTaskbar(const Rect& monitor, const Rect& work_area, Point click);

// The screen edge the taskbar holding the icon occupies: the side of the monitor whose strip
// outside the work area holds the click; when the click lies in no such strip (no panel reserves
// space), the edge nearest the click. Among several, the nearest too; ties go to bottom, then
// top, then right, then left.
Edge TaskbarEdge(const Rect& monitor, const Rect& work_area, Point click);

// The top-left corner of a window of the given size attached to an icon whose centre is `icon`:
// centred on the icon, then pushed against the taskbar's edge of the work area, `offset` pixels
// inside it. An icon in an overflow area is not centred on. The window stays inside the work
// area, `offset` pixels from its edges (from its top and left ones when it is larger).
Point PlaceAttachedWindow(const Rect& work_area, Edge edge, Point icon, int width, int height,
                          int offset, bool in_overflow);

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_PLACEMENT_H_
