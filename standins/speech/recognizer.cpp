#include "recognizer.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace standin::speech {

namespace {

std::string default_model_dir() {
  if (const char* dir = std::getenv("VORA_POCKETSPHINX_MODEL_DIR"); dir && *dir) return dir;
  return "/usr/share/pocketsphinx/model/en-us";
}

// pocketsphinx's hypothesis keeps filler markers such as "<sil>" or "[noise]" out already, but
// a pronunciation variant comes back as "word(2)"; strip that and tidy the spacing.
std::string tidy(const char* hyp) {
  std::string out;
  bool in_variant = false;
  for (const char* p = hyp; *p; ++p) {
    char c = *p;
    if (c == '(') {
      in_variant = true;
      continue;
    }
    if (in_variant) {
      if (c == ')') in_variant = false;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      continue;
    }
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

struct Recognizer::Impl {
  cmd_ln_t* config = nullptr;
  ps_decoder_t* decoder = nullptr;
  ~Impl() {
    if (decoder) ps_free(decoder);
    if (config) cmd_ln_free_r(config);
  }
};

Recognizer::Recognizer(RecognizerOptions options) : m_impl(std::make_unique<Impl>()) {
  namespace fs = std::filesystem;
  const fs::path dir = options.model_dir.empty() ? default_model_dir() : options.model_dir;
  const std::string hmm = (dir / "en-us").string();
  const std::string lm = (dir / "en-us.lm.bin").string();
  const std::string dict = (dir / "cmudict-en-us.dict").string();
  for (const auto& p : {hmm, lm, dict}) {
    if (!fs::exists(p)) throw std::runtime_error("speech model file missing: " + p);
  }
  // "-cmn batch": each utterance is normalised by its own cepstral mean (see recognize).
  m_impl->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(),
                               "-dict", dict.c_str(), "-cmn", "batch", "-logfn", "/dev/null",
                               nullptr);
  if (!m_impl->config) throw std::runtime_error("speech recogniser: bad configuration");
  m_impl->decoder = ps_init(m_impl->config);
  if (!m_impl->decoder) throw std::runtime_error("speech recogniser: model could not be loaded");
}

Recognizer::~Recognizer() = default;

std::string Recognizer::recognize(std::span<const int16_t> samples) {
  if (samples.empty()) return {};
  // Clips cut at a voice onset start mid-word; the decoder needs a little quiet around the
  // speech to place the first and last words, so 300 ms of silence frame the samples.
  constexpr size_t kQuiet = kSampleRate * 3 / 10;
  std::vector<int16_t> utterance(kQuiet + samples.size() + kQuiet, 0);
  std::copy(samples.begin(), samples.end(), utterance.begin() + kQuiet);
  std::lock_guard lock(m_mutex);
  ps_decoder_t* ps = m_impl->decoder;
  // Every clip is heard on its own: a new stream (the noise estimate starts over) and the whole
  // clip given as one full utterance, so the cepstral mean is this clip's own. Fed in slices,
  // the decoder would keep a running mean carried over from clip to clip, and the same samples
  // would give other words depending on what it had heard before.
  if (ps_start_stream(ps) < 0 || ps_start_utt(ps) < 0)
    throw std::runtime_error("speech recogniser: cannot start utterance");
  if (ps_process_raw(ps, utterance.data(), utterance.size(), FALSE, TRUE) < 0) {
    ps_end_utt(ps);
    throw std::runtime_error("speech recogniser: decoding failed");
  }
  ps_end_utt(ps);
  int32 score = 0;
  const char* hyp = ps_get_hyp(ps, &score);
  return hyp ? tidy(hyp) : std::string();
}

void Recognizer::to_int16(std::span<const float> in, std::span<int16_t> out) {
  const size_t n = std::min(in.size(), out.size());
  for (size_t i = 0; i < n; ++i) {
    float v = in[i];
    if (!std::isfinite(v)) v = 0.0f;
    v = std::clamp(v, -1.0f, 1.0f);
    out[i] = static_cast<int16_t>(std::lrint(v * 32767.0f));
  }
}

}  // namespace standin::speech
