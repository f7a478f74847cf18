#include "shell/gtk/gtk_gui_window.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdint>
#include <cstdio>
#include <optional>

namespace vantrel::shell::gtk {

namespace {

// The time stamp that lets a window we show take the focus from the window manager.
guint32 PresentTime(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    return gdk_x11_get_server_time(gdk_window);
  }
#endif
  (void)window;
  return GDK_CURRENT_TIME;
}

// The pointer of the window's display, with its position on the screen and its buttons.
struct PointerState {
  GdkDevice* device = nullptr;
  int root_x = 0, root_y = 0;
  bool primary_down = false;
};

PointerState QueryPointer(GtkWidget* window) {
  PointerState state;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
  state.device = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (state.device == nullptr) return state;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_screen_get_root_window(gtk_widget_get_screen(window)),
                                 state.device, &state.root_x, &state.root_y, &mask);
  state.primary_down = (mask & GDK_BUTTON1_MASK) != 0;
  return state;
}

}  // namespace

struct WindowSignals {
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
    // No zoom: the page keeps its size.
    const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    if (ctrl && (event->keyval == GDK_KEY_plus || event->keyval == GDK_KEY_minus ||
                 event->keyval == GDK_KEY_equal || event->keyval == GDK_KEY_0 ||
                 event->keyval == GDK_KEY_KP_Add || event->keyval == GDK_KEY_KP_Subtract)) {
      return TRUE;
    }
    return FALSE;
  }

  // Runs after the page had the key: a page that takes Escape for itself (the panel's filter box
  // empties on it) keeps the window; an Escape the page leaves alone hides it.
  static gboolean OnKeyPressNotTakenByThePage(GtkWidget* widget, GdkEventKey* event,
                                              gpointer data) {
    const auto* self = static_cast<GtkGuiWindow*>(data);
    if (event->keyval == GDK_KEY_Escape && self->options_.hide_on_escape && !self->standalone_) {
      gtk_widget_hide(widget);
      return TRUE;
    }
    return FALSE;
  }

  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<GtkGuiWindow*>(data);
    if (self->mapped_since_show_) self->focused_since_show_ = true;
    self->moving_ = false;  // the window manager has let go of the keyboard
    return FALSE;
  }

  static gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkGuiWindow*>(data)->mapped_since_show_ = true;
    return FALSE;
  }

  static gboolean OnFocusOut(GtkWidget* widget, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<GtkGuiWindow*>(data);
    // The window manager took the keyboard to move the window; the focus comes back at the end.
    if (self->moving_ && QueryPointer(widget).primary_down) return FALSE;
    self->moving_ = false;
    if (self->options_.hide_on_focus_lost && self->focused_since_show_ && !self->standalone_ &&
        !self->hide_suspended_()) {
      gtk_widget_hide(widget);
    }
    return FALSE;
  }

  static gboolean OnDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
    const auto* self = static_cast<GtkGuiWindow*>(data);
    gtk_widget_hide(widget);  // closing only hides: the window lives as long as the application
    if (self->standalone_ && self->on_close_) self->on_close_();
    return TRUE;
  }

  // Runs before the window draws its page: until the page has loaded, the window's colour fills
  // it, so that it is never shown empty (or in whatever the screen held) while the web side
  // starts. Afterwards only the page paints the window. The first frame drawn also has the page
  // made, once that frame is out (making the first page loads the web module).
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<GtkGuiWindow*>(data);
    self->MakePageSoon();
    const std::optional<std::uint32_t>& colour = self->options_.background;
    if (!colour || (self->page_ && self->page_->loaded())) return FALSE;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, ((*colour >> 16) & 0xff) / 255.0, ((*colour >> 8) & 0xff) / 255.0,
                         (*colour & 0xff) / 255.0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
  }

  // The X server fills the window with its colour as it maps it, before GTK has drawn a frame:
  // without a background of its own the window shows, until then, whatever lies under it (a
  // hidden panel shown again waits for the loop's next frame).
  static void OnRealize(GtkWidget* widget, gpointer data) {
    const auto* self = static_cast<GtkGuiWindow*>(data);
    const std::optional<std::uint32_t>& colour = self->options_.background;
    if (!colour) return;
    const GdkRGBA rgba{((*colour >> 16) & 0xff) / 255.0, ((*colour >> 8) & 0xff) / 255.0,
                       (*colour & 0xff) / 255.0, 1};
    // Deprecated as GTK draws every frame itself; the server's own fill before the first frame
    // has no other way in GTK 3.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(widget), &rgba);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  static gboolean OnMakePage(gpointer data) {
    auto* self = static_cast<GtkGuiWindow*>(data);
    self->make_page_source_ = 0;
    gdk_display_flush(gtk_widget_get_display(self->window_));  // the frame reaches the screen first
    self->MakePage();
    return G_SOURCE_REMOVE;
  }

  // A window hidden again before it drew a frame still has its page made, as it would have at
  // its first frame.
  static void OnVisibility(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkGuiWindow*>(data);
    self->visible_.store(gtk_widget_get_visible(widget));
    if (!gtk_widget_get_visible(widget)) self->MakePageSoon();
    if (self->visibility_changed_) self->visibility_changed_();
  }
};

GtkGuiWindow::GtkGuiWindow(WindowOptions options, WebHostSource web,
                           std::function<bool()> hide_suspended)
    : options_(std::move(options)),
      web_(std::move(web)),
      hide_suspended_(std::move(hide_suspended)),
      window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  g_object_ref_sink(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options_.title.c_str());
  gtk_window_set_default_size(window, options_.width, options_.height);
  gtk_window_set_resizable(window, options_.resizable);
  ApplyFrame();
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // A transparent background, where the screen can show one: the page paints the window.
  GdkScreen* screen = gtk_widget_get_screen(window_);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  g_signal_connect(window_, "key-press-event", G_CALLBACK(WindowSignals::OnKeyPress), this);
  g_signal_connect_after(window_, "key-press-event",
                         G_CALLBACK(WindowSignals::OnKeyPressNotTakenByThePage), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(WindowSignals::OnFocusIn), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(WindowSignals::OnFocusOut), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(WindowSignals::OnMapped), this);
  g_signal_connect_after(window_, "realize", G_CALLBACK(WindowSignals::OnRealize), this);
  g_signal_connect(window_, "draw", G_CALLBACK(WindowSignals::OnDraw), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(WindowSignals::OnDelete), this);
  g_signal_connect(window_, "show", G_CALLBACK(WindowSignals::OnVisibility), this);
  g_signal_connect(window_, "hide", G_CALLBACK(WindowSignals::OnVisibility), this);
}

void GtkGuiWindow::ApplyFrame() {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_decorated(window, standalone_ || !options_.frameless);
  gtk_window_set_keep_above(window, !standalone_ && options_.always_on_top);
  // A popup of the tray icon has no entry in the window list or the pager (xfce and MATE list
  // every other window); as the program's only window, without a tray host, it has one.
  const bool popup = tray_popup_ && !standalone_;
  gtk_window_set_skip_taskbar_hint(window, popup);
  gtk_window_set_skip_pager_hint(window, popup);
}

void GtkGuiWindow::SetTrayPopup(bool popup) {
  tray_popup_ = popup;
  ApplyFrame();
}

void GtkGuiWindow::SetStandalone(bool standalone, std::function<void()> on_close) {
  if (!standalone) gtk_widget_hide(window_);
  standalone_ = standalone;
  on_close_ = std::move(on_close);
  ApplyFrame();
}

GtkGuiWindow::~GtkGuiWindow() {
  if (make_page_source_ != 0) g_source_remove(make_page_source_);
  g_signal_handlers_disconnect_by_data(window_, this);
  if (page_) gtk_container_remove(GTK_CONTAINER(window_), page_->widget());
  page_.reset();
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void GtkGuiWindow::MakePageSoon() {
  if (page_ || !page_error_.empty() || make_page_source_ != 0) return;
  make_page_source_ = g_idle_add(WindowSignals::OnMakePage, this);
}

void GtkGuiWindow::MakePage() {
  if (page_ || !page_error_.empty()) return;
  GtkWidget* child;
  const Result<WebHost*> host = web_();
  if (host.ok()) {
    page_ = (*host)->NewPage(options_.name, options_.page, options_.background);
    has_page_.store(true, std::memory_order_release);
    child = page_->widget();
    gtk_widget_set_size_request(child, options_.width, options_.height);
  } else {
    // The program runs on (the tray, the other windows' menus); the window says what failed.
    page_error_ = host.error().message();
    std::fprintf(stderr, "vantrel: %s\n", page_error_.c_str());
    child = gtk_label_new(page_error_.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(child), TRUE);
    gtk_label_set_selectable(GTK_LABEL(child), TRUE);
    gtk_widget_set_size_request(child, options_.width, options_.height);
    gtk_widget_set_app_paintable(window_, FALSE);  // no page paints it: the theme does
  }
  gtk_container_add(GTK_CONTAINER(window_), child);
  gtk_widget_show_all(child);
}

void GtkGuiWindow::ReleasePage() {
  if (make_page_source_ != 0) g_source_remove(make_page_source_);
  make_page_source_ = 0;
  if (!page_) return;
  has_page_.store(false, std::memory_order_release);
  gtk_container_remove(GTK_CONTAINER(window_), page_->widget());
  page_.reset();
}

void GtkGuiWindow::OnVisibilityChanged(std::function<void()> changed) {
  visibility_changed_ = std::move(changed);
}

void GtkGuiWindow::Show() {
  if (!gtk_widget_get_visible(window_)) focused_since_show_ = mapped_since_show_ = false;
  gtk_widget_show_all(window_);
  if (has_position_) gtk_window_move(GTK_WINDOW(window_), x_, y_);
  gtk_window_present_with_time(GTK_WINDOW(window_), PresentTime(window_));
}

void GtkGuiWindow::Hide() { gtk_widget_hide(window_); }

void GtkGuiWindow::Focus() {
  if (gtk_widget_get_visible(window_)) {
    gtk_window_present_with_time(GTK_WINDOW(window_), PresentTime(window_));
  }
}

bool GtkGuiWindow::BeginMoveDrag() {
  if (!gtk_widget_get_visible(window_)) return false;
  const PointerState pointer = QueryPointer(window_);
  if (pointer.device == nullptr || !pointer.primary_down) return false;
  moving_ = true;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, pointer.root_x,
                             pointer.root_y, gtk_get_current_event_time());
  return true;
}

void GtkGuiWindow::SetPosition(int x, int y) {
  has_position_ = true;
  x_ = x;
  y_ = y;
  gtk_window_move(GTK_WINDOW(window_), x, y);
}

}  // namespace vantrel::shell::gtk
