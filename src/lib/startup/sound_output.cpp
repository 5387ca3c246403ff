#include "startup/sound_output.h"

#include <chrono>
#include <cstdlib>

#include "audio_capture/sound_output.h"
#include "host/core/app.h"
#include "host/core/log.h"

namespace vora {

namespace {

using namespace std::chrono_literals;

// A local server answers in milliseconds; one that does not is left alone.
constexpr auto kQueryLimit = 2s;
constexpr std::string_view kRanks = "GST_PLUGIN_FEATURE_RANK";
// GStreamer's fake audio sink plays in real time into nothing; ranked first, the automatic
// audio sink picks it over the sound server's sink that cannot negotiate.
constexpr std::string_view kDevicelessSink = "fakeaudiosink:MAX";

constexpr std::string_view kScript = R"JS((() => {
  if (window.top !== window) return;
  Object.defineProperty(window, "__VORA_NO_SOUND_OUTPUT__", { value: true, enumerable: false, writable: false, configurable: false });
})();)JS";

class NoSoundOutputService : public host::Service {
 public:
  std::string_view name() const override { return "sound-output"; }
  void attach(host::App& app) override { app.add_document_script(std::string(kScript)); }
  bool handle(host::App&, std::string_view, host::Invoke) override { return false; }
};

}  // namespace

std::string ranks_without_sound_output(std::string_view current) {
  std::string ranks(current);
  if (!ranks.empty() && ranks.back() != ',') ranks += ',';
  return ranks + std::string(kDevicelessSink);
}

std::string_view no_sound_output_script() { return kScript; }

std::unique_ptr<host::Service> make_no_sound_output_service() {
  return std::make_unique<NoSoundOutputService>();
}

std::unique_ptr<host::Service> prepare_for_missing_sound_output() {
  if (audio_capture::pulse_sound_output(kQueryLimit) != audio_capture::SoundOutput::Missing)
    return nullptr;
  const char* current = std::getenv(std::string(kRanks).c_str());
  ::setenv(std::string(kRanks).c_str(), ranks_without_sound_output(current ? current : "").c_str(),
           1);
  host::log::warn("the sound server has no output device; replies cannot be heard");
  return make_no_sound_output_service();
}

}  // namespace vora
