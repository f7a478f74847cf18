// Threads started one per task (a menu click, a page call) and joined when the group ends.
#ifndef VANTREL_SHELL_TASK_GROUP_H_
#define VANTREL_SHELL_TASK_GROUP_H_

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel::shell {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { JoinAll(); }

  // Runs fn on a new thread. Threads that have finished are joined on the way.
  void Spawn(std::function<void()> fn);
  // Waits for every task started so far.
  void JoinAll();

 private:
  struct Task {
    std::thread thread;
    bool done = false;  // REQUIRES: mu_ held
  };
  std::mutex mu_;
  std::list<std::shared_ptr<Task>> tasks_;  // REQUIRES: mu_ held
};

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_TASK_GROUP_H_
