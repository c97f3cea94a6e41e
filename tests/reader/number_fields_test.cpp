// Number fields read to the value they print: a table of the field texts the
// deck prints (and of texts it never prints but a hand-edited deck may
// hold), what the reading notes where the solver's read differs from what
// the text suggests, and the property that every value every field kind
// prints, as the test suite's plain reference renderers print it, reads back
// as the nearest real64 of its decimal, the fast shape readers agreeing with
// the general one. (solver_read_test.cpp compares the readings with the
// solver's own, gfortran's READ.)

#include "reader/number_fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "reader/expected_deck.h"
#include "support/exact_decimal.h"
#include "support/random_model.h"

namespace mkdeck::reader {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A real64 field without implied decimals or scale factor.
constexpr RealEdit kPlain{0, 0, true};

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

TEST(NumberFields, Integers) {
  const struct {
    const char* text;
    FieldRead read;
    int32_t value;
  } cases[] = {
      {"         0", FieldRead::kValue, 0},
      {"       -42", FieldRead::kValue, -42},
      {"2147483647", FieldRead::kValue, 2147483647},
      {"1000000000", FieldRead::kValue, 1000000000},
      {"000007", FieldRead::kValue, 7},  // zero-filled
      {"111000", FieldRead::kValue, 111000},
      {"    +5", FieldRead::kValue, 5},
      {"7", FieldRead::kValue, 7},
      {"*****", FieldRead::kUnfit, kUnfitInt},
      {"*", FieldRead::kUnfit, kUnfitInt},
      // Blanks are null: a blank field is 0, blanks anywhere are left out.
      {"     ", FieldRead::kValue, 0},
      {"  1 2", FieldRead::kValue, 12},
      {"   12 ", FieldRead::kValue, 12},  // left of the field's end
      {"12    ", FieldRead::kValue, 12},  // left-aligned
      {"  - 5", FieldRead::kValue, -5},
      {"-    ", FieldRead::kValue, 0},  // a sign and blanks
      {"   12a", FieldRead::kBad, 0},
      {"    -", FieldRead::kBad, 0},  // a sign ends the field
      {"    +", FieldRead::kBad, 0},
      {" - - ", FieldRead::kBad, 0},
      {" **1**", FieldRead::kBad, 0},
      {"  ***", FieldRead::kBad, 0},  // asterisks fill the whole field
      {"2147483648", FieldRead::kBad, 0},
      {"9999999999", FieldRead::kBad, 0},
      {"  1.0", FieldRead::kBad, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 0;
    std::string_view problem;
    uint8_t notes = 0;
    EXPECT_EQ(read_integer(c.text, v, problem, notes), c.read) << '"' << c.text << '"';
    if (c.read != FieldRead::kBad) {
      EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
    if (c.read == FieldRead::kBad) {
      EXPECT_FALSE(problem.empty()) << '"' << c.text << '"';
    }
  }
}

TEST(NumberFields, Reals) {
  const struct {
    const char* text;
    FieldRead read;
    double value;
  } cases[] = {
      // As the deck prints them.
      {" 0.100E+01", FieldRead::kValue, 1.0},
      {"-0.100E+01", FieldRead::kValue, -1.0},
      {" 0.123E+04", FieldRead::kValue, 1230.0},
      {" 0.100E-03", FieldRead::kValue, 1e-4},
      {"  0.1000000E+01", FieldRead::kValue, 1.0},
      {"-0.10000000E+00", FieldRead::kValue, -0.1},
      {"-1.235E+02", FieldRead::kValue, -123.5},
      {" 2.100E+05", FieldRead::kValue, 210000.0},
      {" 1.00000000E+00", FieldRead::kValue, 1.0},
      {" 1.23456001E+02", FieldRead::kValue, 123.456001},
      {" 1.40129846E-45", FieldRead::kValue, 1.40129846e-45},
      {" 1.00000000+100", FieldRead::kValue, 1e100},
      {"-1.50000000-200", FieldRead::kValue, -1.5e-200},
      {" 4.94065646-324", FieldRead::kValue, 4.94065646e-324},  // a subnormal real64
      {" 1.79769313+308", FieldRead::kValue, 1.79769313e308},
      {"     0.500", FieldRead::kValue, 0.5},
      {"     0.001", FieldRead::kValue, 0.001},
      {"123456.789", FieldRead::kValue, 123456.789},
      {"       2.", FieldRead::kValue, 2.0},
      {"      -7.", FieldRead::kValue, -7.0},
      {"     3000.", FieldRead::kValue, 3000.0},
      {" 0.000E+00", FieldRead::kValue, 0.0},
      {" 0.00000000E+00", FieldRead::kValue, 0.0},
      {"  Infinity", FieldRead::kValue, kInf},
      {" -Infinity", FieldRead::kValue, -kInf},
      {"-Infinity", FieldRead::kValue, -kInf},
      {"       Inf", FieldRead::kValue, kInf},
      {"      -Inf", FieldRead::kValue, -kInf},
      {"**********", FieldRead::kUnfit, 0.0},
      // Other decimals a hand-edited deck may hold.
      {"      1e5", FieldRead::kValue, 100000.0},
      {"   1.5E3", FieldRead::kValue, 1500.0},
      {"    +1.5", FieldRead::kValue, 1.5},
      {"      .5", FieldRead::kValue, 0.5},
      {"  0.1234567890123", FieldRead::kValue, 0.1234567890123},
      {"   1e-400", FieldRead::kValue, 0.0},  // below every real64: the nearest is zero
      {"  -1e-400", FieldRead::kValue, -0.0},
      // As the solver reads them: blanks are null, exponents of any letter,
      // the special values in any case.
      {"          ", FieldRead::kValue, 0.0},
      {" 1.0E+00 ", FieldRead::kValue, 1.0},
      {"  1.0 E+00", FieldRead::kValue, 1.0},
      {"1.5       ", FieldRead::kValue, 1.5},
      {"  1.5D+00", FieldRead::kValue, 1.5},
      {"    1.5d3", FieldRead::kValue, 1500.0},
      {"   1.5q-1", FieldRead::kValue, 0.15},
      {"   1.5+03", FieldRead::kValue, 1500.0},
      {"       nan", FieldRead::kValue, kNaN},
      {"      -NaN", FieldRead::kValue, -kNaN},
      {" NaN(x1)  ", FieldRead::kValue, kNaN},
      {"  INFINITY", FieldRead::kValue, kInf},
      {"   - inf  ", FieldRead::kValue, -kInf},
      {"   1e400", FieldRead::kValue, kInf},  // beyond real64: an infinity
      // Not numbers.
      {"   1.0E", FieldRead::kBad, 0.0},
      {" 1.0E+0x", FieldRead::kBad, 0.0},
      {"   1.2.3", FieldRead::kBad, 0.0},
      {"     --1", FieldRead::kValue, -0.0},  // a sign, and an exponent of -1 for no digits
      {"    -1,5", FieldRead::kBad, 0.0},  // a comma would move the fields after it
      {"       abc", FieldRead::kBad, 0.0},
      {"    infini", FieldRead::kBad, 0.0},
      {"   inf(1)", FieldRead::kBad, 0.0},
      {" ***.5****", FieldRead::kBad, 0.0},
      {"1.00000000-", FieldRead::kBad, 0.0},
      {"0.5+", FieldRead::kBad, 0.0},
      {"  1.0E99999", FieldRead::kBad, 0.0},  // more exponent digits than the solver takes
  };
  for (const auto& c : cases) {
    double v = -1.0;
    std::string_view problem;
    uint8_t notes = 0;
    EXPECT_EQ(read_real(c.text, kPlain, v, problem, notes), c.read) << '"' << c.text << '"';
    if (c.read == FieldRead::kValue) {
      EXPECT_EQ(bits(v), bits(c.value)) << '"' << c.text << '"';
    }
    if (c.read == FieldRead::kUnfit) {
      EXPECT_TRUE(is_unfit(v)) << '"' << c.text << '"';
    }
    if (c.read == FieldRead::kBad) {
      EXPECT_FALSE(problem.empty()) << '"' << c.text << '"';
    }
  }
  double nan = 0.0;
  std::string_view problem;
  uint8_t notes = 0;
  ASSERT_EQ(read_real("       NaN", kPlain, nan, problem, notes), FieldRead::kValue);
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_FALSE(is_unfit(nan));
}

// What the solver's read adds to a text is noted, with the value it gives:
// the implied decimals of a field without a point, the scale factor of a
// field without an exponent, a blank field, and a value its real kind cannot
// hold (the value kept is the decimal's real64 all the same).
TEST(NumberFields, NotesSayWhatTheTextDoesNotShow) {
  constexpr RealEdit e15_8{8, 0, false};
  constexpr RealEdit p15_8{8, 1, false};
  constexpr RealEdit f10_3{3, 0, false};
  constexpr RealEdit f9_0{0, 0, false};
  constexpr RealEdit e15_8_real64{8, 0, true};
  const struct {
    const char* text;
    RealEdit edit;
    double value;
    uint8_t notes;
  } cases[] = {
      {"            1E5", e15_8, 0.001, kNoteImpliedPoint},
      {"             15", e15_8, 1.5e-7, kNoteImpliedPoint},
      {"            1e5", f9_0, 100000.0, 0},  // no decimals to imply
      {"         -1500.", f10_3, -1500.0, 0},
      {"      1500", f10_3, 1.5, kNoteImpliedPoint},
      {"1.5            ", p15_8, 0.15, kNoteScaled},
      {"1.5E+00        ", p15_8, 1.5, 0},  // an exponent: no scale factor
      {"             15", p15_8, 1.5e-8, kNoteImpliedPoint | kNoteScaled},
      {"            0  ", e15_8, 0.0, 0},  // nothing a point would change
      {"               ", e15_8, 0.0, kNoteBlank},
      {"          -    ", e15_8, 0.0, kNoteNoDigits},
      {"              .", e15_8, 0.0, kNoteNoDigits},
      {"           E+05", e15_8, 0.0, kNoteNoDigits},
      {" 3.40282347E+38", e15_8, 3.40282347e38, 0},  // the largest real32
      {"     3.403E+38 ", e15_8, 3.403e38, kNoteOverflow},
      {"    -1.0E+39   ", e15_8, -1e39, kNoteOverflow},
      {"     1.0E+39   ", e15_8_real64, 1e39, 0},
      {"  1.40129846E-45", e15_8, 1.40129846e-45, 0},  // the smallest real32
      {"     1.0E-46   ", e15_8, 1e-46, kNoteUnderflow},
      {"     1.0E-46   ", e15_8_real64, 1e-46, 0},
      {"    1.0E-400   ", e15_8_real64, 0.0, kNoteUnderflow},
      {"     1.0E+400  ", e15_8_real64, kInf, kNoteOverflow},
      {"          1E300", e15_8_real64, 1e292, kNoteImpliedPoint},
  };
  for (const auto& c : cases) {
    double v = -1.0;
    std::string_view problem;
    uint8_t notes = 0;
    ASSERT_EQ(read_real(c.text, c.edit, v, problem, notes), FieldRead::kValue) << '"' << c.text << "\": " << problem;
    EXPECT_EQ(bits(v), bits(c.value)) << '"' << c.text << "\" " << v;
    EXPECT_EQ(notes, c.notes) << '"' << c.text << '"';
  }
  const struct {
    const char* text;
    int32_t value;
    uint8_t notes;
  } integers[] = {{"          ", 0, kNoteBlank}, {"   -      ", 0, kNoteNoDigits}, {"12        ", 12, 0}};
  for (const auto& c : integers) {
    int32_t v = -1;
    std::string_view problem;
    uint8_t notes = 0;
    ASSERT_EQ(read_integer(c.text, v, problem, notes), FieldRead::kValue) << '"' << c.text << '"';
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    EXPECT_EQ(notes, c.notes) << '"' << c.text << '"';
  }
}

// Every field kind of the deck, and random values of every magnitude.
TEST(NumberFields, EveryPrintedValueReadsBackAsItsDecimal) {
  const struct {
    ItemKind kind;
    int width;
    int digits;
  } kinds[] = {
      {ItemKind::kExponent, 10, 3}, {ItemKind::kExponent, 15, 7}, {ItemKind::kExponent, 15, 8},
      {ItemKind::kScaled, 10, 3},   {ItemKind::kScaled, 15, 8},   {ItemKind::kFixed, 10, 3},
      {ItemKind::kFixed, 9, 0},     {ItemKind::kFixed, 10, 0},
  };
  std::mt19937 rng(2024);
  int fast = 0;
  for (int n = 0; n < 20000; ++n) {
    const double x = n % 2 == 0 ? static_cast<double>(test::random_real32(rng)) : test::random_real64(rng);
    for (const auto& k : kinds) {
      const std::string text = k.kind == ItemKind::kExponent ? test::reference_exponent(k.width, k.digits, x)
                               : k.kind == ItemKind::kScaled ? test::reference_scaled(k.width, k.digits, x)
                                                             : test::reference_fixed(k.width, k.digits, x);
      const double expected = test::printed_real(text);
      double v = 0.0;
      std::string_view problem;
      uint8_t notes = 0;
      const RealEdit edit{static_cast<uint8_t>(k.digits), static_cast<uint8_t>(k.kind == ItemKind::kScaled), true};
      const FieldRead read = read_real(text, edit, v, problem, notes);
      ASSERT_NE(read, FieldRead::kBad) << '"' << text << "\": " << problem;
      // A printed field always has its point, and its exponent where the
      // field has a scale factor.
      ASSERT_EQ(notes, 0) << '"' << text << '"';
      if (std::isnan(expected) && !is_unfit(expected)) {
        ASSERT_TRUE(std::isnan(v) && !is_unfit(v)) << '"' << text << '"';
      } else {
        ASSERT_EQ(bits(v), bits(expected)) << '"' << text << '"';
      }
      double shaped = 0.0;
      const bool shape = k.kind == ItemKind::kScaled     ? read_scaled_shape(text.data(), k.width, k.digits, shaped)
                         : k.kind == ItemKind::kExponent ? read_exponent_shape(text.data(), k.width, k.digits, shaped)
                                                         : false;
      if (shape) {
        ASSERT_EQ(bits(shaped), bits(v)) << '"' << text << '"';
        ++fast;
      }
    }
  }
  // Most printed values take the fast readers.
  EXPECT_GT(fast, 20000 * 5 / 2);
}

TEST(NumberFields, EveryPrintedIntegerReadsBack) {
  std::mt19937 rng(7);
  for (int n = 0; n < 100000; ++n) {
    const int32_t v = n % 3 == 0 ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 200000) - 1000;
    for (int width : {1, 2, 3, 4, 5, 7, 8, 10}) {
      const std::string text = test::reference_integer(width, v);
      int32_t read = 0;
      std::string_view problem;
      uint8_t notes = 0;
      const FieldRead result = read_integer(text, read, problem, notes);
      if (text.find('*') != std::string::npos) {
        ASSERT_EQ(result, FieldRead::kUnfit) << '"' << text << '"';
        continue;
      }
      ASSERT_EQ(result, FieldRead::kValue) << '"' << text << '"';
      ASSERT_EQ(read, v) << '"' << text << '"';
      int32_t shaped = 0;
      if (read_integer_shape(text.data(), width, shaped)) {
        ASSERT_EQ(shaped, v) << '"' << text << '"';
      }
    }
    const std::string zero_filled = test::reference_zero_filled(6, 6, v);
    int32_t read = 0;
    std::string_view problem;
    uint8_t notes = 0;
    const FieldRead result = read_integer(zero_filled, read, problem, notes);
    ASSERT_EQ(result, zero_filled.find('*') == std::string::npos ? FieldRead::kValue : FieldRead::kUnfit);
    if (result == FieldRead::kValue) {
      ASSERT_EQ(read, v);
    }
  }
}

}  // namespace
}  // namespace mkdeck::reader
