// The windows' GTK objects are made when first needed: what is asked of a window before holds.
#include "shell/gtk/window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "shell/gtk/testing/display_test_support.h"
#include "shell/gtk/testing/web_testing.h"

namespace vantrel::shell::gtk {
namespace {

TEST(GtkWindowTest, WhatIsAskedBeforeTheWindowIsMadeHoldsWhenItShows) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Window* about = app.NewWindow(AboutOptions("/index.html"));
  // Before the loop runs no GTK window is made yet.
  panel->SetPosition(100, 120);
  panel->Hide();
  about->Focus();
  EXPECT_FALSE(panel->IsVisible());
  EXPECT_EQ(gtk_window_list_toplevels(), nullptr);

  harness.Run([&] {
    const auto position = [&] {
      std::pair<int, int> at;
      app.InvokeSync([&] {
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(NativeWindow(panel)));
        gdk_window_get_root_origin(gdk_window, &at.first, &at.second);
      });
      return at;
    };
    panel->Show();
    ASSERT_TRUE(panel->IsVisible());
    EXPECT_TRUE(WaitUntil([&] { return position() == std::make_pair(100, 120); }))
        << position().first << "," << position().second;
    EXPECT_FALSE(about->IsVisible());
  });
}

// Whether the window's page has loaded. REQUIRES: on the UI thread.
bool PageLoaded(Window* window) {
  const WebPage* page = dynamic_cast<GtkShellWindow&>(*window).page();
  return page != nullptr && page->loaded();
}

// What the window paints now, as cairo's native ARGB32 pixels (premultiplied), at a few points.
// REQUIRES: on the UI thread.
struct Painted {
  std::uint32_t corner = 0;  // the top left pixel
  std::uint32_t centre = 0;
};
Painted PaintNow(Window* window) {
  GtkWidget* widget = GTK_WIDGET(NativeWindow(window));
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto pixel = [&](int x, int y) {
    return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  };
  const Painted painted{pixel(0, 0), pixel(width / 2, height / 2)};
  cairo_surface_destroy(surface);
  return painted;
}

// The window's colour is on screen from the window's first frame, before the web side has drawn
// anything: the frame drawn in the same turn of the loop as the Show, which WebKit cannot have
// reached yet. Without a colour the window stays transparent (the page alone paints it).
TEST(GtkWindowTest, PaintsItsColourUntilThePageHasLoaded) {
  struct Case {
    std::optional<std::uint32_t> background;
    std::uint32_t before_load;
  };
  const Case cases[] = {{0x1e90ff, 0xff1e90ff}, {std::nullopt, 0x00000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background ? *c.background : 0);
    Harness harness;
    Application& app = harness.app();
    WindowOptions options = PanelOptions("/index.html");
    options.background = c.background;
    Window* panel = app.NewWindow(options);
    harness.Run([&] {
      Painted shown;
      app.InvokeSync([&] {
        panel->Show();
        ASSERT_FALSE(PageLoaded(panel));
        shown = PaintNow(panel);
      });
      EXPECT_EQ(shown.corner, c.before_load);
      EXPECT_EQ(shown.centre, c.before_load);

      // Once the page has loaded, the page paints the window: where its document draws nothing
      // (this one has no background) its view shows the window's colour, or is transparent
      // when the window has none.
      ASSERT_TRUE(WaitUntil([&] {
        bool loaded = false;
        app.InvokeSync([&] { loaded = PageLoaded(panel); });
        return loaded;
      }));
      Painted after;
      app.InvokeSync([&] { after = PaintNow(panel); });
      EXPECT_EQ(after.corner, c.before_load);
    });
  }
}

// The window and its web view are the window's colour before either has drawn: the X server
// fills the window with it as it maps it (until GTK's first frame, which on a later showing can
// come well after the map), and the view paints it where its document has not drawn yet, from
// the moment the view is made, before it is realised or its first load commits (WebKit's first
// frames of a view come before the document draws anything; a transparent view shows black on a
// screen without a compositor). A window without a colour keeps a transparent view.
TEST(GtkWindowTest, TheWindowAndItsWebViewShowItsColourBeforeTheyDraw) {
  struct Case {
    std::optional<std::uint32_t> background;
    std::uint32_t view_argb;
  };
  const Case cases[] = {{0x1c1e22, 0xff1c1e22}, {std::nullopt, 0x00000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background ? *c.background : 0);
    Harness harness;
    Application& app = harness.app();
    WindowOptions options = PanelOptions("/index.html");
    options.background = c.background;
    Window* panel = app.NewWindow(options);
    harness.Run([&] {
      std::optional<std::uint32_t> filled;  // the X window's own background, if a colour
      app.InvokeSync([&] {
        panel->Show();
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        cairo_pattern_t* pattern = gdk_window_get_background_pattern(
            gtk_widget_get_window(GTK_WIDGET(NativeWindow(panel))));
        G_GNUC_END_IGNORE_DEPRECATIONS
        double r = 0, g = 0, b = 0, a = 0;
        if (pattern != nullptr &&
            cairo_pattern_get_rgba(pattern, &r, &g, &b, &a) == CAIRO_STATUS_SUCCESS && a == 1) {
          filled = static_cast<std::uint32_t>(r * 255 + 0.5) << 16 |
                   static_cast<std::uint32_t>(g * 255 + 0.5) << 8 |
                   static_cast<std::uint32_t>(b * 255 + 0.5);
        }
      });
      if (c.background) {
        EXPECT_EQ(filled, c.background);
      }

      ASSERT_TRUE(WaitUntil([&] { return dynamic_cast<GtkShellWindow&>(*panel).has_page(); }));
      Result<std::uint32_t> view = Error("not read");
      app.InvokeSync(
          [&] { view = PageViewBackground(*dynamic_cast<GtkShellWindow&>(*panel).page()); });
      ASSERT_TRUE(view.ok()) << view.error().message();
      EXPECT_EQ(*view, c.view_argb) << std::hex << *view;
    });
  }
}

// Focus events of an earlier showing that reach the window after it is shown again (a quick hide
// and show under load) do not hide it: a late focus-in, then a late focus-out, both before the
// X server has mapped the window for this showing. A focus-out after a real focus-in still does.
TEST(GtkWindowTest, FocusEventsOfAnEarlierShowingDoNotHideTheWindowShownAgain) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  const auto send_focus = [&](bool in) {
    GtkWidget* widget = GTK_WIDGET(NativeWindow(panel));
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.type = GDK_FOCUS_CHANGE;
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = in ? TRUE : FALSE;
    gtk_widget_send_focus_change(widget, event);
    gdk_event_free(event);
  };
  harness.Run([&] {
    app.InvokeSync([&] {
      panel->Show();  // the X server maps it later, once the loop runs again
      send_focus(true);
      send_focus(false);
    });
    EXPECT_TRUE(panel->IsVisible());
    ASSERT_TRUE(WaitUntil([&] {
      bool active = false;
      app.InvokeSync([&] { active = gtk_window_is_active(NativeWindow(panel)) != FALSE; });
      return active;
    }));
    EXPECT_TRUE(panel->IsVisible());
    // Mapped and focused for this showing: losing the focus hides it.
    app.InvokeSync([&] { send_focus(false); });
    EXPECT_FALSE(panel->IsVisible());
  });
}

}  // namespace
}  // namespace vantrel::shell::gtk
