// Reading one number field of a card: the text of its columns, read as the
// solver's formatted read takes it (the blank-null rule of a file opened
// without BLANK=, that is: blanks anywhere in a field are ignored).
//
// Integer fields (Iw, Iw.m) take an optional sign and digits, blanks anywhere
// (left- or right-aligned, "1 2" is 12); a blank field is 0. The value must
// fit int32.
// Real fields (Ew.d, 1PEw.d, Fw.d) take an optional sign, digits with an
// optional point, and an optional exponent: a letter E, D or Q in either
// case with an optional sign, or a sign alone ("1.5+03", as the deck prints
// exponents of three digits), then digits; or INF, INFINITY or NAN in any
// case with an optional sign (NAN also with a parenthesised tail). What the
// edit descriptor adds to the text is applied as the solver applies it: a
// field without a point takes the descriptor's d implied decimals ("1E5" in
// E15.8 is 0.001, "15" is 1.5E-07); in a 1PEw.d field a value without an
// exponent is divided by 10; a blank field, or one with a sign, a point or
// an exponent but no digit, is 0. The value is the real64 nearest to the
// decimal so meant (ties to even).
//
// What such a reading does that the text does not show is returned as notes
// (FieldNote), so that a deck reader can say so: the implied decimals, the
// scale factor, a blank field, and a value the solver's real kind cannot
// hold (a real32 for every real field but the PRPLT real and the truss
// table points): beyond it the solver reads an infinity, below its smallest
// value a zero; the value kept is the decimal's real64 all the same.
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

// What a field's edit descriptor and the solver's variable add to its text.
struct RealEdit {
  uint8_t digits = 0;   // d: the decimals a field without a point implies
  uint8_t scale = 0;    // k of kP: a value without an exponent is divided by 10^k
  bool real64 = false;  // read into a real64, otherwise into a real32
};

// What a reading did that the field's text does not show; bits of `notes`.
enum FieldNote : uint8_t {
  kNoteBlank = 1 << 0,         // the field is blank: 0
  kNoteNoDigits = 1 << 1,      // a sign, a point or an exponent without a digit: 0
  kNoteImpliedPoint = 1 << 2,  // no point: the descriptor's implied decimals
  kNoteScaled = 1 << 3,        // no exponent in a scaled field: divided by 10^k
  kNoteOverflow = 1 << 4,      // beyond the solver's real kind: it reads an infinity
  kNoteUnderflow = 1 << 5,     // below the smallest value of that kind: it reads 0
};

// `problem` is set only for kBad: a phrase such as "is not an integer";
// `notes` for kValue (0 when the text says it all).
FieldRead read_integer(std::string_view field, int32_t& value, std::string_view& problem, uint8_t& notes);
FieldRead read_real(std::string_view field, const RealEdit& edit, double& value, std::string_view& problem,
                    uint8_t& notes);

// Whether a real64 read from a real32 field is plainly within what a real32
// holds (no overflow to an infinity, no underflow to zero): a quick test for
// the fast readers below; a value outside it is read again by read_real,
// which decides exactly.
inline bool plainly_real32(double x) {
  const double a = x < 0 ? -x : x;
  return a == 0 || (a >= 1e-44 && a <= 3.4e38);
}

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
