#include "platform/text.h"

#include <glib.h>
#include <sodium.h>

#include <cstdint>

namespace vora::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `at`, or 0 when it is not one; `consumed` gets
// the length of the maximal invalid subpart (at least 1) in that case.
std::size_t sequence_length(std::string_view s, std::size_t at, std::size_t& consumed) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    std::size_t i = at + k;
    std::uint8_t lo = k == 1 ? low : 0x80;
    std::uint8_t hi = k == 1 ? high : 0xBF;
    if (i >= s.size() || byte(i) < lo || byte(i) > hi) {
      consumed = k;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    std::size_t consumed = 0;
    std::size_t length = sequence_length(bytes, i, consumed);
    if (length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      i += consumed;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    std::size_t length = sequence_length(bytes, i, consumed);
    if (!length) return false;
    i += length;
  }
  return true;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (; i < text.size() && count > 0; --count) {
    ++i;
    while (i < text.size() && (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

std::string cut_to_utf16_units(std::string_view text, std::size_t units) {
  std::size_t i = 0;
  while (i < text.size() && units > 0) {
    std::uint8_t lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 4) {
      // A supplementary character takes two units; with one left only its high surrogate fits.
      if (units < 2) return std::string(text.substr(0, i)) + std::string(kReplacement);
      units -= 2;
    } else {
      units -= 1;
    }
    i += length;
  }
  return std::string(text.substr(0, i));
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::vector<std::string_view> split_output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string percent_encode(std::string_view bytes, std::string_view also_keep) {
  // GLib keeps exactly the unreserved characters of RFC 3986 and writes uppercase hex digits.
  // It stops at a NUL byte, so the pieces between NULs are encoded one by one.
  const std::string keep(also_keep);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t start = 0;;) {
    const std::size_t nul = bytes.find('\0', start);
    const std::string_view piece =
        bytes.substr(start, nul == bytes.npos ? bytes.npos : nul - start);
    char* encoded = g_uri_escape_bytes(reinterpret_cast<const guint8*>(piece.data()), piece.size(),
                                       keep.c_str());
    out += encoded;
    g_free(encoded);
    if (nul == bytes.npos) break;
    out += "%00";
    start = nul + 1;
  }
  return out;
}

}  // namespace vora::platform
