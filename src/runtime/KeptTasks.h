#pragma once
// The tasks an object started and must cancel when it goes. Finished ones are dropped as new
// ones come, so a long-lived owner keeps only what still runs. Owner's executor only.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "runtime/Spawn.h"

namespace tavrin::runtime {

class KeptTasks {
 public:
  void keep(TaskHandle<> task) {
    std::erase_if(tasks_, [](const TaskHandle<>& kept) { return kept.isDone(); });
    tasks_.push_back(std::move(task));
  }
  void cancelAll() const {
    for (const auto& task : tasks_) task.cancel();
  }
  std::size_t size() const { return tasks_.size(); }

 private:
  std::vector<TaskHandle<>> tasks_;
};

}  // namespace tavrin::runtime
