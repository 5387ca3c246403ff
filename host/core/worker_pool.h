// A fixed pool of worker threads for command bodies that run as tasks (the async runtime's
// workers): disk, network and child-process work that must not block the main loop.
//
// Threads: post() from any thread; jobs run on the pool's threads in FIFO order per pool.
// Owns: its threads; the destructor finishes queued jobs and joins them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class WorkerPool {
 public:
  // 0 threads: one per hardware thread, at least 4.
  explicit WorkerPool(std::size_t threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job. An exception escaping a job is logged and swallowed.
  void post(std::function<void()> job);
  // Stops taking jobs, runs what is queued and joins the threads. Idempotent.
  void shutdown();
  std::size_t thread_count() const { return m_threads.size(); }

 private:
  void work();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  std::vector<std::thread> m_threads;
  bool m_stopping = false;
};

}  // namespace host
