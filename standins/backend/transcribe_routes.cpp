// Speech to text: "/transcribe" (signed in) and "/transcribe-free" (the client's "/api/..." paths). The body is the clip
// as recorded (WebM or Ogg with Opus) or raw 16 kHz mono float samples
// ("application/octet-stream"); the answer is {text}. Recognition is real and offline.

#include <memory>
#include <mutex>
#include <stdexcept>

#include "clip_decode.h"
#include "recognizer.h"
#include "server.h"

namespace standin {

namespace {

// The model loads once per process, on the first clip; a failed load is retried next time.
speech::Recognizer* recognizer(std::string& error) {
  static std::mutex mutex;
  static std::unique_ptr<speech::Recognizer> instance;
  std::lock_guard lock(mutex);
  if (!instance) {
    try {
      instance = std::make_unique<speech::Recognizer>();
    } catch (const std::exception& e) {
      error = e.what();
      return nullptr;
    }
  }
  return instance.get();
}

void transcribe(const httplib::Request& req, httplib::Response& res) {
  auto decoded = decode_clip(req.body, req.get_header_value("Content-Type"));
  if (auto* err = std::get_if<DecodeError>(&decoded)) {
    reply_error(res, 400, err->message);
    return;
  }
  std::string error;
  auto* r = recognizer(error);
  if (!r) {
    reply_error(res, 503, "speech recogniser unavailable: " + error);
    return;
  }
  try {
    reply_json(res, {{"text", r->recognize(std::get<DecodedClip>(decoded).samples)}});
  } catch (const std::exception& e) {
    reply_error(res, 500, std::string("recognition failed: ") + e.what());
  }
}

}  // namespace

void install_transcribe_routes(Server& server) {
  server.post("/transcribe", [](const httplib::Request& req, httplib::Response& res) {
    if (!authenticated_subject(req)) {
      reply_error(res, 401, "sign-in required");
      return;
    }
    transcribe(req, res);
  });
  server.post("/transcribe-free", transcribe);
}

}  // namespace standin
