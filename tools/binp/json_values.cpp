/*
 * Converts parsed JSON values to the Model's field types and prepares keys for messages. to_int32,
 * to_double and to_float each return false with the reason left in `why`. Reals also accept the
 * special strings that special_real reads. A magic string is read back as up to 8 characters from
 * U+0000 to U+00FF, and shown_key cuts and escapes a key for display.
 */
#include "tools/binp/json_values.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

// Folds the three numeric kinds into a double; any other kind fails.
bool number_of(const JsonValue& v, double& out) {
  switch (v.kind) {
    case JsonValue::kInteger:
      out = static_cast<double>(v.i);
      return true;
    case JsonValue::kUnsigned:
      out = static_cast<double>(v.u);
      return true;
    case JsonValue::kFloat:
      out = v.d;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool to_int32(const JsonValue& v, int32_t& out, std::string& why) {
  if (v.kind == JsonValue::kUnsigned) {
    // The comma operator sets `why` and returns false in one statement.
    if (v.u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return why = "does not fit an int32", false;
    out = static_cast<int32_t>(v.u);
    return true;
  }
  if (v.kind == JsonValue::kInteger) {
    // Negative and positive bounds are both checked, since a 64-bit integer can miss either way.
    if (v.i < std::numeric_limits<int32_t>::min() || v.i > std::numeric_limits<int32_t>::max()) {
      return why = "does not fit an int32", false;
    }
    out = static_cast<int32_t>(v.i);
    return true;
  }
  return why = "expected an integer", false;
}

bool to_double(const JsonValue& v, double& out, std::string& why) {
  if (v.kind == JsonValue::kString) {
    if (special_real(*v.s, out)) return true;
    why = "expected a number, \"NaN\", \"NaN(0x...)\" with 16 hex digits, \"Infinity\" or \"-Infinity\"";
    return false;
  }
  if (!number_of(v, out)) return why = "expected a number", false;
  return true;
}

bool to_float(const JsonValue& v, float& out, std::string& why) {
  if (v.kind == JsonValue::kString) {
    if (special_real(*v.s, out)) return true;
    why = "expected a number, \"NaN\", \"NaN(0x...)\" with 8 hex digits, \"Infinity\" or \"-Infinity\"";
    return false;
  }
  double d = 0.0;
  if (!number_of(v, d)) return why = "expected a number", false;
  // Doubles that to_real32 rejects are reported as out of the real32 range.
  if (!to_real32(d, out)) return why = "is outside the real32 range", false;
  return true;
}

const char* expected_scalar(layout::Type type) {
  return type == layout::Type::kInt32 ? "expected an integer" : "expected a number";
}

bool read_magic(const std::string& s, char (&magic)[8], std::string& why) {
  // Zeroed first, so a shorter string leaves trailing zeros: "AB" gives 'A', 'B' and six zeros.
  std::fill(std::begin(magic), std::end(magic), '\0');
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    unsigned value = c;
    if (c >= 0x80) {
      // Only lead bytes C2 and C3 encode U+0080 to U+00FF in two bytes: C3 A9 gives (3 << 6) |
      // 0x29 = 0xE9.
      if ((c != 0xc2 && c != 0xc3) || i + 1 >= s.size()) return why = "holds a character above U+00FF", false;
      value = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3fu);
    }
    // A ninth character fails.
    if (n == 8) return why = "is longer than 8 characters", false;
    magic[n++] = static_cast<char>(value);
  }
  return true;
}

std::string shown_key(std::string_view key) {
  // Keys over 64 bytes are cut to 60, with "..." added.
  constexpr size_t kMost = 64, kCut = 60;
  std::string shown;
  size_t end = key.size();
  // The cut backs off continuation bytes so it falls at the start of a UTF-8 character.
  if (end > kMost) {
    end = kCut;
    while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xc0) == 0x80) --end;  // not inside a character
  }
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (end < key.size()) shown += "...";
  return shown;
}

}  // namespace mkdeck::binp
