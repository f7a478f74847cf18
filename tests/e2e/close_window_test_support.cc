/*
 * Looks for an exact title among the windows the window manager lists on the root window, and
 * sends the first match a close request. Each call uses a display connection of its own, so a
 * caller can repeat it until the window appears. True means that the request was sent, not that
 * the window has gone.
 */
#include "close_window_test_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vantrel::testing {

bool CloseWindowTitled(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  const Atom wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  bool closed = false;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), client_list, 0, 1024, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    // Xlib hands back 32-bit property items as longs, the width of a Window, so the bytes can be
    // read as an array of them.
    const auto* windows = reinterpret_cast<const ::Window*>(data);
    for (unsigned long i = 0; i < count && !closed; ++i) {
      unsigned char* name = nullptr;
      unsigned long length = 0;
      if (XGetWindowProperty(display, windows[i], wm_name, 0, 1024, False, utf8, &type, &format,
                             &length, &after, &name) != Success) {
        continue;
      }
      if (name != nullptr && std::string(reinterpret_cast<char*>(name), length) == title) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = windows[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the event goes to the client that created the window.
        XSendEvent(display, windows[i], False, NoEventMask, &event);
        XFlush(display);
        closed = true;
      }
      if (name != nullptr) XFree(name);
    }
    XFree(data);
  }
  XCloseDisplay(display);
  return closed;
}

}  // namespace vantrel::testing
