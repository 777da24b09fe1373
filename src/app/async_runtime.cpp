/*
 * Runs queued tasks in order of arrival on threads that spawn starts as needed. The queue, the
 * idle count and the thread list are shared under lock_.
 */
#include "app/async_runtime.h"

namespace qm {

AsyncRuntime::~AsyncRuntime() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void AsyncRuntime::spawn(Task task) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.emplace_back(next_id_++, std::move(task));
    // A woken thread still counts as idle until it takes its task, so idle threads are weighed
    // against queued tasks: one idle thread and two tasks start another.
    if (idle_ < queue_.size() && threads_.size() < kMaxThreads) {
      threads_.emplace_back([this] { work(); });
    }
  }
  wake_.notify_one();
}

std::size_t AsyncRuntime::threads() const {
  std::lock_guard<std::mutex> hold(lock_);
  return threads_.size();
}

void AsyncRuntime::work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    ++idle_;
    wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // Tests the queue, not stopping_, so the destructor's join waits until queued tasks have run.
    if (queue_.empty()) return;  // stopping with nothing left to do
    auto [id, task] = std::move(queue_.front());
    queue_.pop_front();
    hold.unlock();
    task(id);
    hold.lock();
  }
}

AsyncRuntime& AsyncRuntime::shared() {
  // Leaked on purpose: pool threads may still be answering when the process exits.
  static AsyncRuntime* runtime = new AsyncRuntime();
  return *runtime;
}

}  // namespace qm
