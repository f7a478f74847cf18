// The tray item: a StatusNotifierItem on the session bus with its menu exported as
// com.canonical.dbusmenu. The host (the desktop's panel) draws the icon and the menu; a left click
// reaches us as Activate(x, y), which toggles the attached window next to the click.
#ifndef VANTREL_SHELL_GTK_TRAY_H_
#define VANTREL_SHELL_GTK_TRAY_H_

#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "shell/gtk/gui.h"
#include "shell/gtk/ui_clock.h"
#include "shell/gtk/ui_thread.h"
#include "shell/placement.h"
#include "shell/shell.h"
#include "shell/task_group.h"

namespace vantrel::shell::gtk {

class SniTray : public Tray {
 public:
  // `id` names the item for the host (the application's name); `tasks` runs the menu's actions;
  // `clock` times the wait for a host and the registrations again.
  // When no tray host is on the bus for `host_wait` (from the start, or since the host went
  // away), the attached window becomes an ordinary window, shown at once, whose closing runs
  // `quit`; when a host appears, it is the attached window again. No `host_wait`: never.
  // `gui` starts GTK, which showing the attached window next to the icon needs (the screen's
  // monitors and the pointer), and gives it, or nullptr when it cannot start (the window is then
  // not shown from the tray); empty: never started.
  SniTray(std::string id, UiThread& ui, TaskGroup& tasks, std::shared_ptr<UiClock> clock,
          std::optional<std::chrono::milliseconds> host_wait = std::nullopt,
          std::function<void()> quit = nullptr, std::function<Gui*()> gui = nullptr);
  ~SniTray() override;  // on the UI thread

  void SetIcon(const RgbaImage& image) override;
  void SetTooltip(const std::string& text) override;
  void SetMenu(Menu menu) override;
  void AttachWindow(Window* window, int offset) override;
  // Next to where the icon was last clicked, or else at the pointer.
  void ShowAttached() override;
  void OnRightClick(std::function<void()> handler) override;
  void OnNoHost(std::function<void()> handler) override;

  // Puts the item on the session bus and registers it with the tray host, now and whenever a
  // host appears again. Without a bus or a host the program runs on, and says so once on
  // standard error. `settled` runs once on the UI thread when the first registration has been
  // answered, or as soon as it is clear that there will be none (no bus, no host); never after
  // Stop. On the UI thread.
  void Start(std::function<void()> settled = nullptr);
  // Takes the item off the bus. On the UI thread.
  void Stop();

  // The left click at (x, y) in screen coordinates. A point where the icon cannot be (such as
  // (0, 0), or (0, y) from hosts that do not know the position) means the click is at the pointer.
  // On the UI thread.
  void Activate(int x, int y);

 private:
  struct Bus;
  // Applies the recorded state to the bus. REQUIRES: on the UI thread.
  void EmitSignal(const char* name);
  void RebuildMenu();
  // The tray host came or went; after `host_wait_` without one, the window stands alone.
  // REQUIRES: on the UI thread.
  void HostAppeared();
  void HostVanished();
  void StandAlone();
  void MenuOpening();
  // Places the attached window next to the icon whose centre is `icon`, shows and focuses it.
  // On the UI thread.
  void ShowAttachedAt(Gui& gui, Point icon);
  // GTK, started now if it was not; nullptr when it cannot start. On the UI thread.
  Gui* StartedGui();
  // Runs apply on the UI thread once the tray is running; before that the state is only kept.
  void Apply(const std::function<void()>& apply);

  const std::string id_;
  UiThread& ui_;
  TaskGroup& tasks_;
  const std::shared_ptr<UiClock> clock_;
  const std::optional<std::chrono::milliseconds> host_wait_;
  const std::function<void()> quit_;
  const std::function<Gui*()> gui_;
  UiClock::TimerId host_wait_timer_ = 0;  // UI thread only
  bool standalone_ = false;               // UI thread only
  std::unique_ptr<Bus> bus_;              // UI thread only
  // Where the icon was last clicked (left, or to open the menu): the centre to attach to when
  // the window is shown from the menu. UI thread only.
  std::optional<Point> icon_at_;
  std::atomic<bool> started_{false};

  mutable Mutex mu_;
  RgbaImage icon_ GUARDED_BY(mu_);
  std::string tooltip_ GUARDED_BY(mu_);
  Menu menu_ GUARDED_BY(mu_);
  Window* attached_ GUARDED_BY(mu_) = nullptr;
  int offset_ GUARDED_BY(mu_) = 0;
  std::function<void()> right_click_ GUARDED_BY(mu_);
  std::function<void()> no_host_ GUARDED_BY(mu_);
};

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_TRAY_H_
