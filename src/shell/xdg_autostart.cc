/*
 * Turns run-at-login on and off by keeping desktop entries in an autostart folder. An entry is
 * recognised by the program its Exec line starts, not by its file name: Matching reads the
 * entries, ExecOf picks out the value and DesktopExecProgram decodes it to a path. Status, Enable
 * and Disable ask for the program and folder anew on each call and act on what Matching finds.
 * DesktopExecValue and DesktopExecProgram must stay inverse, or a program would no longer find the
 * entry it wrote.
 */
#include "shell/xdg_autostart.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/files.h"

namespace vantrel::shell {

namespace fs = std::filesystem;

namespace {

Error FromErrorCode(const std::error_code& ec) { return Error(ec.message()); }

// A program path holding one of these is written in double quotes by DesktopExecValue. The percent
// sign is absent because doubling it is enough.
bool IsReserved(char c) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";
  return kReserved.find(c) != std::string_view::npos;
}

// Undoes the escapes of a key-file string value.
std::string UnescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        // An unknown escape keeps its backslash, so \$ survives for DesktopExecProgram to undo as
        // part of the quoting.
        out += '\\';
        out += next;
    }
  }
  return out;
}

std::string EscapeValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The Exec value of the [Desktop Entry] group of a desktop file's text; empty when it has none.
std::string ExecOf(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  bool in_entry = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Each group header sets this afresh, so an Exec key in another group is passed over.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key != "Exec") continue;
    std::size_t start = eq + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    // The first Exec in the group decides. For "Exec = /opt/app" the blanks around the sign are
    // dropped and "/opt/app" is returned, with any escapes still in place.
    return line.substr(start);
  }
  return "";
}

}  // namespace

// Makes a file name stem: ASCII letters are lowered, blanks become dashes, and characters other
// than letters, digits, dashes, dots and underscores are dropped, non-ASCII bytes included.
// Punctuation is then trimmed from both ends, so " My App (2)" becomes "-my-app-2" and finally
// "my-app-2".
std::string AutostartId(std::string_view app_name) {
  std::string id;
  for (const char c : app_name) {
    if ((c >= 'A' && c <= 'Z')) {
      id += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_') {
      id += c;
    } else if (c == ' ' || c == '\t') {
      id += '-';
    }
  }
  const auto trimmed = [](char c) { return c == '-' || c == '.' || c == '_'; };
  std::size_t begin = 0;
  std::size_t end = id.size();
  while (begin < end && trimmed(id[begin])) ++begin;
  while (end > begin && trimmed(id[end - 1])) --end;
  return id.substr(begin, end - begin);
}

// Encodes in two layers: the argument is quoted first, then escaped as a key-file value. /opt/a$b
// needs quotes and becomes "/opt/a\$b", which is stored as "/opt/a\\$b"; /opt/app stays bare.
std::string DesktopExecValue(const std::string& program) {
  bool needs_quotes = program.empty();
  for (const char c : program) needs_quotes = needs_quotes || IsReserved(c);
  std::string argument;
  if (needs_quotes) argument += '"';
  for (const char c : program) {
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
    argument += c;
    // A percent sign starts a field code in Exec, so a literal one is doubled: 50% is written
    // 50%%.
    if (c == '%') argument += '%';
  }
  if (needs_quotes) argument += '"';
  return EscapeValue(argument);
}

// Undoes the layers of DesktopExecValue in reverse order. Only the first argument is read, so an
// entry that passes flags to the same program still matches.
std::string DesktopExecProgram(std::string_view exec_value) {
  const std::string command = UnescapeValue(exec_value);
  std::size_t i = 0;
  while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
  std::string argument;
  if (i < command.size() && command[i] == '"') {
    ++i;
    bool closed = false;
    for (; i < command.size(); ++i) {
      const char c = command[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && i + 1 < command.size()) {
        const char next = command[i + 1];
        if (next == '"' || next == '`' || next == '$' || next == '\\') {
          argument += next;
          ++i;
          continue;
        }
      }
      argument += c;
    }
    // An entry with an unclosed quote names no program.
    if (!closed) return "";
  } else {
    for (; i < command.size() && command[i] != ' ' && command[i] != '\t'; ++i) {
      argument += command[i];
    }
  }
  std::string program;
  for (std::size_t j = 0; j < argument.size(); ++j) {
    program += argument[j];
    // Skips the second sign of a pair, so 50%% gives 50%, while a lone percent sign is kept.
    if (argument[j] == '%' && j + 1 < argument.size() && argument[j + 1] == '%') ++j;
  }
  return program;
}

Result<fs::path> DefaultAutostartDir() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and the folder under $HOME is used instead.
  if (config_home != nullptr && config_home[0] == '/') return fs::path(config_home) / "autostart";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return Error("$HOME is not set");
  return fs::path(home) / ".config" / "autostart";
}

Result<std::string> RunningExecutablePath() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Error("readlink /proc/self/exe: " + ec.message());
  const fs::path resolved = fs::canonical(exe, ec);
  // When the path cannot be resolved, the link's own text is returned instead of an error.
  return ec ? exe.string() : resolved.string();
}

XdgAutostart::XdgAutostart(Options options) : options_(std::move(options)) {}

Result<std::vector<fs::path>> XdgAutostart::Matching(const fs::path& folder,
                                                     const std::string& program) const {
  std::vector<fs::path> found;
  std::error_code ec;
  // A folder that does not exist yet holds no entries; only a failed check is an error.
  if (!fs::exists(folder, ec)) {
    if (ec) return FromErrorCode(ec);
    return found;
  }
  fs::directory_iterator it(folder, ec);
  if (ec) return FromErrorCode(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;  // not ours to judge: an unreadable entry cannot be one we wrote
    std::ostringstream text;
    text << in.rdbuf();
    if (DesktopExecProgram(ExecOf(text.str())) == program) found.push_back(path);
  }
  // A failed increment turns the iterator into the end one, so the loop stops as usual and only
  // this check tells an error from a finished listing. An error from is_regular_file does not get
  // here, because increment resets ec.
  if (ec) return FromErrorCode(ec);
  return found;
}

Result<bool> XdgAutostart::Status() {
  const auto program = options_.executable();
  if (!program.ok()) return Error::Wrap("autostart: get executable path: ", program.error());
  const auto folder = options_.folder();
  if (!folder.ok()) return Error::Wrap("autostart: open autostart folder: ", folder.error());
  const auto found = Matching(*folder, *program);
  if (!found.ok()) return Error::Wrap("autostart: list autostart entries: ", found.error());
  return !found->empty();
}

Err XdgAutostart::Enable() {
  const auto program = options_.executable();
  if (!program.ok()) return Error::Wrap("autostart: get executable path: ", program.error());
  const auto folder = options_.folder();
  if (!folder.ok()) return Error::Wrap("autostart: open autostart folder: ", folder.error());
  std::error_code ec;
  // The folder may not exist before the first entry is written; one that is already there is no
  // error.
  fs::create_directories(*folder, ec);
  if (ec) return Error::Wrap("autostart: open autostart folder: ", FromErrorCode(ec));
  const auto found = Matching(*folder, *program);
  if (!found.ok()) return Error::Wrap("autostart: list autostart entries: ", found.error());
  const fs::path ours = *folder / (AutostartId(options_.app_name) + ".desktop");
  for (const fs::path& path : *found) {
    // Entries for this program under other names are removed so that it is not started twice at
    // login; ours is replaced by the write below.
    if (path == ours) continue;
    fs::remove(path, ec);
    if (ec) return Error::Wrap("autostart: delete autostart entry: ", FromErrorCode(ec));
  }
  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + EscapeValue(options_.app_name) + "\n";
  entry += "Comment=" + EscapeValue(options_.description) + "\n";
  entry += "Exec=" + DesktopExecValue(*program) + "\n";
  entry += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  if (Err err = AtomicWrite(ours.string(), entry)) {
    return Error::Wrap("autostart: write autostart entry: ", *err);
  }
  return std::nullopt;
}

Err XdgAutostart::Disable() {
  const auto program = options_.executable();
  if (!program.ok()) return Error::Wrap("autostart: get executable path: ", program.error());
  const auto folder = options_.folder();
  if (!folder.ok()) return Error::Wrap("autostart: open autostart folder: ", folder.error());
  const auto found = Matching(*folder, *program);
  if (!found.ok()) return Error::Wrap("autostart: list autostart entries: ", found.error());
  // Finding nothing counts as success, so Disable can be repeated. The first failed removal ends
  // the loop, with the earlier entries already gone.
  for (const fs::path& path : *found) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return Error::Wrap("autostart: delete autostart entry: ", FromErrorCode(ec));
  }
  return std::nullopt;
}

}  // namespace vantrel::shell
