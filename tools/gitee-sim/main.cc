// gitee-sim: serves a scenario as Gitee would, until SIGINT or SIGTERM.
//
//   gitee-sim --scenario FILE [--host 127.0.0.1] [--port 0] [--latency MS]
//             [--fault-rate R] [--faults 5xx,reset,slow,429] [--slow MS] [--seed N]
//   gitee-sim --scenario FILE --print-token
//
// Prints "gitee-sim listening on http://HOST:PORT" once it listens; --print-token prints the
// token of the scenario's first account and exits.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/parse_int.h"
#include "scenario.h"
#include "sim_server.h"

namespace {

constexpr char kUsage[] =
    "usage: gitee-sim --scenario FILE [--host ADDRESS] [--port N] [--latency MS]\n"
    "                 [--fault-rate 0..1] [--faults 5xx,reset,slow,429] [--slow MS] [--seed N]\n"
    "       gitee-sim --scenario FILE --print-token\n";

// Text that ParseInt64 rejects and a number outside low … high give the same nullopt, so a caller
// has one failure to report. Both bounds are allowed values.
std::optional<long long> Number(std::string_view text, long long low, long long high) {
  const vantrel::Result<std::int64_t> n = vantrel::ParseInt64(text, vantrel::IntSyntax::kSigned);
  if (!n || *n < low || *n > high) return std::nullopt;
  return *n;
}

// Returns 2, the exit status for a wrong command line, so that main can return the call itself.
// Failures after the flags are read exit with 1.
int Fail(const std::string& message) {
  std::fprintf(stderr, "gitee-sim: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using vantrel::sim::SimOptions;
  SimOptions options;
  std::string scenario_path;
  bool print_token = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--print-token") {
      print_token = true;
      continue;
    }
    if (flag == "-h" || flag == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // The flags below all take a value, so those without one must be handled above. An unknown
    // flag in last place is reported here, as missing its value.
    if (i + 1 >= argc) return Fail("missing value of " + std::string(flag));
    const std::string_view value = argv[++i];
    if (flag == "--scenario") {
      scenario_path = value;
    } else if (flag == "--host") {
      options.host = value;
    } else if (flag == "--port") {
      const auto port = Number(value, 0, 65535);
      if (!port) return Fail("--port must be 0 … 65535");
      options.port = static_cast<int>(*port);
    } else if (flag == "--latency" || flag == "--slow") {
      const auto ms = Number(value, 0, 3600000);
      if (!ms) return Fail(std::string(flag) + " must be milliseconds, 0 … 3600000");
      (flag == "--latency" ? options.latency : options.faults.slow) =
          std::chrono::milliseconds(*ms);
    } else if (flag == "--fault-rate") {
      char* end = nullptr;
      // strtod needs a terminated string, which a string_view does not promise. end points into
      // text, so text must live until the checks are done.
      const std::string text(value);
      const double rate = std::strtod(text.c_str(), &end);
      // strtod stops at the first character it cannot use: "0.5x" leaves end at the x, and an
      // empty value leaves it at the start. NaN fails both comparisons, so the negated range
      // refuses "nan" too.
      if (end == text.c_str() || *end != '\0' || !(rate >= 0 && rate <= 1)) {
        return Fail("--fault-rate must be a number from 0 to 1");
      }
      options.faults.rate = rate;
    } else if (flag == "--faults") {
      const auto kinds = vantrel::sim::ParseFaultKinds(value);
      if (!kinds) return Fail("--faults takes a comma-separated list of 5xx, reset, slow, 429");
      options.faults.kinds = *kinds;
    } else if (flag == "--seed") {
      // The upper bound stays within a signed 64-bit number, and the lower one makes the cast to
      // unsigned keep the value.
      const auto seed = Number(value, 0, (1LL << 62));
      if (!seed) return Fail("--seed must be a whole number");
      options.faults.seed = static_cast<std::uint64_t>(*seed);
    } else {
      return Fail("unknown flag " + std::string(flag));
    }
  }
  if (scenario_path.empty()) return Fail("--scenario is required");

  // Loaded before --print-token is looked at, so that mode also fails on a scenario with an error
  // anywhere in it.
  auto scenario = vantrel::sim::LoadScenario(scenario_path);
  if (!scenario) {
    std::fprintf(stderr, "gitee-sim: %s\n", scenario.error().message().c_str());
    return 1;
  }
  if (print_token) {
    if (scenario->accounts.empty()) {
      std::fprintf(stderr, "gitee-sim: the scenario has no account\n");
      return 1;
    }
    std::printf("%s\n", scenario->accounts.front().token.c_str());
    return 0;
  }

  // The signals are taken by sigwait below: blocked before any thread starts, so every thread
  // inherits the mask. A shell starts background jobs with SIGINT ignored, and an ignored signal
  // never reaches sigwait: the default disposition comes back first.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto sim = vantrel::sim::GiteeSim::Start(*scenario, options);
  if (!sim) {
    std::fprintf(stderr, "gitee-sim: %s\n", sim.error().message().c_str());
    return 1;
  }
  // The address comes from the running simulator and not from the options, where the port may
  // still be 0.
  std::printf("gitee-sim listening on %s\n", (*sim)->url().c_str());
  // stdout is buffered when it goes to a pipe or a file, and main now blocks in sigwait: without
  // the flush, a script waiting for this line would not see it.
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  // Taken while the simulator still exists: the reset below lets go of it.
  const vantrel::sim::SimCounts counts = (*sim)->counts();
  std::fprintf(
      stderr,
      "gitee-sim: stopping; %lld requests, faults: 5xx %lld, reset %lld, slow %lld, 429 %lld\n",
      static_cast<long long>(counts.requests), static_cast<long long>(counts.server_errors),
      static_cast<long long>(counts.resets), static_cast<long long>(counts.slow),
      static_cast<long long>(counts.rate_limited));
  sim->reset();
  return 0;
}
