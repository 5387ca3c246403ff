// Lanes for jobs that may block for long (child processes a command waits for): each lane runs
// at most one job at a time, on a thread of its own, so a hung child never holds the worker
// pool that serves the pages, their assets and SQL.
//
// While a lane's job runs, a caller with the same key joins it and gets the same answer; a
// caller with another key is turned away (Busy) and its reply is never called. After
// shutdown() every call is turned away (Closed).
//
// Threads: run() from any thread; a job and the replies of its callers run on the lane's
// thread. Owns: the lanes' threads; shutdown() (and the destructor) waits for running jobs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace host {

// A job's answer: ok with a value, or not ok with the error text as a JSON string.
struct LaneAnswer {
  bool ok = true;
  nlohmann::json value;
};

class TaskLanes {
 public:
  using Job = std::function<LaneAnswer()>;
  using Reply = std::function<void(const LaneAnswer&)>;
  enum class Admission { Started, Joined, Busy, Closed };

  TaskLanes() = default;
  ~TaskLanes();
  TaskLanes(const TaskLanes&) = delete;
  TaskLanes& operator=(const TaskLanes&) = delete;

  Admission run(std::string_view lane, std::string key, Job job, Reply reply);
  // Turns new calls away and waits for the running jobs (their callers are answered).
  void shutdown();

 private:
  struct Lane {
    bool running = false;
    std::string key;
    std::vector<Reply> replies;
    std::thread thread;  // the last job's thread, joined before the next starts
  };
  void finish(Lane& lane, const LaneAnswer& answer);

  std::mutex m_mutex;
  std::map<std::string, Lane, std::less<>> m_lanes;
  bool m_closed = false;
};

}  // namespace host
