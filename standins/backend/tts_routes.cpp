#include "server.h"
#include "speech_synth.h"

// Speech synthesis: POST /tts (signed in) and /tts-free {text, languageTag} answer a WAV of the
// text spoken by espeak-ng. Every answer is made fresh and marked not to be cached.

namespace standin {

namespace {

void speak(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_body(req, res);
  if (!body) return;
  if (!body->is_object() || !body->contains("text") || !(*body)["text"].is_string()) {
    reply_error(res, 400, "a speech request needs a \"text\"");
    return;
  }
  std::string tag = "en-US";
  if (body->contains("languageTag")) {
    if (!(*body)["languageTag"].is_string()) {
      reply_error(res, 400, "\"languageTag\" must be a text");
      return;
    }
    tag = (*body)["languageTag"].get<std::string>();
  }
  auto result = synthesize_wav((*body)["text"].get<std::string>(), tag);
  if (auto* error = std::get_if<SynthError>(&result)) {
    reply_error(res, error->status, error->message);
    res.set_header("Cache-Control", "no-store");
    return;
  }
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::get<std::string>(result), "audio/wav");
}

}  // namespace

void install_tts_routes(Server& server) {
  server.post("/tts", [](const httplib::Request& req, httplib::Response& res) {
    if (!authenticated_subject(req)) {
      reply_error(res, 401, "not signed in");
      return;
    }
    speak(req, res);
  });
  server.post("/tts-free", speak);

  // POST /__control/speech {rate}: the speaking rate in words per minute (tests use a fast
  // voice for short clips); {} restores the default. Only with the test control on.
  if (server.options().test_control) {
    server.http().Post("/__control/speech", [](const httplib::Request& req, httplib::Response& res) {
      auto body = parse_body(req, res);
      if (!body) return;
      if (!body->is_object() || (body->contains("rate") && !(*body)["rate"].is_number_integer())) {
        reply_error(res, 400, "\"rate\" must be a whole number of words per minute");
        return;
      }
      set_speech_rate(body->value("rate", kDefaultSpeechRate));
      reply_json(res, {{"status", "ok"}});
    });
  }
}

}  // namespace standin
