// The single-instance service ("single-instance"): only one process of the application runs
// per user. A second launch hands its arguments and working directory to the running one
// (GApplication over the D-Bus session bus on Linux) and ends with exit code 0 without a
// window; the running one calls the given callback and every App::on_second_launch handler
// (the deep-link service reports the links among the arguments).
//
// Threads: the callback runs on the main thread of the running instance.
#pragma once

#include <memory>

#include "host/core/app.h"

namespace host {

std::unique_ptr<Service> make_single_instance_service(SecondLaunchHandler on_second_launch = {});

}  // namespace host
