/*
 * Maps command names to handlers and turns what a handler returns or throws into the invoke's
 * answer. add() wraps a value-returning handler in answer_with() and stores it through add_raw(),
 * so handle() has one kind of handler to look up and run, on the calling thread or as a task.
 */
#include "host/core/service.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "host/core/app.h"

namespace host {

void answer_with(const Invoke& invoke, const std::function<json()>& body) {
  try {
    invoke.resolve(body());
  } catch (const ArgumentError& e) {
    invoke.reject(invalid_args_message(invoke.command(), e.arg(), e.reason()));
  } catch (const std::exception& e) {
    invoke.reject(e.what());
  } catch (...) {
    invoke.reject("command " + invoke.command() + " failed");
  }
}

CommandService& CommandService::add(std::string command, Handler handler, RunOn run_on) {
  return add_raw(
      std::move(command),
      [handler = std::move(handler)](App& app, const Invoke& invoke) {
        answer_with(invoke, [&] { return handler(app, invoke); });
      },
      run_on);
}

CommandService& CommandService::add_raw(std::string command, RawHandler handler, RunOn run_on) {
  // emplace() gets a copy of the name, so it is still intact for the message below.
  if (!m_commands.emplace(command, Entry{std::move(handler), run_on}).second) {
    std::fprintf(stderr, "service %s: command %s registered twice\n", m_name.c_str(),
                 command.c_str());
    std::abort();
  }
  return *this;
}

bool CommandService::has(std::string_view command) const { return m_commands.contains(command); }

bool CommandService::handle(App& app, std::string_view command, Invoke invoke) {
  auto it = m_commands.find(command);
  if (it == m_commands.end()) return false;
  const Entry& entry = it->second;
  // Handler and invoke are captured by copy, since a task can run after this call has returned;
  // the app is held by reference and must outlive it.
  auto run = [&app, handler = entry.handler, invoke]() {
    // Needed for raw handlers; those from add() already have their exceptions turned into answers
    // inside answer_with().
    try {
      handler(app, invoke);
    } catch (const ArgumentError& e) {
      invoke.reject(invalid_args_message(invoke.command(), e.arg(), e.reason()));
    } catch (const std::exception& e) {
      invoke.reject(e.what());
    } catch (...) {
      invoke.reject("command " + invoke.command() + " failed");
    }
  };
  if (entry.run_on == RunOn::Task)
    app.spawn_task(std::move(run));
  else
    run();
  // True means the command exists, even if its handler rejected.
  return true;
}

}  // namespace host
