#pragma once
// The pool that runs the long commands off the main thread. It starts with
// the first task and grows a thread whenever every thread is busy, so a slow
// decode never holds up a thumbnail sent after it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {

class AsyncRuntime {
 public:
  using Task = std::function<void(std::uint64_t task_id)>;

  AsyncRuntime() = default;
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;
  ~AsyncRuntime();

  // Queues the task; it runs on a pool thread and is given its task number.
  void spawn(Task task);
  std::size_t threads() const;

  // The process-wide runtime, created on first use.
  static AsyncRuntime& shared();

 private:
  void work();

  static constexpr std::size_t kMaxThreads = 512;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::pair<std::uint64_t, Task>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::uint64_t next_id_ = 1;
  bool stopping_ = false;
};

}  // namespace qm
