// Text helpers shared by the desktop commands: lossy UTF-8 decoding of child output and window
// titles, strict validation of files, cuts counted in code points or UTF-16 units, and the line
// splitting used for child output.
//
// Threads: any (pure functions).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vora::platform {

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid
// subpart, the way WHATWG and most runtimes count them).
std::string decode_utf8_lossy(std::string_view bytes);

// True when the whole of `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);

// The first `count` code points of valid UTF-8 `text` (all of it when shorter).
std::string_view first_code_points(std::string_view text, std::size_t count);

// Valid UTF-8 `text` cut to its first `units` UTF-16 code units; a character whose surrogate
// pair would straddle the cut ends the text as U+FFFD (what decoding the cut UTF-16 buffer with
// replacement gives).
std::string cut_to_utf16_units(std::string_view text, std::size_t units);

// ISO 8859-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// Lines of child-process output: a line ends at a line feed, which is dropped together with one
// carriage return right before it; a final piece without a line feed is a line when not empty.
// Empty lines are kept (callers decide whether to skip them).
std::vector<std::string_view> split_output_lines(std::string_view text);

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64_encode(std::string_view bytes);

// Percent-encoding that keeps only A-Z, a-z, 0-9 and "-._~"; every other byte becomes "%XX"
// with uppercase hex digits (a space is "%20"). Bytes in `also_keep` are written as they are.
std::string percent_encode(std::string_view bytes, std::string_view also_keep = {});

}  // namespace vora::platform
