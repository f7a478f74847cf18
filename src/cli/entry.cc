#include "cli/entry.h"

#include "check/check_mode.h"
#include "cli/flags.h"
#include "config/api_host.h"
#include "config/secret_service_source.h"

namespace vantrel {

std::string_view Version() { return VANTREL_VERSION; }

CheckMode ProgramCheckMode() {
  return [](const config::Store& store, const config::Config& cfg, std::ostream& out,
            std::ostream& err) { return RunCheck(store, cfg, out, err); };
}

void WriteDated(std::ostream& err, const Time& now, std::string_view message) {
  err << now.LogStamp() << ' ' << message << '\n';
  err.flush();
}

void WriteFatal(std::ostream& err, const Time& now, std::string_view message) {
  WriteDated(err, now, message);
}

int RunMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const EntryOptions& options) {
  const FlagParse parsed = ParseFlags(args, err);
  switch (parsed.outcome) {
    case FlagParse::Outcome::kHelp:
      return kExitOK;
    case FlagParse::Outcome::kError:
      return kExitUsage;
    case FlagParse::Outcome::kOk:
      break;
  }
  if (parsed.flags.version) {
    out << "vantrel " << Version() << '\n';
    out.flush();
    return kExitOK;
  }
  // The desktop sealer in every mode: a token the tray sealed with the Secret Service's key must
  // read the same in check mode. It asks the Secret Service only for a token sealed with its key
  // (or when saving one), and each of those calls is bounded, so a session without a Secret
  // Service, or without a bus, stays quick.
  auto store = config::NewStore(config::DesktopTokenSealer());
  if (!store.ok()) {
    WriteFatal(err, options.now(), "初始化配置目录失败: " + store.error().message());
    return kExitFatal;
  }
  auto cfg = store->Load();
  if (!cfg.ok()) {
    WriteFatal(err, options.now(), "读取配置失败: " + cfg.error().message());
    return kExitFatal;
  }
  // An address the token must not go to is not used; config.yml stays as it is, and the line
  // says what was put back and why.
  for (const std::string& reason : config::ResetRefusedAPIHosts(*cfg)) {
    WriteDated(err, options.now(), reason);
  }
  if (parsed.flags.check) return options.modes.check(*store, *cfg, out, err);
  return options.modes.tray(*store, *cfg, err);
}

}  // namespace vantrel
