// Number fields read to the value they print: a table of the field texts the
// deck prints (and of texts it never prints but a hand-edited deck may
// hold), and the property that every value every field kind prints, as the
// test suite's plain reference renderers print it, reads back as the nearest
// real64 of its decimal, the fast shape readers agreeing with the general one.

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
      {"     ", FieldRead::kBad, 0},
      {"   12a", FieldRead::kBad, 0},
      {"  1 2", FieldRead::kBad, 0},
      {"   12 ", FieldRead::kBad, 0},  // not right-justified
      {"  - 5", FieldRead::kBad, 0},
      {"    -", FieldRead::kBad, 0},
      {" **1**", FieldRead::kBad, 0},
      {"  ***", FieldRead::kBad, 0},  // asterisks fill the whole field
      {"2147483648", FieldRead::kBad, 0},
      {"9999999999", FieldRead::kBad, 0},
      {"  1.0", FieldRead::kBad, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 0;
    std::string_view problem;
    EXPECT_EQ(read_integer(c.text, v, problem), c.read) << '"' << c.text << '"';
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
      // Not numbers.
      {"          ", FieldRead::kBad, 0.0},
      {"   1.0E", FieldRead::kBad, 0.0},
      {" 1.0E+0x", FieldRead::kBad, 0.0},
      {"   1.2.3", FieldRead::kBad, 0.0},
      {"     --1", FieldRead::kBad, 0.0},
      {" 1.0E+00 ", FieldRead::kBad, 0.0},
      {"  1.0 E+00", FieldRead::kBad, 0.0},
      {"       abc", FieldRead::kBad, 0.0},
      {"       nan", FieldRead::kBad, 0.0},
      {"      -NaN", FieldRead::kBad, 0.0},  // NaN prints without a sign
      {" ***.5****", FieldRead::kBad, 0.0},
      {"   1e400", FieldRead::kBad, 0.0},  // beyond real64
      {"1.00000000-", FieldRead::kBad, 0.0},
      {"0.5+", FieldRead::kBad, 0.0},
  };
  for (const auto& c : cases) {
    double v = -1.0;
    std::string_view problem;
    EXPECT_EQ(read_real(c.text, v, problem), c.read) << '"' << c.text << '"';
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
  ASSERT_EQ(read_real("       NaN", nan, problem), FieldRead::kValue);
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_FALSE(is_unfit(nan));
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
      const FieldRead read = read_real(text, v, problem);
      ASSERT_NE(read, FieldRead::kBad) << '"' << text << "\": " << problem;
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
      const FieldRead result = read_integer(text, read, problem);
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
    const FieldRead result = read_integer(zero_filled, read, problem);
    ASSERT_EQ(result, zero_filled.find('*') == std::string::npos ? FieldRead::kValue : FieldRead::kUnfit);
    if (result == FieldRead::kValue) {
      ASSERT_EQ(read, v);
    }
  }
}

}  // namespace
}  // namespace mkdeck::reader
