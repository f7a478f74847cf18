// The tray's context menu: the account and the summary line, then the commands. It is rebuilt
// whole from a fresh snapshot for every push.
#ifndef VANTREL_TRAY_TRAY_MENU_H_
#define VANTREL_TRAY_TRAY_MENU_H_

#include <functional>
#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "monitor/snapshot.h"
#include "shell/shell.h"

namespace vantrel {

// What the commands of the menu do; each runs on a task of its own.
struct TrayMenuActions {
  std::function<void()> open_panel;    // "打开面板"
  std::function<void()> refresh;       // "立即刷新"
  std::function<void()> settings;      // "设置…"; empty when there is no settings window
  std::function<void()> check_update;  // "检查更新"
  std::function<void()> about;         // "关于我们"
  std::function<void()> open_gitee;    // "打开 Gitee"
  std::function<void()> quit;          // "退出"
};

// The first line of the menu: the signed-in account, or the hint to sign in.
std::string AccountLine(const std::string& account);

// The menu's lines that cannot be chosen, for a snapshot: the account line and the whole tooltip.
std::vector<std::string> MenuInfoLines(const monitor::Snapshot& snapshot);

// The menu: the lines that cannot be chosen, a separator, the six commands, a separator and
// "退出". The first command opens the panel, so that it is one click away also where the desktop
// opens the menu on a left click.
shell::Menu TrayMenuWith(const std::vector<std::string>& info_lines,
                         const TrayMenuActions& actions);

// The menu for a snapshot: TrayMenuWith its MenuInfoLines.
shell::Menu TrayMenuFor(const monitor::Snapshot& snapshot, const TrayMenuActions& actions);

// What the menu's commands reach.
struct TrayMenuTargets {
  shell::Application* app = nullptr;
  monitor::Monitor* mon = nullptr;
  shell::Tray* tray = nullptr;        // may be null: "打开面板" then does nothing
  shell::Window* settings = nullptr;  // may be null: the entry then does nothing
  shell::Window* about = nullptr;
  std::function<void()> check_update;
  std::string gitee_origin;  // the service's web origin, opened by "打开 Gitee"
};

// The commands of the program's menu: the panel is shown next to the icon, a refresh only asks the
// run loop (a request already pending absorbs it), the windows are shown and focused, the browser
// is not waited for and its failure is ignored, and quitting ends the event loop.
TrayMenuActions TrayActionsFor(const TrayMenuTargets& targets);

// The menu for the monitor's current state. Takes the engine's lock: never call it with the lock
// held.
shell::Menu BuildTrayMenu(const TrayMenuTargets& targets);

}  // namespace vantrel

#endif  // VANTREL_TRAY_TRAY_MENU_H_
