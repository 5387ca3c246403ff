/*
 * Converts between audio samples, the JSON of the speech service and readable text, without any
 * I/O or shared state. On the way out, samples become 16-bit PCM, then base64, then the content
 * field of the request body. On the way back, a successful answer is parsed strictly into optional
 * records, from which the transcript is joined. For an error answer, the status phrase and the
 * decoded body give text fit for a log line.
 */
#include "stt/stt_request.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

namespace vora::stt {

namespace {

using nlohmann::json;

// A record given as a one-element array stands for its one field's value.
std::optional<const json*> record_field(const json& record, const char* key) {
  // There are three outcomes: nullopt means the record has the wrong shape, a null pointer means
  // the field is absent or null, and any other pointer is the value itself. The pointer refers
  // into record, so it must not outlive it. For the key "transcript", both {"transcript":"hi"} and
  // ["hi"] yield "hi".
  if (record.is_object()) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return static_cast<const json*>(nullptr);
    return &*it;
  }
  if (record.is_array()) {
    if (record.size() != 1) return std::nullopt;
    if (record[0].is_null()) return static_cast<const json*>(nullptr);
    return &record[0];
  }
  return std::nullopt;
}

// Returns false only for a wrong shape or type; an absent transcript is a success that leaves
// out.transcript unset.
bool read_alternative(const json& value, SttAlternative& out) {
  auto field = record_field(value, "transcript");
  if (!field) return false;
  if (!*field) return true;
  if (!(*field)->is_string()) return false;
  out.transcript = (*field)->get<std::string>();
  return true;
}

bool read_result(const json& value, SttResult& out) {
  auto field = record_field(value, "alternatives");
  if (!field) return false;
  if (!*field) return true;
  if (!(*field)->is_array()) return false;
  // Set before the loop so that an empty array gives an empty list, distinct from an absent field.
  out.alternatives.emplace();
  for (const auto& element : **field) {
    SttAlternative alternative;
    // One bad element rejects the whole result, and through read_stt_response the whole answer.
    if (!read_alternative(element, alternative)) return false;
    out.alternatives->push_back(std::move(alternative));
  }
  return true;
}

// Writes one code point as one to four bytes: U+20AC becomes E2 82 AC. It does not check for
// surrogates or values above U+10FFFF, so callers must pass neither.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// UTF-8 with every ill-formed sequence replaced by U+FFFD (maximal subparts).
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int need = 0;
    std::uint32_t cp = 0;
    // Allowed range for the next continuation byte. Some lead bytes narrow it for the second byte:
    // E0 and F0 to exclude overlong forms, ED to exclude surrogates, F4 to exclude values above
    // U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF)
      need = 1, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // A stray continuation byte, or a lead byte that can never start a valid sequence (C0, C1,
      // F5 and up), is replaced on its own.
      append_utf8(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < in.size()) {
      auto c = static_cast<unsigned char>(in[j]);
      if (c < lo || c > hi) break;
      cp = (cp << 6) | (c & 0x3F);
      // The narrowed range applies to the second byte only; later ones take the full 80 to BF.
      lo = 0x80, hi = 0xBF;
      ++j, ++got;
    }
    if (got == need) {
      out.append(in.substr(i, j - i));
    } else {
      append_utf8(out, kReplacement);
    }
    // Resumes at the first byte that was not accepted, so that byte is examined again as a
    // possible start. E2 82 78 therefore gives one U+FFFD followed by "x".
    i = j;
  }
  return out;
}

// Decodes UTF-16 in the given byte order, with any byte-order mark already removed by the caller.
// The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
std::string utf16_lossy(std::string_view in, bool big_endian) {
  std::string out;
  auto unit = [&](std::size_t i) -> std::uint32_t {
    auto a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t i = 0;
  while (i + 1 < in.size()) {
    std::uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < in.size()) {
        std::uint32_t v = unit(i);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          i += 2;
          continue;
        }
      }
      // A high surrogate without its partner. The unit after it has not been consumed and is
      // decoded on the next pass.
      append_utf8(out, kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  // An odd number of bytes leaves half a unit at the end, which becomes one replacement.
  if (i < in.size()) append_utf8(out, kReplacement);
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Takes the charset parameter out of a Content-Type value, lowercased and without surrounding
// spaces or quotes; the result is empty when there is none. 'text/plain; charset="ISO-8859-1";
// x=y' gives iso-8859-1.
std::string charset_of(std::string_view content_type) {
  std::string type = lower(content_type);
  auto at = type.find("charset=");
  if (at == std::string::npos) return {};
  std::string value = type.substr(at + 8);
  value = value.substr(0, value.find(';'));
  auto trim = [](std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '"' || s.back() == '\'')) s.pop_back();
    while (!s.empty() && (s.front() == ' ' || s.front() == '"' || s.front() == '\'')) s.erase(0, 1);
  };
  trim(value);
  return value;
}

// Any other charset iconv knows; nothing when it knows none by that name.
std::optional<std::string> iconv_lossy(std::string_view in, const std::string& charset) {
  // Converts to UTF-8 in blocks of up to 4096 bytes. iconv advances src and lowers left by what it
  // consumed, so each pass continues where the last one stopped.
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[4096];
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, dst - buffer);
    // E2BIG only says that the output buffer is full, and the next pass goes on with an empty one.
    // Other errors mean an invalid or cut-off sequence: one input byte is replaced by U+FFFD and
    // skipped, which also guarantees that the loop ends.
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      append_utf8(out, kReplacement);
      ++src, --left;
      // Returns the converter to its initial state, so the bad sequence does not affect what
      // follows.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string to_linear16(std::span<const float> samples) {
  std::string bytes(samples.size() * 2, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    float x = samples[i];
    std::int16_t v = 0;
    // NaN has to be caught first: clamp would let it through, and converting it to an integer is
    // undefined.
    if (!std::isnan(x)) {
      x = std::clamp(x, -1.0f, 1.0f);
      // 0.5 gives 16383.5 and so 16383, stored as FF 3F. The lowest result is -32767, because -1
      // is scaled by the same factor as 1.
      v = static_cast<std::int16_t>(x * 32767.0f);  // truncates toward zero
    }
    auto u = static_cast<std::uint16_t>(v);
    bytes[2 * i] = static_cast<char>(u & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(u >> 8);
  }
  return bytes;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes takes four characters, so the final size is known in
  // advance.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the
    // neighbouring bits.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes are left over, and the missing ones count as zero bits. "fo" gives 0x666F00,
  // whose first three groups are 25, 38 and 60: "Zm8=".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string stt_request_body(std::span<const float> samples, AudioFormat format) {
  std::string content;
  {
    std::string bytes = to_linear16(samples);
    content = base64_encode(bytes);
  }  // the byte buffer is released once the content exists
  std::string body;
  // The extra 256 bytes cover the fixed JSON text and both numbers, so the body is not reallocated
  // around the large content.
  body.reserve(content.size() + 256);
  body += R"({"config":{"encoding":"LINEAR16","sampleRateHertz":)";
  body += std::to_string(format.sample_rate);
  body += R"(,"audioChannelCount":)";
  body += std::to_string(format.channels);
  body +=
      R"(,"languageCode":"en-US","enableAutomaticPunctuation":true,"model":"latest_long"},"audio":{"content":")";
  // Needs no JSON escaping, since the base64 alphabet has neither quotes nor backslashes.
  body += content;
  body += R"("}})";
  return body;
}

std::optional<SttResponse> read_stt_response(std::string_view body) {
  // A key given twice in one object fails the read (the DOM would keep only one of them).
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  // Keeps one set of keys for each object still open, so a repeat counts only within the same
  // object: {"a":1,"a":2} fails, {"a":{"a":1}} does not. Returning true keeps every parsed value
  // in the document.
  json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start)
      open_objects.emplace_back();
    else if (event == json::parse_event_t::object_end && !open_objects.empty())
      open_objects.pop_back();
    else if (event == json::parse_event_t::key && !open_objects.empty() &&
             !open_objects.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  // The last argument turns parse exceptions off; malformed input gives a discarded value instead,
  // which the next line checks.
  json document = json::parse(body.begin(), body.end(), check, false);
  if (document.is_discarded() || duplicate) return std::nullopt;
  SttResponse response;
  auto field = record_field(document, "results");
  if (!field) return std::nullopt;
  // Absent or null results are a valid answer with nothing in it, unlike the nullopt of an
  // unreadable one.
  if (!*field) return response;
  if (!(*field)->is_array()) return std::nullopt;
  response.results.emplace();
  for (const auto& element : **field) {
    SttResult result;
    if (!read_result(element, result)) return std::nullopt;
    response.results->push_back(std::move(result));
  }
  return response;
}

std::optional<std::string> transcript_text(const SttResponse& response) {
  if (!response.results) return std::nullopt;
  std::string text;
  bool first = true;
  for (const auto& result : *response.results) {
    // Results without a usable first alternative are skipped and add no space; later alternatives
    // are not tried in their place.
    if (!result.alternatives || result.alternatives->empty()) continue;
    const auto& transcript = result.alternatives->front().transcript;
    if (!transcript) continue;
    // The separator depends on whether a transcript came before, not on whether text is empty: "a"
    // and "b" give "a b", while "" and "b" give " b".
    if (!first) text += ' ';
    text += *transcript;
    first = false;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::string status_line(long code) {
  static const std::pair<long, const char*> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A linear search is enough for this short table. A code missing from it, such as 599, falls
  // through to the unknown form.
  for (const auto& [c, phrase] : kPhrases)
    if (c == code) return std::to_string(code) + " " + phrase;
  return std::to_string(code) + " <unknown status code>";
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  // A byte-order mark outranks the declared charset and is cut off, so it does not show up in the
  // text.
  if (body.starts_with("\xEF\xBB\xBF")) return utf8_lossy(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return utf16_lossy(body.substr(2), false);
  if (body.starts_with("\xFE\xFF")) return utf16_lossy(body.substr(2), true);
  std::string charset = charset_of(content_type);
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return utf8_lossy(body);
  if (charset == "utf-16le") return utf16_lossy(body, false);
  // Without a byte-order mark, plain "utf-16" is read as little-endian.
  if (charset == "utf-16") return utf16_lossy(body, false);
  if (charset == "utf-16be") return utf16_lossy(body, true);
  // Nothing comes back only when iconv does not know the charset name; the body is then read as
  // UTF-8.
  if (auto text = iconv_lossy(body, charset)) return *text;
  return utf8_lossy(body);
}

}  // namespace vora::stt
