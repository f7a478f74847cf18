/*
 * Keeps what is asked of a window until its GTK window exists, then passes calls on to it. Made()
 * is the one place that creates that window, reached through Show() and native(); the other calls
 * record state or do nothing while it is missing. native_ belongs to the UI thread, while
 * IsVisible() and has_page() read the same pointer through made_.
 */
#include "shell/gtk/window.h"

#include <cstdio>

namespace vantrel::shell::gtk {

GtkShellWindow::GtkShellWindow(WindowOptions options, UiThread& ui,
                               std::function<Result<Gui*>()> gui, WebHostSource web,
                               std::function<void()> visibility_changed)
    : options_(std::move(options)),
      ui_(ui),
      gui_(std::move(gui)),
      web_(std::move(web)),
      visibility_changed_(std::move(visibility_changed)) {}

GtkShellWindow::~GtkShellWindow() = default;

// A failed start leaves native_ null, so the next call asks gui_ again.
GuiWindow* GtkShellWindow::Made() {
  if (native_) return native_.get();
  const Result<Gui*> gui = gui_();
  if (!gui.ok()) {
    std::fprintf(stderr, "vantrel: %s: %s\n", options_.name.c_str(), gui.error().message().c_str());
    return nullptr;
  }
  native_ = (*gui)->NewWindow(options_, web_);
  native_->OnVisibilityChanged(visibility_changed_);
  if (tray_popup_) native_->SetTrayPopup(true);
  if (standalone_) native_->SetStandalone(true, on_close_);
  if (position_) native_->SetPosition(position_->x, position_->y);
  // Published last: the release pairs with the acquire loads, so a thread that sees the pointer
  // also sees the recorded state applied.
  made_.store(native_.get(), std::memory_order_release);
  return native_.get();
}

GtkWidget* GtkShellWindow::native() {
  GuiWindow* window = Made();
  return window != nullptr ? window->widget() : nullptr;
}

void GtkShellWindow::Show() {
  ui_.InvokeSync([this] {
    if (GuiWindow* window = Made()) window->Show();
  });
}

void GtkShellWindow::Hide() {
  ui_.InvokeSync([this] {
    if (native_) native_->Hide();
  });
}

void GtkShellWindow::Focus() {
  ui_.InvokeSync([this] {
    if (native_) native_->Focus();
  });
}

bool GtkShellWindow::IsVisible() const {
  const GuiWindow* window = made_.load(std::memory_order_acquire);
  return window != nullptr && window->IsVisible();
}

void GtkShellWindow::SetPosition(int x, int y) {
  ui_.InvokeSync([this, x, y] {
    // Recorded on the UI thread even when the window exists; an empty optional, unlike {0, 0},
    // means no position was asked for.
    position_ = Point{x, y};
    if (native_) native_->SetPosition(x, y);  // else when it is made
  });
}

bool GtkShellWindow::BeginMoveDrag() { return native_ && native_->BeginMoveDrag(); }

void GtkShellWindow::SetStandalone(bool standalone, std::function<void()> on_close) {
  standalone_ = standalone;
  // Copied, not moved, because an existing window takes the argument below.
  on_close_ = on_close;
  if (native_) native_->SetStandalone(standalone, std::move(on_close));
}

void GtkShellWindow::SetTrayPopup(bool popup) {
  tray_popup_ = popup;
  if (native_) native_->SetTrayPopup(popup);
}

WebPage* GtkShellWindow::page() const { return native_ ? native_->page() : nullptr; }

bool GtkShellWindow::has_page() const {
  const GuiWindow* window = made_.load(std::memory_order_acquire);
  return window != nullptr && window->has_page();
}

bool GtkShellWindow::ReleasePage() {
  if (!native_) return true;
  // A refused release shows in the answer: has_page() is asked afresh afterwards.
  if (!unsaved_edits_ && !native_->IsVisible()) native_->ReleasePage();
  return !native_->has_page();
}

}  // namespace vantrel::shell::gtk
