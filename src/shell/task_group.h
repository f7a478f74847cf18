// Threads started one per task (a menu click, a page call) and joined when the group ends.
#ifndef VANTREL_SHELL_TASK_GROUP_H_
#define VANTREL_SHELL_TASK_GROUP_H_

#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace vantrel::shell {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { JoinAll(); }

  // Runs fn on a new thread. Threads that have finished are joined on the way.
  void Spawn(std::function<void()> fn) EXCLUDES(mu_);
  // Waits for every task started so far.
  void JoinAll() EXCLUDES(mu_);

 private:
  struct Task {
    std::thread thread;
    bool done = false;  // guarded by the group's mu_ (a Task cannot name it)
  };
  Mutex mu_;
  std::list<std::shared_ptr<Task>> tasks_ GUARDED_BY(mu_);
};

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_TASK_GROUP_H_
