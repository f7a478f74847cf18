// The windows' GTK objects are made when first needed: what is asked of a window before holds.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <utility>

#include "shell/gtk/display_test_support.h"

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

}  // namespace
}  // namespace vantrel::shell::gtk
