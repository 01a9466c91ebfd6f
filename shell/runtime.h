// The shell's runtime for background work: a few worker threads taking tasks in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zen::shell {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 2) : workers_(workers) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Workers are detached: the process ends without joining them.
  void spawn(std::function<void()> task);

 private:
  void work();
  unsigned workers_;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace zen::shell
