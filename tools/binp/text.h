// Text forms shared by the subcommands: reals that read back bit for bit,
// counted nouns, quoted bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mkdeck::binp {

// A real as a JSON value that reads back to the same bits:
// - finite values as the shortest decimal that reads back exactly ("0.1" for
//   the real32 nearest 0.1); a real32 is read back as a real64 and then
//   rounded to real32, and where that double rounding would miss, the exact
//   real64 value of the real32 is written instead. Negative zero is "-0.0".
// - the infinities as the strings "Infinity" and "-Infinity";
// - the quiet NaN with no payload (0x7fc00000, 0x7ff8000000000000) as "NaN",
//   every other NaN as "NaN(0x...)" with its whole bit pattern in hex, 8
//   digits for a real32 and 16 for a real64.
std::string json_real(float value);
std::string json_real(double value);

// json_real put at `at`, which has room for 64 characters; returns the end.
char* put_json_real(char* at, float value);
char* put_json_real(char* at, double value);

// The same for plain text: no quotes around the special values.
std::string plain_real(float value);
std::string plain_real(double value);

// Reads a special value's string form back ("NaN", "NaN(0x...)", "Infinity",
// "-Infinity"); false when `text` is none of them or its hex does not fit.
bool special_real(const std::string& text, float& value);
bool special_real(const std::string& text, double& value);

// A real64 rounded to the nearest real32 as IEEE arithmetic does, values just
// above the largest real32 included; false when it rounds to an infinity or is
// NaN.
bool to_real32(double value, float& out);

// "1 node", "3 nodes".
std::string counted(int64_t n, const char* singular, const char* plural);

// Bytes in double quotes, printable ASCII as is, others as \xNN.
std::string quoted_bytes(const char* bytes, size_t n);

// A message in double quotes as a C string literal would hold it: printable
// ASCII as is, \" and \\ for the quote and the backslash, \n for a line end,
// every other byte as \xNN.
std::string quoted_message(std::string_view text);

}  // namespace mkdeck::binp
