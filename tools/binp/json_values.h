// binp build: one JSON scalar as the value of a model-file field, and the
// texts of JSON keys in messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/layout.h"

namespace mkdeck::binp {

// One scalar of the input, as the JSON parser hands it over.
struct JsonValue {
  enum Kind { kInteger, kUnsigned, kFloat, kString, kOther } kind = kOther;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0.0;
  const std::string* s = nullptr;
};

// The value as the field's type: false with `why` ("does not fit an int32",
// "expected a number", ...) when it is not one. Reals also take the strings
// of json_real's special values (tools/binp/text.h).
bool to_int32(const JsonValue& v, int32_t& out, std::string& why);
bool to_float(const JsonValue& v, float& out, std::string& why);
bool to_double(const JsonValue& v, double& out, std::string& why);

// The magic as a string of code points U+0000 to U+00FF, one byte each, at
// most 8; the bytes after the string are zeros.
bool read_magic(const std::string& s, char (&magic)[8], std::string& why);

// "expected an integer" or "expected a number".
const char* expected_scalar(layout::Type type);

// A key of the input as messages show it: control characters escaped, and a
// long one cut (at a character boundary) with "..." after its first 60 bytes.
std::string shown_key(std::string_view key);

}  // namespace mkdeck::binp
