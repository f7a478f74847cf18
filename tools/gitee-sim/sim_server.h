// The Gitee simulator's server: the V5 interface and the Gitee Go pipeline gateway of a scenario
// on one HTTP port (the same model and answers as the fake Gitee of the tests), with builds that
// run on their schedule by the injected clock, optional latency and injected faults, and a small
// control interface under /_sim/ that is never delayed or faulted:
//
//   POST /_sim/builds?owner=O&repo=R&file=F&ref=REF[&outcome=FAILED][&trigger=NAME]
//        starts a build of that pipeline now; answers {"id", "buildNumber", "status"}
//   POST /_sim/faults?rate=R
//        sets the share of faulted requests (0 … 1) from now on
//   GET  /_sim/stats
//        answers {"requests", "faults": {"5xx", "reset", "slow"}} (control requests not counted)
#ifndef VANTREL_TOOLS_GITEE_SIM_SIM_SERVER_H_
#define VANTREL_TOOLS_GITEE_SIM_SIM_SERVER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "faults.h"
#include "scenario.h"

namespace vantrel::sim {

// Milliseconds since 1970.
using Clock = std::function<std::int64_t()>;
std::int64_t SystemMillis();

struct SimOptions {
  std::string host = "127.0.0.1";
  int port = 0;                          // 0: a free port
  std::chrono::milliseconds latency{0};  // before every answer
  FaultOptions faults;
};

struct SimCounts {
  std::int64_t requests = 0;
  std::int64_t server_errors = 0;
  std::int64_t resets = 0;
  std::int64_t slow = 0;
  std::int64_t rate_limited = 0;
};

class GiteeSim {
 public:
  // Listening when it returns; the scenario's schedule starts at clock().
  static Result<std::unique_ptr<GiteeSim>> Start(const Scenario& scenario, SimOptions options,
                                                 Clock clock = &SystemMillis);
  ~GiteeSim();  // stops serving; requests waiting out a delay are answered at once
  GiteeSim(const GiteeSim&) = delete;
  GiteeSim& operator=(const GiteeSim&) = delete;

  int port() const;
  std::string url() const;  // "http://HOST:PORT": both the V5 base (+ "/api/v5") and the origin
  SimCounts counts() const;

  // While held, requests of the two interfaces wait, once counted, until Release (control
  // requests are answered as ever): a test sees what a program shows before any answer.
  void Hold();
  void Release();

 private:
  struct Impl;
  explicit GiteeSim(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::sim

#endif  // VANTREL_TOOLS_GITEE_SIM_SIM_SERVER_H_
