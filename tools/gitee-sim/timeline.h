// The builds of one simulated pipeline (a pipeline file on one ref) over time.
//
// Builds start on a schedule — every `every_ms`, the first at origin + offset — and by hand. Each
// waits in the queue for `queued_ms`, runs its stages one after another for `stage_ms` each, and
// ends with its outcome: scheduled build k ends with outcomes[k % outcomes.size()] and is started
// by triggers[k % triggers.size()]. A stage runs its jobs side by side (one group of jobs); a
// build that fails (FAILED or TIMEOUT) fails in its last stage, in the job `failing_job` of it
// (the stage's first job when empty; the stage alone fails when it has no job of that name). A
// pipeline with a pull request builds that request: every build carries its number and title.
// What a build looks like at a moment is a pure function of its start and that moment, so a
// driven clock shows every step.
#ifndef VANTREL_TOOLS_GITEE_SIM_TIMELINE_H_
#define VANTREL_TOOLS_GITEE_SIM_TIMELINE_H_

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "gitee_model.h"

namespace vantrel::sim {

struct Timing {
  std::int64_t every_ms = 0;  // 0: no scheduled builds
  std::int64_t offset_ms = 0;
  std::int64_t queued_ms = 5000;
  std::int64_t stage_ms = 15000;
  std::vector<std::string> stages = {"构建", "测试", "部署"};  // never empty
  std::vector<std::string> outcomes = {"SUCCESS"};             // never empty
  // The jobs of a stage by its name; a stage not named here has one job of its own name.
  std::map<std::string, std::vector<std::string>> jobs;
  std::string failing_job;                            // see above
  std::vector<std::string> triggers = {"scheduler"};  // never empty
  std::int64_t pr_iid = 0;                            // 0: builds of the ref, not of a PR
  std::string pr_title;
  // Scheduled builds that started before the simulator did.
  int history = 5;

  friend bool operator==(const Timing&, const Timing&) = default;
};

struct SimBuild {
  std::int64_t id = 0;
  std::int64_t number = 0;
  std::int64_t start_ms = 0;
  std::string outcome;  // the status it ends with
  std::string trigger;  // who started it
};

// A build's status at a moment: "WAITTING" (sic, as Gitee spells it) while queued, "RUNNING",
// then its outcome; running_stage is the index of the running stage (-1 before, stages.size()
// after).
struct BuildPhase {
  std::string status;
  int running_stage = -1;
};

class Timeline {
 public:
  // Builds carry ids id_base + build number. start_ms is when the simulator started: the
  // schedule begins `history` periods before it.
  Timeline(Timing timing, std::int64_t start_ms, std::int64_t id_base);

  // Adds the scheduled builds that have started by now_ms.
  void AdvanceTo(std::int64_t now_ms);
  // Starts a build at now_ms (after the scheduled ones started by then) that ends with outcome.
  const SimBuild& StartNow(std::int64_t now_ms, std::string outcome, std::string trigger);

  // Oldest first; the oldest are forgotten beyond kKept.
  const std::deque<SimBuild>& builds() const { return builds_; }
  const Timing& timing() const { return timing_; }

  BuildPhase PhaseAt(const SimBuild& build, std::int64_t now_ms) const;
  // The build's record at now_ms as the pipeline interface sends it.
  testing::FakeBuild Render(const SimBuild& build, std::int64_t now_ms) const;
  // The first moment after now_ms at which a build starts or changes its phase (INT64_MAX when
  // nothing will change by itself).
  std::int64_t NextChange(std::int64_t now_ms) const;

  static constexpr std::size_t kKept = 50;

 private:
  std::int64_t ScheduledStart(std::int64_t k) const;
  std::vector<std::string> JobsOf(const std::string& stage) const;
  std::int64_t EndOf(const SimBuild& build) const;
  void Append(std::int64_t start_ms, std::string outcome, std::string trigger);

  Timing timing_;
  std::int64_t origin_ms_;
  std::int64_t id_base_;
  std::int64_t next_scheduled_ = 0;  // index k of the next scheduled build
  std::int64_t last_number_ = 0;
  std::deque<SimBuild> builds_;
};

}  // namespace vantrel::sim

#endif  // VANTREL_TOOLS_GITEE_SIM_TIMELINE_H_
