// The deck's field renderings, value by value: every case is the field kind,
// the value and the whole field text (leading blanks included).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "deck/card.h"
#include "deck/fields.h"

namespace mkdeck {
namespace {

// Selects the renderer that render() calls; kZeroFilled is the Iw.m form, whose m travels in
// FieldCase::d.
enum class Kind { kInteger, kZeroFilled, kExponent, kScaled, kFixed };
// Matters only for the exponent and scaled kinds: kReal64 picks the double overload, and any other
// type rounds the value to float first. describe() also prints it.
enum class Type { kInt32, kReal32, kReal64 };

// One table row. value is always held as a double and narrowed by render(), and expected is the
// whole w-column field, so its leading blanks and its length are checked too.
struct FieldCase {
  Kind kind;
  Type type;
  int w;
  // m is a minimum digit count padded with zeros, not a width: I8.3 of 1234567 still shows all
  // seven digits, while I6.6 of -7 has no column left for the sign and gives asterisks.
  int d;  // digits after the point, or m of Iw.m
  double value;
  const char* expected;
};

// Used by the rows under Not numbers; narrowing either one to float keeps it infinite or NaN, so
// the real32 renderers see them too.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Type I32 = Type::kInt32;
constexpr Type R32 = Type::kReal32;
constexpr Type R64 = Type::kReal64;
constexpr Kind I = Kind::kInteger;
constexpr Kind IZ = Kind::kZeroFilled;
constexpr Kind E = Kind::kExponent;
constexpr Kind PE = Kind::kScaled;
constexpr Kind F = Kind::kFixed;

// The buffer starts as w question marks, so any column the renderer leaves unwritten shows up as a
// '?' in the compared text.
std::string render(const FieldCase& c) {
  std::string out(static_cast<size_t>(c.w), '?');
  // Both narrowings are made before the switch: v32 feeds the integer kinds and f32 the real32
  // ones. This is why 1PE15.8 real32 of 0.1 expects 1.00000001E-01, the digits of the float
  // nearest 0.1.
  const auto v32 = static_cast<int32_t>(c.value);
  const auto f32 = static_cast<float>(c.value);
  switch (c.kind) {
    case Kind::kInteger:
      render_integer(out.data(), c.w, v32);
      break;
    case Kind::kZeroFilled:
      render_zero_filled(out.data(), c.w, c.d, v32);
      break;
    // R64 takes the double overload; R32 and I32 rows both go through f32.
    case Kind::kExponent:
      c.type == R64 ? render_exponent(out.data(), c.w, c.d, c.value)
                    : render_exponent(out.data(), c.w, c.d, f32);
      break;
    case Kind::kScaled:
      c.type == R64 ? render_scaled(out.data(), c.w, c.d, c.value)
                    : render_scaled(out.data(), c.w, c.d, f32);
      break;
    // Fixed form is always given f32, whatever the row's type.
    case Kind::kFixed:
      render_fixed(out.data(), c.w, c.d, f32);
      break;
  }
  return out;
}

// Builds the message streamed after a failing check, naming the kind, w, d and type.
std::string describe(const FieldCase& c) {
  const char* kind = c.kind == I    ? "I"
                     : c.kind == IZ ? "I.m"
                     : c.kind == E  ? "E"
                     : c.kind == PE ? "1PE"
                                    : "F";
  const char* type = c.type == I32 ? "int32" : c.type == R32 ? "real32" : "real64";
  char buf[128];
  // %.17g gives enough significant digits to tell any two doubles apart, so the message names the
  // exact input value.
  std::snprintf(buf, sizeof buf, "%s w=%d d=%d %s value %.17g", kind, c.w, c.d, type, c.value);
  return buf;
}

// Each row is {kind, type, w, d, value, expected}. Columns add up to w: E10.3 of 1.0 is a sign
// blank, "0.", three digits and "E+01", 1 + 2 + 3 + 4 = 10. A three-digit exponent takes the E's
// column, as in "+101", and text that cannot fit becomes w asterisks.
const FieldCase kCases[] = {
    // Integers.
    {I, I32, 10, 0, 0, "         0"},
    {I, I32, 10, 0, -42, "       -42"},
    {I, I32, 5, 0, 123456, "*****"},
    {I, I32, 5, 0, 12345, "12345"},
    {I, I32, 5, 0, -1234, "-1234"},
    {I, I32, 1, 0, 10, "*"},
    {I, I32, 1, 0, -1, "*"},
    {I, I32, 1, 0, 7, "7"},
    {I, I32, 10, 0, -2147483648.0, "**********"},
    {I, I32, 11, 0, -2147483648.0, "-2147483648"},
    {I, I32, 10, 0, 2147483647, "2147483647"},
    {I, I32, 12, 0, 1000000000, "  1000000000"},
    {IZ, I32, 6, 6, 111000, "111000"},
    {IZ, I32, 6, 6, 7, "000007"},
    {IZ, I32, 6, 6, 0, "000000"},
    {IZ, I32, 6, 6, 999999, "999999"},
    {IZ, I32, 6, 6, -7, "******"},
    {IZ, I32, 6, 6, 1000000, "******"},
    {IZ, I32, 8, 6, -7, " -000007"},
    {IZ, I32, 8, 3, 1234567, " 1234567"},

    // Exponent form.
    {E, R32, 10, 3, 1.0, " 0.100E+01"},
    {E, R32, 10, 3, -1.0, "-0.100E+01"},
    {E, R32, 10, 3, 1234.5, " 0.123E+04"},
    {E, R32, 10, 3, 0.0001, " 0.100E-03"},
    {E, R32, 15, 7, 1.0, "  0.1000000E+01"},
    {E, R32, 15, 8, -0.1, "-0.10000000E+00"},
    {E, R32, 15, 8, 0.1, " 0.10000000E+00"},
    {E, R32, 10, 3, 0.99996, " 0.100E+01"},                     // carry into a new digit
    {E, R32, 10, 3, 0.03125, " 0.312E-01"},                     // tie, to even
    {E, R32, 10, 3, 0.04375, " 0.437E-01"},                     // 0.0437499992...
    {E, R32, 15, 8, 3.4028234663852886e38, " 0.34028235E+39"},  // largest real32
    {E, R32, 15, 7, 1.401298464324817e-45, "  0.1401298E-44"},  // smallest real32
    {E, R32, 9, 3, -1.0, "-.100E+01"},  // one column short: the 0 goes, the sign stays
    {E, R32, 9, 3, 1.0, "0.100E+01"},
    {E, R32, 8, 3, 1.0, ".100E+01"},
    {E, R32, 8, 3, -1.0, "********"},
    {E, R32, 7, 3, 1.0, "*******"},
    {E, R64, 15, 8, 1.0e100, " 0.10000000+101"},
    {E, R64, 15, 8, 1.0e99, " 0.10000000+100"},
    {E, R64, 15, 8, -1.0e-100, "-0.10000000E-99"},
    {E, R64, 15, 8, -1.0e-101, "-0.10000000-100"},
    {E, R64, 15, 8, 0.1, " 0.10000000E+00"},
    {E, R64, 15, 8, 2.5e-7, " 0.25000000E-06"},

    // Scaled exponent form.
    {PE, R32, 10, 3, -123.456, "-1.235E+02"},
    {PE, R32, 10, 3, 210000.0, " 2.100E+05"},
    {PE, R32, 15, 8, 1.0, " 1.00000000E+00"},
    {PE, R32, 15, 8, 123.456, " 1.23456001E+02"},
    {PE, R32, 15, 8, 1.401298464324817e-45, " 1.40129846E-45"},
    {PE, R32, 15, 8, 0.1, " 1.00000001E-01"},
    {PE, R32, 15, 8, -0.1, "-1.00000001E-01"},
    {PE, R32, 15, 8, 3.4028234663852886e38, " 3.40282347E+38"},
    {PE, R32, 15, 8, 1.1754943508222875e-38, " 1.17549435E-38"},  // smallest normal
    {PE, R32, 15, 8, 0.99999994039535522, " 9.99999940E-01"},
    {PE, R32, 10, 3, 0.99999994039535522, " 1.000E+00"},  // carry
    {PE, R32, 10, 3, 9999.5, " 1.000E+04"},               // tie that carries
    {PE, R32, 10, 3, 2.0625, " 2.062E+00"},               // tie, to even
    {PE, R32, 10, 3, 2.0635, " 2.063E+00"},               // 2.06349992...: below the tie
    {PE, R32, 10, 3, 12345.0, " 1.234E+04"},              // integer tie, to even
    {PE, R32, 10, 3, 12355.0, " 1.236E+04"},
    {PE, R32, 10, 3, 12345.0009765625, " 1.235E+04"},  // just above the tie
    {PE, R32, 15, 8, 16777215.0, " 1.67772150E+07"},
    // 312292532500000000704512: just above a tie, by less than the rounding
    // tolerance of a 64-bit power of ten (the only real32 that is so close).
    {PE, R32, 15, 8, 0x1.0885a6p+78, " 3.12292533E+23"},
    {PE, R64, 15, 8, 1.0e100, " 1.00000000+100"},
    {PE, R64, 15, 8, -1.5e-200, "-1.50000000-200"},
    {PE, R64, 15, 8, 1.7976931348623157e308, " 1.79769313+308"},
    {PE, R64, 15, 8, 4.9406564584124654e-324, " 4.94065646-324"},
    {PE, R64, 15, 8, 9.9999999951e99, " 1.00000000+100"},  // carry into three digits
    {PE, R64, 15, 8, 0.1, " 1.00000000E-01"},
    {PE, R64, 15, 8, 1.0000000050000000, " 1.00000000E+00"},  // just below 1.000000005
    {PE, R64, 15, 8, 1.0000000250000000, " 1.00000003E+00"},
    {PE, R32, 9, 3, -1.0, "*********"},

    // Zero and negative zero in the exponent forms.
    {E, R32, 10, 3, 0.0, " 0.000E+00"},
    {E, R32, 10, 3, -0.0, " 0.000E+00"},
    {PE, R32, 10, 3, 0.0, " 0.000E+00"},
    {PE, R32, 10, 3, -0.0, " 0.000E+00"},
    {E, R32, 15, 8, -0.0, " 0.00000000E+00"},
    {PE, R32, 15, 8, 0.0, " 0.00000000E+00"},
    {PE, R32, 15, 8, -0.0, " 0.00000000E+00"},
    {E, R64, 15, 8, -0.0, " 0.00000000E+00"},
    {PE, R64, 15, 8, -0.0, " 0.00000000E+00"},

    // Fixed form.
    {F, R32, 10, 3, 0.5, "     0.500"},
    {F, R32, 10, 3, 0.0006, "     0.001"},
    {F, R32, 10, 3, 123456.789, "123456.789"},
    {F, R32, 10, 3, 1234567.0, "**********"},
    {F, R32, 10, 3, 99999.9999, "100000.000"},
    {F, R32, 9, 0, 2.0, "       2."},
    {F, R32, 9, 0, -7.0, "      -7."},
    {F, R32, 10, 0, 3000.0, "     3000."},
    {F, R32, 9, 0, 1.0e9, "*********"},
    {F, R32, 9, 0, 99999999.0, "*********"},  // the real32 is 100000000
    {F, R32, 9, 0, 9999999.0, " 9999999."},
    {F, R32, 10, 3, 2.0625, "     2.062"},  // ties, to even
    {F, R32, 10, 3, 2.0635, "     2.063"},  // 2.06349992...
    {F, R32, 9, 0, 2.5, "       2."},
    {F, R32, 9, 0, 3.5, "       4."},
    {F, R32, 9, 0, 0.5, "       0."},
    {F, R32, 9, 0, -0.5, "       0."},
    {F, R32, 10, 3, -0.0004, "     0.000"},  // rounds to zero: no sign
    {F, R32, 10, 3, -0.0005, "    -0.001"},  // -0.000500000024
    {F, R32, 10, 3, -0.0, "     0.000"},
    {F, R32, 9, 0, -0.4, "       0."},
    {F, R32, 10, 3, -123.4567, "  -123.457"},
    {F, R32, 10, 3, 3.4028234663852886e38, "**********"},

    // Not numbers.
    {E, R32, 10, 3, kInf, "  Infinity"},
    {E, R32, 10, 3, -kInf, " -Infinity"},
    {PE, R32, 10, 3, kInf, "  Infinity"},
    {PE, R32, 10, 3, -kInf, " -Infinity"},
    {E, R32, 15, 8, -kInf, "      -Infinity"},
    {PE, R64, 15, 8, kInf, "       Infinity"},
    {F, R32, 9, 0, -kInf, "-Infinity"},
    {F, R32, 10, 3, kInf, "  Infinity"},
    {E, R32, 10, 3, kNaN, "       NaN"},
    {E, R32, 10, 3, -kNaN, "       NaN"},
    {PE, R32, 10, 3, kNaN, "       NaN"},
    {F, R32, 10, 3, kNaN, "       NaN"},
    {PE, R64, 15, 8, kNaN, "            NaN"},
    {E, R32, 8, 3, kInf, "Infinity"},
    {E, R32, 8, 3, -kInf, "    -Inf"},
    {E, R32, 7, 3, kInf, "    Inf"},
    {E, R32, 3, 3, kInf, "Inf"},
    {E, R32, 3, 3, -kInf, "***"},
    {E, R32, 2, 3, kNaN, "**"},
};

// EXPECT rather than ASSERT lets every row run, so one wrong renderer reports each of its rows
// with the describe() text.
TEST(Fields, RenderEveryCase) {
  for (const FieldCase& c : kCases) {
    EXPECT_EQ(render(c), c.expected) << describe(c);
  }
}

// With d of 0 the E form has no significant digit to show, and a negative d leaves 1PE and F with
// none either. Each of them then fills all ten columns with asterisks.
TEST(Fields, RealFieldsWithoutDigitsToShowAreAsterisks) {
  char out[10];
  render_exponent(out, 10, 0, 1.0f);
  EXPECT_EQ(std::string(out, 10), "**********");
  render_scaled(out, 10, -1, 1.0f);
  EXPECT_EQ(std::string(out, 10), "**********");
  render_fixed(out, 10, -1, 1.0f);
  EXPECT_EQ(std::string(out, 10), "**********");
}

// The two fields sit between '#' guards at buf[0], buf[16] and buf[22]. 1PE15.8 covers 1 to 15 and
// I5 covers 17 to 21, so each guard that survives shows a renderer stayed within its width.
TEST(Fields, RenderWritesExactlyTheFieldWidth) {
  char buf[32];
  std::memset(buf, '#', sizeof buf);
  render_scaled(buf + 1, 15, 8, -1.5f);
  render_integer(buf + 17, 5, 123456);
  EXPECT_EQ(std::string(buf, 23), "#-1.50000000E+00#*****#");
  // A width of zero or below writes nothing, so buf[0] is still the guard '#'.
  render_integer(buf, 0, 5);
  render_fixed(buf, -3, 3, 1.0f);
  EXPECT_EQ(buf[0], '#');
}

// The 5 keyword columns, I10 and three 1PE15.8 fields make 60 columns. -0.1f shows as
// -1.00000001E-01 because the float nearest 0.1 lies slightly above it.
TEST(Card, NodeCardColumns) {
  Card c;
  c.keyword("NODE ").integer(10, 1).scaled(15, 8, 1.0f).scaled(15, 8, -0.1f).scaled(15, 8, 0.0f);
  EXPECT_EQ(c.text(), "NODE          1 1.00000000E+00-1.00000001E-01 0.00000000E+00");
}

// The columns add up to 5 + 2 + 4 + 6 + 10 + 9 + 15 + 2 = 53, and text() keeps the trailing
// literal blanks. The double 1.0e100 gets a three-digit exponent, which a float could not hold, so
// scaled() renders it as a real64.
TEST(Card, EveryItemKindInColumnOrder) {
  Card c;
  c.keyword("CNTRL").blank(2).literal("INIT").zero_filled(6, 6, 42).exponent(10, 3, 2.5f)
      .fixed(9, 0, 7.0f).scaled(15, 8, 1.0e100).literal("  ");
  EXPECT_EQ(c.text(), "CNTRL  INIT000042 0.250E+01       7. 1.00000000+100  ");
  EXPECT_EQ(c.length(), 53);
}

// Seven 1PE15.8 fields fill 105 columns. With the asserts below, kMaxCardLength is 110, which an
// eighth 15-column field would pass.
TEST(Card, NeverRunsPastTheLongestCard) {
  Card c;
  for (int k = 0; k < 8; ++k) c.scaled(15, 8, 1.0f);  // 120 columns asked for
  EXPECT_EQ(c.length(), 7 * 15);  // a field that does not fit whole is left out
  // A literal, unlike a field, is cut at the limit: only five of its eight characters fit, in
  // columns 105 to 109.
  c.literal("ABCDEFGH");
  EXPECT_EQ(c.length(), kMaxCardLength);
  EXPECT_EQ(c.text().substr(105), "ABCDE");
  // Once the card is full, further blanks and fields add no columns.
  c.blank(3).integer(1, 1);
  EXPECT_EQ(c.length(), kMaxCardLength);
}

}  // namespace
}  // namespace mkdeck
