/*
 * Builds the tray menu from two halves that TrayMenuWith joins: text lines taken from a monitor
 * snapshot, and closures bound to the program's windows, engine and shell. BuildTrayMenu makes
 * both for the current state. The closures keep raw target pointers, so those objects must outlive
 * the use of the menu.
 */
#include "tray/tray_menu.h"

#include <utility>

namespace vantrel {

namespace {

shell::MenuItem Line(std::string label) { return {std::move(label), false, false, nullptr}; }

shell::MenuItem Command(std::string label, std::function<void()> action) {
  return {std::move(label), true, false, std::move(action)};
}

// A null window still yields a callable, so choosing the entry does nothing instead of calling an
// empty std::function, which would throw.
std::function<void()> ShowAndFocus(shell::Window* window) {
  if (window == nullptr) return [] {};
  return [window] {
    window->Show();
    window->Focus();
  };
}

}  // namespace

std::string AccountLine(const std::string& account) {
  return account.empty() ? "未登录（点击设置…）" : "账号：" + account;
}

std::vector<std::string> MenuInfoLines(const monitor::Snapshot& snapshot) {
  return {AccountLine(snapshot.account), snapshot.tooltip};
}

shell::Menu TrayMenuWith(const std::vector<std::string>& info_lines,
                         const TrayMenuActions& actions) {
  shell::Menu menu;
  // Nine fixed entries follow the lines: seven commands and two separators.
  menu.reserve(info_lines.size() + 9);
  for (const std::string& line : info_lines) menu.push_back(Line(line));
  // A temporary Menu rather than a bare braced list, whose elements would be const and could not
  // be moved from.
  for (shell::MenuItem& item : shell::Menu{
           shell::MenuItem::Separator(),
           Command("打开面板", actions.open_panel),
           Command("立即刷新", actions.refresh),
           Command("设置…", actions.settings),
           Command("检查更新", actions.check_update),
           Command("关于我们", actions.about),
           Command("打开 Gitee", actions.open_gitee),
           shell::MenuItem::Separator(),
           Command("退出", actions.quit),
       }) {
    menu.push_back(std::move(item));
  }
  return menu;
}

shell::Menu TrayMenuFor(const monitor::Snapshot& snapshot, const TrayMenuActions& actions) {
  return TrayMenuWith(MenuInfoLines(snapshot), actions);
}

TrayMenuActions TrayActionsFor(const TrayMenuTargets& targets) {
  shell::Application* app = targets.app;
  monitor::Monitor* mon = targets.mon;
  shell::Tray* tray = targets.tray;
  // Pointers, origin and check_update are copied, so targets itself may be gone when a command
  // runs.
  return {
      .open_panel =
          [tray] {
            if (tray != nullptr) tray->ShowAttached();
          },
      .refresh = [mon] { mon->Refresh(); },
      .settings = ShowAndFocus(targets.settings),
      .check_update = targets.check_update,
      .about = ShowAndFocus(targets.about),
      .open_gitee = [app, origin = targets.gitee_origin] { (void)app->OpenURL(origin); },
      .quit = [app] { app->Quit(); },
  };
}

shell::Menu BuildTrayMenu(const TrayMenuTargets& targets) {
  return TrayMenuFor(targets.mon->Snapshot(), TrayActionsFor(targets));
}

}  // namespace vantrel
