/*
 * Plays the render runner without background work: progress is worked out from the clock when a
 * handler calls advance, which turns elapsed time into finished variants and files them in the
 * store. The generate route checks a brief and starts a Job, and later requests move it on. The
 * job handlers and the reset hook share one RunnerState behind its mutex; a handler has to lock
 * and advance before reading jobs or variants, or it reports stale progress.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "server.h"
#include "studio_store.h"

// The ad studio's backend: the variant library, staff decisions, studio settings, the review
// stats, and the render runner, played on a scripted timeline: a generation request starts a
// job that renders one variant every `step_ms` (measured from the request, applied whenever
// the jobs or the variants are read), adds each finished variant to the library, and ends
// done, or in error after `fail_after` variants when the test control scripts a failure.
// Every endpoint is staff-only. Test control:
//   POST /__control/studio/seed {variants?, approvals?, published?, settings?, stats?}
//        empties the studio (jobs and scripts included) and seeds it
//   POST /__control/studio/render {step_ms?, fail_after?, error?, start_message?}

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

// A job starts as running and moves once to done or error; advance skips it from then on.
// completed is both the number of variants filed and the zero-based index of the next one.
struct Job {
  std::string id;
  std::string status = "running";
  int total = 0;
  int completed = 0;
  std::string message;
  std::string error;
  nlohmann::json brief;
  std::string media_base;  // where the rendered videos are said to be uploaded
  Clock::time_point started;
};

// Read afresh on each advance, so a new pace or failure point reaches a job that is already
// running. start_message is the exception: it is copied into a job when that job starts.
struct RenderScript {
  int step_ms = 800;
  int fail_after = -1;  // -1: never fails
  std::string error = "render runner crashed";
  std::string start_message;
};

struct RunnerState {
  std::mutex mutex;
  std::vector<Job> jobs;
  RenderScript script;
  int next_id = 1;
};

const std::vector<std::string> kHooks = {"joke", "fact", "question", "statement"};
const std::vector<std::string> kTones = {"warm", "playful", "awe", "intimate", "urgent"};
const std::vector<std::string> kAnimations = {"orb", "particles", "waveform"};
const std::vector<std::string> kFormats = {"vertical", "square", "horizontal"};

// The values a lever of the brief rotates through, else the fallback list.
std::vector<std::string> lever_values(const nlohmann::json& brief, const std::string& key,
                                      const std::vector<std::string>& fallback) {
  // Entries that are not strings are dropped, and an absent or emptied list gives the fallback.
  // render_variant needs a non-empty result, because it takes n modulo the size.
  const auto levers = brief.value("levers", nlohmann::json::object());
  if (levers.is_object() && levers.contains(key) && levers[key].is_object()) {
    std::vector<std::string> out;
    for (auto& v : levers[key].value("values", nlohmann::json::array()))
      if (v.is_string()) out.push_back(v.get<std::string>());
    if (!out.empty()) return out;
  }
  return fallback;
}

// n counts from zero while ids and titles count from one: n = 0 of job-1 is job-1-v1. Each lever
// wraps at its own list's length, so with the default four hooks and five tones, n = 4 is back at
// joke but has reached urgent.
nlohmann::json render_variant(const Job& job, int n) {
  const auto& brief = job.brief;
  const auto hooks = lever_values(brief, "hook", kHooks);
  const auto tones = lever_values(brief, "tone", kTones);
  const auto lengths = lever_values(brief, "length", {"12"});
  const std::string id = job.id + "-v" + std::to_string(n + 1);
  const std::string theme = brief.value("theme", "");
  const std::string title = (theme.empty() ? std::string("Vora") : theme) + " #" + std::to_string(n + 1);
  const std::string script = "Meet Vora, the companion that remembers what matters to you. Take " +
                             std::to_string(n + 1) + ".";
  // std::stod throws on text that isn't a number, and the catch then keeps the 12 set here. With
  // lengths 6 and 15, n = 2 wraps to 6.
  double duration = 12;
  try {
    duration = std::stod(lengths[static_cast<size_t>(n) % lengths.size()]);
  } catch (const std::exception&) {
  }
  nlohmann::json mp4 = nlohmann::json::object();
  for (auto& f : brief.value("formats", nlohmann::json::array()))
    if (f.is_string()) mp4[f.get<std::string>()] = job.media_base + "/ad-media/" + id + "-" + f.get<std::string>() + ".mp4";
  return {{"id", id},
          {"title", title},
          {"script", script},
          {"captions", nlohmann::json::array({{{"text", "Meet Vora"}, {"startSec", 0}, {"endSec", 2}},
                                              {{"text", "It remembers what matters"}, {"startSec", 2}, {"endSec", 4.5}}})},
          {"durationSec", duration},
          {"hookType", hooks[static_cast<size_t>(n) % hooks.size()]},
          {"emotion", tones[static_cast<size_t>(n) % tones.size()]},
          {"animation", kAnimations[static_cast<size_t>(n) % kAnimations.size()]},
          {"mp4", mp4},
          {"postCaptions",
           {{"tiktok", title + " #vora"}, {"instagram", title + " · link in bio"}, {"facebook", title}}}};
}

// Moves every running job along the timeline and files the variants it finished.
void advance(RunnerState& state, Store& store) {
  // The caller must hold the state's mutex, since the jobs are changed here without locking it.
  const auto now = Clock::now();
  for (auto& job : state.jobs) {
    if (job.status != "running") continue;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - job.started).count();
    // Whole steps only, capped at the total: 1700 ms at 800 ms a step makes 2 variants due. The
    // cap also keeps the result within int, and the inner max rules out a division by zero.
    int due = static_cast<int>(std::min<int64_t>(job.total, elapsed / std::max(1, state.script.step_ms)));
    // With fail_after = 3 and 5 variants wanted, the job files 3 and ends in error. 0 fails before
    // the first variant, and a value equal to the total still gives error, because this is tested
    // before done.
    const bool fails = state.script.fail_after >= 0 && due >= state.script.fail_after;
    if (fails) due = std::min(due, state.script.fail_after);
    // Starting at completed files each variant once, however often the jobs are read. If step_ms
    // was raised meanwhile, due can fall below completed; the loop then does nothing.
    for (; job.completed < due; ++job.completed) studio::put_variant(store, render_variant(job, job.completed));
    if (fails) {
      job.status = "error";
      job.error = state.script.error;
    } else if (job.completed >= job.total) {
      job.status = "done";
    } else if (job.completed > 0) {
      job.message = "rendered " + std::to_string(job.completed) + ", rendering variant " + std::to_string(job.completed + 1);
    }
  }
}

nlohmann::json job_json(const Job& job) {
  nlohmann::json out = {{"id", job.id}, {"status", job.status}, {"total", job.total}, {"completed", job.completed}};
  if (!job.message.empty()) out["message"] = job.message;
  if (!job.error.empty()) out["error"] = job.error;
  return out;
}

bool in(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Why the brief cannot be rendered, or "" when it can.
std::string brief_problem(const nlohmann::json& b) {
  if (!b.is_object()) return "the brief must be an object";
  if (!b.contains("count") || !b["count"].is_number_integer()) return "count must be a whole number";
  // Read as 64 bits and held to 1 to 50 here, which is what lets the generate route read count as
  // int.
  const auto count = b["count"].get<int64_t>();
  if (count < 1 || count > 50) return "count must be between 1 and 50";
  const auto formats = b.value("formats", nlohmann::json());
  if (!formats.is_array() || formats.empty()) return "choose at least one format";
  for (auto& f : formats)
    if (!f.is_string() || !in(kFormats, f.get<std::string>())) return "unknown format";
  const std::string mode = b.value("mode", "");
  if (mode != "explore" && mode != "sample") return "mode must be explore or sample";
  return "";
}

// rfind from position 0 can match only at the start, so this is a prefix test. It is
// case-sensitive and looks at the scheme alone.
bool is_web_url(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

}  // namespace

void install_studio_routes(Server& server) {
  // Shared ownership keeps the runner state alive after this function returns. The store is
  // captured by reference, so it has to outlive the handlers.
  auto state = std::make_shared<RunnerState>();
  // Job ids repeat from job-1 after a reset, which also clears the variants filed under the old
  // ids.
  studio::add_reset_hook([state] {
    std::lock_guard lock(state->mutex);
    state->jobs.clear();
    state->script = RenderScript{};
    state->next_id = 1;
  });
  Store& store = server.store();

  server.get("/ad-studio/variants", [state, &store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    {
      std::lock_guard lock(state->mutex);
      advance(*state, store);
    }
    reply_json(res, {{"variants", studio::variants(store)}});
  });

  server.del(R"(/ad-studio/variants/(.+))", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    if (!studio::delete_variant(store, req.matches[1].str())) {
      reply_error(res, 404, "no such variant");
      return;
    }
    reply_json(res, {{"ok", true}});
  });

  server.get("/ad-studio/approvals", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    reply_json(res, {{"approvals", studio::approvals(store)}});
  });

  server.post("/ad-studio/approvals", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    // Missing fields become null. A missing id is answered with 404, while a missing decision
    // counts as null and clears the one on record.
    const auto id = body->value("variantId", nlohmann::json());
    const auto decision = body->value("decision", nlohmann::json());
    // Jobs are not advanced here, so a variant can be decided on only after another request has
    // filed it.
    if (!id.is_string() || !studio::variant(store, id.get<std::string>())) {
      reply_error(res, 404, "no such variant");
      return;
    }
    if (!decision.is_null() && !(decision.is_string() && (decision == "approved" || decision == "rejected"))) {
      reply_error(res, 400, "decision must be approved, rejected or null");
      return;
    }
    studio::set_approval(store, id.get<std::string>(), decision.is_null() ? "" : decision.get<std::string>());
    reply_json(res, {{"ok", true}});
  });

  server.get("/ad-studio/settings", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    reply_json(res, {{"settings", studio::settings(store)}});
  });

  server.post("/ad-studio/settings", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    const auto key = body->value("key", nlohmann::json());
    const auto value = body->value("value", nlohmann::json());
    if (!key.is_string() || key.get<std::string>().empty() || !value.is_string()) {
      reply_error(res, 400, "key and value must be text");
      return;
    }
    // the Facebook destination link is appended to public posts: a web address or nothing
    if (key == "fb_link" && !value.get<std::string>().empty() && !is_web_url(value.get<std::string>())) {
      reply_error(res, 400, "fb_link must be an http(s) address");
      return;
    }
    studio::set_setting(store, key.get<std::string>(), value.get<std::string>());
    reply_json(res, {{"ok", true}});
  });

  server.get("/ad-studio/stats", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    reply_json(res, {{"stats", studio::stats(store)}});
  });

  server.post("/ad-studio/generate", [state, &store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    if (const auto problem = brief_problem(*body); !problem.empty()) {
      reply_error(res, 400, problem);
      return;
    }
    std::lock_guard lock(state->mutex);
    // Advancing first lets a job whose time is up end now, so it doesn't turn the new one away
    // with a 409.
    advance(*state, store);
    for (auto& job : state->jobs) {
      if (job.status == "running") {
        reply_json(res, {{"error", "The render runner is busy with " + job.id + "."}}, 409);
        return;
      }
    }
    // No job is running at this point and the mutex is held to the end, so at most one job runs at
    // a time and the oldest entry dropped below is a finished one.
    Job job;
    job.id = "job-" + std::to_string(state->next_id++);
    job.total = body->at("count").get<int>();
    job.brief = *body;
    job.message = state->script.start_message;
    // Kept in the job because its variants are rendered during later requests, which may carry
    // another Host header.
    job.media_base = "http://" + req.get_header_value("Host");
    job.started = Clock::now();
    state->jobs.push_back(job);
    // the backend shows the latest few jobs
    if (state->jobs.size() > 5) state->jobs.erase(state->jobs.begin());
    reply_json(res, {{"message", "Render " + job.id + " started: " + std::to_string(job.total) + " variants."}, {"jobId", job.id}},
               202);
  });

  server.get("/ad-studio/jobs", [state, &store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    std::lock_guard lock(state->mutex);
    advance(*state, store);
    nlohmann::json jobs = nlohmann::json::array();
    for (auto& job : state->jobs) jobs.push_back(job_json(job));
    reply_json(res, {{"jobs", jobs}});
  });

  if (server.options().test_control) {
    // This handler must not hold the runner's mutex: reset runs the hook above, which locks it,
    // and one thread can't lock a std::mutex twice.
    server.http().Post("/__control/studio/seed", [&store](const httplib::Request& req, httplib::Response& res) {
      auto body = parse_body(req, res);
      if (!body) return;
      studio::reset(store, *body);
      reply_json(res, {{"ok", true}});
    });
    server.http().Post("/__control/studio/render", [state](const httplib::Request& req, httplib::Response& res) {
      auto body = parse_body(req, res);
      if (!body) return;
      std::lock_guard lock(state->mutex);
      // Fields left out keep their current values, so the script can be changed piece by piece.
      state->script.step_ms = std::max(1, body->value("step_ms", state->script.step_ms));
      state->script.fail_after = body->value("fail_after", state->script.fail_after);
      state->script.error = body->value("error", state->script.error);
      state->script.start_message = body->value("start_message", state->script.start_message);
      reply_json(res, {{"ok", true}});
    });
  }
}

}  // namespace standin
