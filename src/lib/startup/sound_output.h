// A desktop without any sound output. The web view's audio engine (WebKitGTK on GStreamer)
// then holds the page's main thread, without end, at the first audio node or resume of an
// audio context: its output never negotiates and nothing tells the page. Found so at start,
// the program has the web view render its audio into a sink that needs no device, so the page
// runs and listens as usual, and tells the pages that nothing they play can be heard.
//
// Threads: start-up only (before the web view's first process).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/core/service.h"

namespace vora {

// GStreamer's feature ranks (GST_PLUGIN_FEATURE_RANK) with the device-less audio sink ranked
// first, after the ranks already set in `current`.
std::string ranks_without_sound_output(std::string_view current);

// The document-start script that tells the pages there is no sound output.
std::string_view no_sound_output_script();

// The service that adds no_sound_output_script to every page (it has no commands).
std::unique_ptr<host::Service> make_no_sound_output_service();

// When the sound server answers that it has no sink: sets the ranks for the web view's
// processes and returns the service to register; nothing otherwise.
std::unique_ptr<host::Service> prepare_for_missing_sound_output();

}  // namespace vora
