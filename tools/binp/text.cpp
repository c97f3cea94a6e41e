/*
 * Turns reals into text that reads back to the same bits, and reads the special forms back.
 * plain_real sends non-finite values to special_text and finite ones to put_finite. json_text and
 * put_json put quotes around the special forms only. special_real reverses special_text through
 * parse_special, using the same quiet-NaN patterns and digit counts (8 for real32, 16 for real64).
 * The counted and quoted helpers are independent of the real formatting.
 */
#include "tools/binp/text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace mkdeck::binp {
namespace {

constexpr uint32_t kQuietNan32 = 0x7fc00000u;
constexpr uint64_t kQuietNan64 = 0x7ff8000000000000ull;


// Zero-padded to exactly `digits` hex digits, so the bits 1 with 8 digits give "00000001";
// parse_special relies on that fixed width.
std::string hex_bits(uint64_t bits, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(bits));
  return buf;
}

// The text of a non-finite value, or empty for a finite one.
std::string special_text(bool nan, bool negative, uint64_t bits, bool quiet, int digits) {
  // For a NaN the sign is not shown separately; it is part of the hex bit pattern.
  if (nan) {
    if (quiet) return "NaN";
    std::string text = "NaN(0x";
    text += hex_bits(bits, digits);
    text += ')';
    return text;
  }
  return negative ? "-Infinity" : "Infinity";
}

char* put_finite(char* at, double value) {
  // Caught before to_chars so that negative zero always has the "-0.0" form.
  if (value == 0.0 && std::signbit(value)) {
    std::memcpy(at, "-0.0", 4);
    return at + 4;
  }
  return std::to_chars(at, at + 48, value).ptr;
}

char* put_finite(char* at, float value) {
  if (value == 0.0f && std::signbit(value)) {
    std::memcpy(at, "-0.0", 4);
    return at + 4;
  }
  // The shortest real32 decimal may differ from the shortest real64 one for the same value.
  char* end = std::to_chars(at, at + 48, value).ptr;
  // The reader takes every number as a real64 first; make sure that rounding
  // it to real32 afterwards gives these bits back.
  double back = 0.0;
  float again = 0.0f;
  std::from_chars(at, end, back);
  if (!to_real32(back, again) || std::bit_cast<uint32_t>(again) != std::bit_cast<uint32_t>(value)) {
    // The real32 widened to real64 is exact, and so is its real64 text; reading that back and
    // rounding to real32 always gives the original bits.
    end = std::to_chars(at, at + 48, static_cast<double>(value)).ptr;
  }
  return end;
}

template <class T>
std::string finite_text(T value) {
  // 64 bytes, the room the header promises, cover put_finite's 48-byte limit.
  char text[64];
  return std::string(text, put_finite(text, value));
}

template <class T, class Bits>
bool parse_special(const std::string& text, T& value, Bits quiet, size_t digits) {
  if (text == "Infinity" || text == "-Infinity") {
    value = text[0] == '-' ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  if (text == "NaN") {
    value = std::bit_cast<T>(quiet);
    return true;
  }
  const std::string head = "NaN(0x";
  // The hex must have exactly `digits` digits, so a real32 form is always 6 + 8 + 1 = 15
  // characters; shorter or longer hex is rejected.
  if (text.size() != head.size() + digits + 1 || text.compare(0, head.size(), head) != 0 ||
      text.back() != ')') {
    return false;
  }
  Bits bits = 0;
  const char* first = text.data() + head.size();
  // Base-16 from_chars accepts no sign and no "0x", and the ptr check rejects anything but hex
  // digits in the slot.
  const auto r = std::from_chars(first, first + digits, bits, 16);
  if (r.ec != std::errc() || r.ptr != first + digits) return false;
  value = std::bit_cast<T>(bits);
  // Bits that are not a NaN (an infinity or a finite value) are refused, though `value` has
  // already been overwritten.
  return std::isnan(value);
}

}  // namespace

bool to_real32(double value, float& out) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest real32 and 2^128: from here on IEEE rounding
  // gives an infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isnan(value)) return false;
  // Converting a double outside the float range is undefined behavior in C++, so only in-range
  // values are cast directly.
  if (std::fabs(value) <= kMax) {
    out = static_cast<float>(value);
    return true;
  }
  if (std::fabs(value) >= kOverflow) return false;
  // Between the largest real32 and kOverflow, IEEE nearest rounding gives the largest real32, so
  // that value is produced explicitly with the input's sign.
  out = static_cast<float>(std::copysign(kMax, value));
  return true;
}

std::string plain_real(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  // Only the exact positive pattern counts as the plain quiet NaN; a quiet NaN with its sign bit
  // set is written in hex. value < 0 is false for a NaN, so `negative` only affects infinities.
  if (!std::isfinite(value)) return special_text(std::isnan(value), value < 0, bits, bits == kQuietNan32, 8);
  return finite_text(value);
}

std::string plain_real(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  if (!std::isfinite(value)) return special_text(std::isnan(value), value < 0, bits, bits == kQuietNan64, 16);
  return finite_text(value);
}

namespace {

// Non-finite values are JSON strings.
template <class T>
std::string json_text(T value) {
  std::string text = plain_real(value);
  if (!std::isfinite(value)) {
    text.insert(text.begin(), '"');
    text += '"';
  }
  return text;
}

}  // namespace

std::string json_real(float value) { return json_text(value); }
std::string json_real(double value) { return json_text(value); }

namespace {

template <class T>
char* put_json(char* at, T value) {
  // Finite values are written straight into the buffer; only the special forms go through a
  // temporary string.
  if (std::isfinite(value)) return put_finite(at, value);
  const std::string text = json_text(value);
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

char* put_json_real(char* at, float value) { return put_json(at, value); }
char* put_json_real(char* at, double value) { return put_json(at, value); }

bool special_real(const std::string& text, float& value) {
  return parse_special(text, value, kQuietNan32, 8);
}

bool special_real(const std::string& text, double& value) {
  return parse_special(text, value, kQuietNan64, 16);
}

std::string counted(int64_t n, const char* singular, const char* plural) {
  // Only exactly 1 takes the singular: 0 and -1 take the plural.
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

std::string quoted_bytes(const char* bytes, size_t n) {
  std::string out = "\"";
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The quote and the backslash come out as \x22 and \x5c here, unlike quoted_message.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string quoted_message(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

}  // namespace mkdeck::binp
