// Reading one number field of a card: the text of its columns, right-justified
// after leading blanks, to a value.
//
// Integer fields take an optional sign and decimal digits (leading zeros
// allowed, as the zero-filled fields print them) whose value fits int32.
// Real fields take any decimal real: an optional sign, digits with an optional
// point, and an optional exponent written "E+05", "e-5" or, as the deck prints
// exponents of three digits, "+100" without the letter; or the texts "NaN",
// "Infinity", "-Infinity", "Inf" and "-Inf". A real is read as the real64
// nearest to the decimal (ties to even); a decimal beyond the real64 range is
// refused, one below it reads as a zero of its sign.
//
// A field of asterisks only is a value that did not fit its field when it was
// written: it reads as "does not fit", kept apart from every number (kUnfitInt
// in an int32 array, unfit_real() in a real64 array, a NaN whose payload no
// NaN text gives).
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>

namespace mkdeck::reader {

// No integer field is wide enough to print INT32_MIN (11 characters), so it
// never stands for a number.
inline constexpr int32_t kUnfitInt = std::numeric_limits<int32_t>::min();

// A quiet NaN with the payload "****".
inline constexpr uint64_t kUnfitRealBits = 0x7ff800002a2a2a2aull;
inline double unfit_real() { return std::bit_cast<double>(kUnfitRealBits); }
inline bool is_unfit(double x) { return std::bit_cast<uint64_t>(x) == kUnfitRealBits; }
inline bool is_unfit(int32_t v) { return v == kUnfitInt; }

enum class FieldRead : uint8_t {
  kValue,  // a number
  kUnfit,  // all asterisks
  kBad,    // anything else; `problem` says what
};

// `problem` is set only for kBad: a phrase such as "is not an integer".
FieldRead read_integer(std::string_view field, int32_t& value, std::string_view& problem);
FieldRead read_real(std::string_view field, double& value, std::string_view& problem);

// The same for a field whose text has exactly the shape its kind prints
// ("-1.23456001E+02" in a 1PE15.8 field, " 0.100E+01" in E10.3): read with
// fixed positions, eight digits at a time. False when the text has another
// shape; read_real then decides.
bool read_scaled_shape(const char* field, int width, int digits, double& value);
// A non-negative integer right-justified after blanks in a field of 8 to 10
// columns, below 10^8.
bool read_integer_shape(const char* field, int width, int32_t& value);
bool read_exponent_shape(const char* field, int width, int digits, double& value);

}  // namespace mkdeck::reader
