/*
 * Runs each task on its own thread: the thread marks its task done under mu_, the next Spawn joins
 * the marked ones, and JoinAll takes whatever is left.
 */
#include "shell/task_group.h"

#include <vector>

namespace vantrel::shell {

void TaskGroup::Spawn(std::function<void()> fn) {
  std::vector<std::shared_ptr<Task>> finished;
  MutexLock lock(mu_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if ((*it)->done) {
      finished.push_back(*it);
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& task : finished) task->thread.join();  // done: returns at once
  auto task = std::make_shared<Task>();
  Task* raw = task.get();
  tasks_.push_back(task);
  task->thread = std::thread([this, raw, fn = std::move(fn)] {
    fn();
    MutexLock done_lock(mu_);
    raw->done = true;
  });
}

void TaskGroup::JoinAll() {
  std::list<std::shared_ptr<Task>> tasks;
  {
    // The list is taken under the lock but joined without it, since a task needs mu_ to mark
    // itself done before its thread can end.
    MutexLock lock(mu_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) {
    if (task->thread.joinable()) task->thread.join();
  }
}

}  // namespace vantrel::shell
