// The GTK module's Gui: GTK started, the windows' GTK side, the message dialogs and the screen's
// monitors and pointer; and the module's entry point.
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/gtk_gui_window.h"
#include "shell/gtk/gui.h"

namespace vantrel::shell::gtk {

namespace {

// A dialog that is open, and what runs when the user closes it.
struct OpenDialogRecord {
  class GtkGui* gui;
  std::function<void(int choice)> closed;
  int cancel_index;
};

class GtkGui : public Gui {
 public:
  GtkGui() = default;
  ~GtkGui() override { CloseDialogs(); }
  GtkGui(const GtkGui&) = delete;
  GtkGui& operator=(const GtkGui&) = delete;

  std::unique_ptr<GuiWindow> NewWindow(const WindowOptions& options, WebHostSource web) override {
    return std::make_unique<GtkGuiWindow>(options, std::move(web),
                                          [this] { return open_dialogs_ > 0; });
  }

  void OpenDialog(const MessageDialog& dialog, std::function<void(int choice)> closed) override {
    int cancel_index;
    GtkWidget* widget = MakeDialog(dialog, &cancel_index);
    ++open_dialogs_;
    dialog_widgets_.push_back(widget);
    g_signal_connect_data(
        widget, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
          auto* record = static_cast<OpenDialogRecord*>(data);
          const std::function<void(int)> closed = std::move(record->closed);
          std::erase(record->gui->dialog_widgets_, GTK_WIDGET(self));
          const int choice = ChoiceOf(response, record->cancel_index);
          gtk_widget_destroy(GTK_WIDGET(self));  // frees the record
          if (closed) closed(choice);
        }),
        new OpenDialogRecord{this, std::move(closed), cancel_index},  // NOLINT: owned by GLib
        +[](gpointer data, GClosure*) {
          auto* record = static_cast<OpenDialogRecord*>(data);
          --record->gui->open_dialogs_;
          delete record;  // NOLINT
        },
        GConnectFlags(0));
    gtk_widget_show_all(widget);
    gtk_window_present(GTK_WINDOW(widget));
  }

  int RunDialog(const MessageDialog& dialog) override {
    int cancel_index;
    GtkWidget* widget = MakeDialog(dialog, &cancel_index);
    ++open_dialogs_;
    const int response = gtk_dialog_run(GTK_DIALOG(widget));
    --open_dialogs_;
    gtk_widget_destroy(widget);
    return ChoiceOf(response, cancel_index);
  }

  void CloseDialogs() override {
    const std::vector<GtkWidget*> open = std::move(dialog_widgets_);
    dialog_widgets_.clear();
    for (GtkWidget* dialog : open) gtk_widget_destroy(dialog);
  }

  std::optional<MonitorArea> MonitorAt(Point point) override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, point.x, point.y);
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle geometry, work_area;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    return MonitorArea{{geometry.x, geometry.y, geometry.width, geometry.height},
                       {work_area.x, work_area.y, work_area.width, work_area.height}};
  }

  std::optional<Point> PointerPosition() override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer == nullptr) return std::nullopt;
    Point at;
    gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
    return at;
  }

 private:
  static GtkWidget* MakeDialog(const MessageDialog& dialog, int* cancel_index) {
    GtkWidget* widget = gtk_message_dialog_new(
        nullptr, GtkDialogFlags(0),
        dialog.kind == DialogKind::kError ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
        "%s", dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
    gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
    *cancel_index = -1;
    if (dialog.buttons.empty()) {
      gtk_dialog_add_button(GTK_DIALOG(widget), "好", -1);  // default and cancel, no action
      gtk_dialog_set_default_response(GTK_DIALOG(widget), -1);
      return widget;
    }
    for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
      const DialogButton& button = dialog.buttons[i];
      gtk_dialog_add_button(GTK_DIALOG(widget), button.label.c_str(), static_cast<int>(i));
      if (button.is_default) gtk_dialog_set_default_response(GTK_DIALOG(widget), int(i));
      if (button.is_cancel) *cancel_index = static_cast<int>(i);
    }
    return widget;
  }

  // Closing the dialog (Escape, the window's close) chooses the cancel button.
  static int ChoiceOf(int response, int cancel_index) {
    return response >= 0 ? response : cancel_index;
  }

  std::atomic<int> open_dialogs_{0};        // read by the windows when they lose the focus
  std::vector<GtkWidget*> dialog_widgets_;  // the dialogs OpenDialog opened
};

}  // namespace

}  // namespace vantrel::shell::gtk

extern "C" __attribute__((visibility("default"))) void vantrel_start_gui_v2(
    vantrel::Result<std::unique_ptr<vantrel::shell::gtk::Gui>>* gui) {
  // Placing the panel next to the tray needs X11 (XWayland on a Wayland desktop), unless the user
  // chose a backend. The program set the user's locale when it started, before its other threads
  // (setlocale is not safe beside them): GTK leaves it as it is.
  if (g_getenv("GDK_BACKEND") == nullptr) gdk_set_allowed_backends("x11");
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    *gui = vantrel::Error(std::string("cannot open the display ") +
                          (display != nullptr ? display : "(DISPLAY is not set)"));
    return;
  }
  *gui = std::unique_ptr<vantrel::shell::gtk::Gui>(std::make_unique<vantrel::shell::gtk::GtkGui>());
}
