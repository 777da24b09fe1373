#pragma once
// Row-parallel work: a buffer of rows is cut into one run of consecutive rows
// per worker thread (at most 16), each worker fills only its own slice, and
// the call returns when all have finished. A worker's exception, or a thread
// that cannot start, is rethrown here as an unexpected failure of the stage.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace qm::raw {

inline constexpr std::size_t MAX_STAGE_THREADS = 16;

// Logical processors as the system reports them: 4 when it reports none, at most 16.
inline std::size_t stage_thread_limit() {
  const unsigned reported = std::thread::hardware_concurrency();
  return std::min<std::size_t>(reported == 0 ? 4 : reported, MAX_STAGE_THREADS);
}

// How a buffer of `rows` rows is split: chunks of `rows_per_chunk` rows (the
// last one may be shorter), one thread each.
struct ChunkPlan {
  std::size_t threads = 1;
  std::size_t rows_per_chunk = 1;
};

inline ChunkPlan plan_chunks(std::size_t rows, std::size_t limit) {
  const std::size_t threads = std::min(std::max<std::size_t>(rows, 1), limit);
  const std::size_t per = std::max<std::size_t>((rows + threads - 1) / threads, 1);
  return {threads, per};
}

// body(std::span<T> chunk, std::size_t chunk_index, std::size_t rows_per_chunk):
// the chunk's first row is chunk_index * rows_per_chunk. `row_length` must be
// at least 1.
template <class T, class Body>
void par_chunks(std::span<T> buffer, std::size_t row_length, Body&& body,
                std::size_t thread_limit = stage_thread_limit()) {
  const std::size_t rows = buffer.size() / std::max<std::size_t>(row_length, 1);
  const ChunkPlan plan = plan_chunks(rows, thread_limit);
  const std::size_t chunk_len = std::max<std::size_t>(row_length, 1) * plan.rows_per_chunk;
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto run = [&](std::size_t c, std::span<T> chunk) {
    try {
      body(chunk, c, plan.rows_per_chunk);
    } catch (...) {
      std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(plan.threads + 1);
  try {
    for (std::size_t c = 0, start = 0; start < buffer.size(); ++c, start += chunk_len)
      workers.emplace_back(run, c, buffer.subspan(start, std::min(chunk_len, buffer.size() - start)));
  } catch (...) {
    for (auto& w : workers) w.join();
    throw;
  }
  for (auto& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
}

// body(first_row, row_count) for runs of consecutive rows out of `rows`,
// split as par_chunks splits a buffer of that many rows: for a stage whose
// workers read rows of one picture and write them elsewhere.
template <class Body>
void par_rows(std::size_t rows, Body&& body, std::size_t thread_limit = stage_thread_limit()) {
  // A byte a row stands in for the rows: the split depends only on their count.
  std::vector<char> marks(rows);
  par_chunks(
      std::span<char>(marks), 1,
      [&](std::span<char> chunk, std::size_t c, std::size_t per) { body(c * per, chunk.size()); }, thread_limit);
}

}  // namespace qm::raw
