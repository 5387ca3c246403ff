/*
 * Runs at most one job per named lane and hands its answer to the callers that joined. run()
 * decides admission under the mutex, a new thread runs the job, and finish() frees the lane before
 * it calls the replies, so a reply may start the lane's next job.
 */
#include "host/core/task_lanes.h"

#include <exception>

#include "host/core/log.h"

namespace host {

TaskLanes::~TaskLanes() { shutdown(); }

TaskLanes::Admission TaskLanes::run(std::string_view name, std::string key, Job job,
                                    Reply reply) {
  std::thread finished;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return Admission::Closed;
    auto it = m_lanes.find(name);
    if (it == m_lanes.end()) it = m_lanes.emplace(std::string(name), Lane{}).first;
    Lane& lane = it->second;
    if (lane.running) {
      if (lane.key != key) return Admission::Busy;
      lane.replies.push_back(std::move(reply));
      return Admission::Joined;
    }
    lane.running = true;
    lane.key = std::move(key);
    lane.replies.push_back(std::move(reply));
    // The previous job has left the lane (running is false), so its thread ends at once.
    finished = std::move(lane.thread);
    // The lane is captured by reference: std::map doesn't move its nodes and no lane is erased.
    // The thread can't pass finish()'s lock until this one is released, so the assignment is
    // complete by then.
    lane.thread = std::thread([this, &lane, job = std::move(job)] {
      LaneAnswer answer;
      try {
        answer = job();
      } catch (const std::exception& e) {
        answer = {false, e.what()};
      } catch (...) {
        answer = {false, "task failed"};
      }
      finish(lane, answer);
    });
  }
  // Joined without the lock, because the old thread may still be in a reply that calls run().
  if (finished.joinable()) {
    // A reply that starts the lane's next job runs on the finished thread itself.
    if (finished.get_id() == std::this_thread::get_id())
      finished.detach();
    else
      finished.join();
  }
  return Admission::Started;
}

void TaskLanes::finish(Lane& lane, const LaneAnswer& answer) {
  std::vector<Reply> replies;
  {
    std::lock_guard lock(m_mutex);
    // Taking the replies and clearing running in one locked step means a late caller either is in
    // this list or starts a new job.
    replies.swap(lane.replies);
    lane.running = false;
    lane.key.clear();
  }
  for (const auto& reply : replies) {
    try {
      reply(answer);
    } catch (const std::exception& e) {
      log::error(std::string("[host] lane reply failed: ") + e.what());
    }
  }
}

void TaskLanes::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    // Moved out here and joined after unlocking, since finish() needs the mutex. A second
    // shutdown() finds no joinable thread.
    for (auto& [name, lane] : m_lanes)
      if (lane.thread.joinable()) threads.push_back(std::move(lane.thread));
  }
  for (auto& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();
    else
      thread.join();
  }
}

}  // namespace host
