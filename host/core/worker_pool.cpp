/*
 * Feeds one mutex-guarded queue to a fixed set of threads: post() appends a job and wakes one
 * thread, work() pops it and runs it outside the lock. shutdown() sets the stopping flag; from
 * then on post() drops new jobs silently while the threads drain the queue.
 */
#include "host/core/worker_pool.h"

#include <algorithm>
#include <exception>
#include <string>

#include "host/core/log.h"

namespace host {

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0) threads = std::max<std::size_t>(4, std::thread::hardware_concurrency());
  m_threads.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void WorkerPool::shutdown() {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping && m_threads.empty()) return;
    m_stopping = true;
  }
  m_wake.notify_all();
  // A thread cannot join itself, so when a job calls shutdown() its own thread is skipped here and
  // detached below.
  for (auto& thread : m_threads)
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  for (auto& thread : m_threads)
    if (thread.joinable()) thread.detach();
  m_threads.clear();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      // The wait has ended, so an empty queue means stopping; queued jobs are therefore run before
      // a thread leaves.
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      log::error(std::string("[host] task failed: ") + e.what());
    } catch (...) {
      log::error("[host] task failed");
    }
  }
}

}  // namespace host
