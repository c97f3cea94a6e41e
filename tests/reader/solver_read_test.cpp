// The number fields read as the solver reads them: the same text read with
// the same edit descriptor by gfortran's formatted READ (fortran_read.f90,
// built with the tests when gfortran is found) and by the reader, field by
// field. Every text READ refuses the reader refuses; every value READ gives
// the reader gives: the same real64 read into a real64, and read into a
// real32 the same real32, or the infinity or zero it notes as beyond or below
// the real32 range. A comma is the one exception: READ ends the field at it
// and reads the next field from there on, off its columns, which the reader
// refuses to follow.

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "reader/number_fields.h"
#include "support/test_support.h"

namespace mkdeck::reader {
namespace {

using test::TempDir;

// An edit descriptor of the deck's number fields.
struct Descriptor {
  const char* form;  // as a Fortran format
  bool real;
  int width;
  uint8_t digits;
  uint8_t scale;
};

constexpr Descriptor kE15_8{"(E15.8)", true, 15, 8, 0};
constexpr Descriptor kE15_7{"(E15.7)", true, 15, 7, 0};
constexpr Descriptor kE10_3{"(E10.3)", true, 10, 3, 0};
constexpr Descriptor kP15_8{"(1PE15.8)", true, 15, 8, 1};
constexpr Descriptor kP10_3{"(1PE10.3)", true, 10, 3, 1};
constexpr Descriptor kF10_3{"(F10.3)", true, 10, 3, 0};
constexpr Descriptor kF9_0{"(F9.0)", true, 9, 0, 0};
constexpr Descriptor kF10_0{"(F10.0)", true, 10, 0, 0};
constexpr Descriptor kI10{"(I10)", false, 10, 0, 0};
constexpr Descriptor kI5{"(I5)", false, 5, 0, 0};
constexpr Descriptor kI1{"(I1)", false, 1, 0, 0};
constexpr Descriptor kI6_6{"(I6.6)", false, 6, 0, 0};

constexpr Descriptor kReals[] = {kE15_8, kE15_7, kE10_3, kP15_8, kP10_3, kF10_3, kF9_0, kF10_0};
constexpr Descriptor kIntegers[] = {kI10, kI5, kI1, kI6_6};

struct Field {
  Descriptor descriptor;
  std::string text;  // exactly the field's width
};

// The text placed in a field of `width`: right-aligned, or left-aligned.
std::string in_field(const std::string& text, int width, bool left = false) {
  const size_t w = static_cast<size_t>(width);
  if (text.size() >= w) return text.substr(0, w);
  return left ? text + std::string(w - text.size(), ' ') : std::string(w - text.size(), ' ') + text;
}

// One answer of the solver's READ.
struct Answer {
  bool ok = false;
  std::string value;  // hexadecimal bits of a real, decimal of an integer
  std::string text;   // the whole line
};

// gfortran's READ of every field: for real descriptors into a real32 and
// into a real64, for integer ones into an int32; answers in that order.
class SolverRead {
 public:
  static const char* program() { return MKDECK_FORTRAN_READ; }
  static bool available() { return program()[0] != '\0' && ::access(program(), X_OK) == 0; }

  std::vector<Answer> read(const std::vector<Field>& fields) const {
    std::string input;
    for (const Field& f : fields) {
      for (const char* kind : f.descriptor.real ? std::vector<const char*>{"r4", "r8"} : std::vector<const char*>{"i4"}) {
        input += std::string(kind) + " " + f.descriptor.form + "|" + f.text + "|\n";
      }
    }
    test::write_file(dir_.file("in.txt"), input);
    const std::string command = std::string(program()) + " < " + dir_.file("in.txt") + " > " + dir_.file("out.txt");
    std::vector<Answer> answers;
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << command << " failed";
      return answers;
    }
    std::istringstream out(test::read_file(dir_.file("out.txt")));
    for (std::string line; std::getline(out, line);) {
      Answer a;
      a.text = line;
      a.ok = line.rfind("OK ", 0) == 0;
      if (a.ok) a.value = line.substr(3);
      answers.push_back(a);
    }
    return answers;
  }

 private:
  TempDir dir_;
};

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// A real64 as a real32 variable takes it: the nearest real32, an infinity
// from halfway between the largest real32 and 2^128 on.
float as_real32(double x) {
  if (std::abs(x) >= 0x1.ffffffp127) return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(x));
  return static_cast<float>(x);
}

// The reader's reading of a real field against READ's into a real32 (real64
// false) or a real64.
::testing::AssertionResult same_real(const Field& f, bool real64, const Answer& answer) {
  const Descriptor& d = f.descriptor;
  double v = 0.0;
  std::string_view problem;
  uint8_t notes = 0;
  const FieldRead read = read_real(f.text, RealEdit{d.digits, d.scale, real64}, v, problem, notes);
  const std::string what = std::string(d.form) + " \"" + f.text + "\" into a " + (real64 ? "real64" : "real32") +
                           ": READ gives " + answer.text + ", the reader ";
  if (!answer.ok) {
    if (read == FieldRead::kBad) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << "reads " << v;
  }
  if (read != FieldRead::kValue) return ::testing::AssertionFailure() << what << "refuses it: " << problem;
  const uint64_t expected = std::stoull(answer.value, nullptr, 16);
  if (real64) {
    const double x = std::bit_cast<double>(expected);
    const bool same = std::isnan(x) ? std::isnan(v) && std::signbit(v) == std::signbit(x) : bits(v) == expected;
    // Noted beyond or below the range where READ gives an infinity or a zero.
    const bool noted_right =
        ((notes & kNoteOverflow) == 0 || std::isinf(x)) && ((notes & kNoteUnderflow) == 0 || x == 0);
    if (same && noted_right) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << "reads " << v << " with notes " << int{notes};
  }
  const float x = std::bit_cast<float>(static_cast<uint32_t>(expected));
  bool same = false;
  if (std::isnan(x)) {
    same = std::isnan(v) && std::signbit(v) == std::signbit(x);
  } else if ((notes & kNoteOverflow) != 0) {
    same = std::isinf(x) && std::signbit(x) == std::signbit(v);
  } else if ((notes & kNoteUnderflow) != 0) {
    same = x == 0 && std::signbit(x) == std::signbit(v);
  } else {
    // Without a note the real32 of the reader's value is READ's, neither an
    // infinity from a finite decimal nor a zero from one that is not.
    same = std::bit_cast<uint32_t>(as_real32(v)) == static_cast<uint32_t>(expected) &&
           (std::isinf(x) == std::isinf(v)) && ((x == 0) == (v == 0));
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << "reads " << v << " with notes " << int{notes};
}

::testing::AssertionResult same_integer(const Field& f, const Answer& answer) {
  int32_t v = 0;
  std::string_view problem;
  uint8_t notes = 0;
  const FieldRead read = read_integer(f.text, v, problem, notes);
  const std::string what =
      std::string(f.descriptor.form) + " \"" + f.text + "\": READ gives " + answer.text + ", the reader ";
  if (!answer.ok) {
    if (read == FieldRead::kBad) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << "reads " << v;
  }
  if (read != FieldRead::kValue) return ::testing::AssertionFailure() << what << "refuses it: " << problem;
  if (std::to_string(v) == answer.value) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << "reads " << v;
}

// A field with a comma, which READ ends there (the fields after it then start
// after the comma): the reader refuses it, saying so.
::testing::AssertionResult comma_refused(const Field& f) {
  double real = 0.0;
  int32_t integer = 0;
  std::string_view problem;
  uint8_t notes = 0;
  const FieldRead read = f.descriptor.real ? read_real(f.text, RealEdit{f.descriptor.digits, f.descriptor.scale, false},
                                                       real, problem, notes)
                                           : read_integer(f.text, integer, problem, notes);
  if (read == FieldRead::kBad && problem.find("comma") != std::string_view::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << f.descriptor.form << " \"" << f.text << "\": " << problem;
}

// Every field read both ways; returns how many READ accepted and refused.
void compare(const std::vector<Field>& fields, int& accepted, int& refused) {
  const std::vector<Answer> answers = SolverRead().read(fields);
  size_t at = 0;
  for (const Field& f : fields) {
    const size_t needed = f.descriptor.real ? 2 : 1;
    ASSERT_LE(at + needed, answers.size()) << "READ answered " << answers.size() << " lines";
    if (f.text.find(',') != std::string::npos) {
      EXPECT_TRUE(comma_refused(f));
    } else if (f.descriptor.real) {
      EXPECT_TRUE(same_real(f, false, answers[at]));
      EXPECT_TRUE(same_real(f, true, answers[at + 1]));
    } else {
      EXPECT_TRUE(same_integer(f, answers[at]));
    }
    (answers[at].ok ? accepted : refused) += 1;
    at += needed;
  }
  EXPECT_EQ(at, answers.size());
}

constexpr const char* kNoSolverRead =
    "gfortran was not found when the build was configured: no READ to compare with (bash tools/ensure_deps.sh "
    "fortran)";

// Each form a hand-edited deck may hold, in several fields.
TEST(SolverRead, EveryFormAsGfortranReadsIt) {
  if (!SolverRead::available()) GTEST_SKIP() << kNoSolverRead;
  const std::vector<std::string> reals = {
      // As the deck prints them.
      "0.10000000E+01", "-0.1000000E+00", "1.23456001E+02", "1.00000000+100", "-1.50000000-200", "0.100E-03",
      "123456.789", "-7.", "NaN", "Infinity", "-Infinity", "Inf",
      // Exponents: D and Q, either case, and a sign without a letter.
      "1.5D+00", "1.5d3", "-2.5Q-2", "1.5e-3", "1.5+03", "1.5-3", "1.5E+3", "1.5E 3", "1.5E+ 3",
      // Blanks are null: anywhere in the field.
      "1.5", "1 . 5", "1 .5D 3", "- 1.5", "1.5e-3 7", "1.5 +3", "15", "1 5",
      // No point: the descriptor's decimals are implied; no exponent: the
      // scale factor applies.
      "1E5", "1e-2", "12345", "-15", "0", "00", "1500",
      // A field without digits reads as 0.
      "", "-", "+", ".", "-.", "+.", "E5", ".E5", "-0", "-0.0",
      // Special values, any case, signs, NaN with a tail.
      "inf", "INF", "-inf", "+Infinity", "infinity", "nan", "NAN", "-nan", "NaN()", "NaN(x1)", "nan (7)",
      "Inf   junk", "- Inf",
      // Beyond and below the real32 range, and the real64 range.
      "3.4028235E+38", "3.403E+38", "-1.0E+39", "1.0E-45", "1.0E-46", "-1.0E-50", "1.0E+400", "1.0E-400",
      "1.0E+308", "2.0E-308", "1.0E+9999", "1.0E-9999",
      // Refused.
      "1.5E", "1.5E+", "1.5e", "1.5-", "1.5E++3", "1.5E+-3", "1.5EE3", "1.5E D3", "--1.5", "+-1.5", "1.5.",
      "1.5.3", "1,5", "0x10", "abc", "1.5E+3.", "1.5E3x", "infinit", "in f", "inf(1)", "nan(q_)", "nan(1", "i",
      "1.0E10000", "1.0E-10000", "0.E10000", "1.5 x", "*.5", "1.5E+3 -"};
  std::vector<Field> fields;
  for (const Descriptor& d : kReals) {
    for (const std::string& text : reals) {
      if (text.size() > static_cast<size_t>(d.width)) continue;
      fields.push_back({d, in_field(text, d.width)});
      fields.push_back({d, in_field(text, d.width, true)});
    }
  }
  const std::vector<std::string> integers = {"0",    "7",     "-42",   "+5",   "000007", "12",  " 1 2", "- 5", "-",
                                             "+",    "- -",   "1.0",   "1e2",  "12a",    "2147483647",
                                             "2147483648", "-2147483647", "9999999999", ""};
  for (const Descriptor& d : kIntegers) {
    for (const std::string& text : integers) {
      if (text.size() > static_cast<size_t>(d.width)) continue;
      fields.push_back({d, in_field(text, d.width)});
      fields.push_back({d, in_field(text, d.width, true)});
    }
  }
  int accepted = 0;
  int refused = 0;
  compare(fields, accepted, refused);
  EXPECT_GT(accepted, 500);
  EXPECT_GT(refused, 200);
}

// Whether gfortran's READ would take an exponent of ten digits or more: it
// sums them in an int that wraps, which no deck's field could mean.
bool wrapping_exponent(const std::string& text) {
  int run = 0;
  bool after_marker = false;
  for (char c : text) {
    if (c == ' ') continue;
    if (std::string("eEdDqQ+-").find(c) != std::string::npos) {
      after_marker = true;
      run = 0;
    } else if (c >= '0' && c <= '9') {
      if (after_marker && ++run >= 10) return true;
    } else {
      run = 0;
    }
  }
  return false;
}

// Random fields of the shapes numbers take, now and then with a character
// changed.
TEST(SolverRead, RandomFieldsAsGfortranReadsThem) {
  if (!SolverRead::available()) GTEST_SKIP() << kNoSolverRead;
  std::mt19937 rng(29);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto digits = [&](int most) {
    std::string s;
    for (int k = pick(most + 1); k > 0; --k) s += static_cast<char>('0' + pick(10));
    return s;
  };
  const std::string noise = " 0123456789.+-eEdDqQinfatyINFATY()x,";
  auto blanks = [&] { return std::string(static_cast<size_t>(pick(3)), ' '); };
  std::vector<Field> fields;
  for (int n = 0; n < 6000; ++n) {
    const bool real = n % 4 != 3;
    const Descriptor d = real ? kReals[pick(8)] : kIntegers[pick(4)];
    std::string text = blanks();
    if (pick(3) != 0) text += pick(2) != 0 ? "-" : "+";
    text += blanks();
    if (real) {
      if (pick(12) == 0) {
        static const char* const kWords[] = {"inf", "Infinity", "NaN", "nan(1a)", "INF "};
        text += kWords[pick(5)];
      } else {
        text += digits(5);
        if (pick(4) != 0) text += ".";
        text += digits(5);
        if (pick(2) != 0) {
          text += std::string(1, "eEdDqQ+-"[pick(8)]) + blanks();
          if (pick(2) != 0) text += pick(2) != 0 ? "-" : "+";
          text += digits(3) + blanks();
        }
      }
    } else {
      text += digits(6) + blanks() + digits(2);
    }
    if (pick(4) == 0 && !text.empty()) text[static_cast<size_t>(pick(static_cast<int>(text.size())))] = noise[static_cast<size_t>(pick(static_cast<int>(noise.size())))];
    text = in_field(text, d.width, pick(2) != 0);
    if (wrapping_exponent(text)) continue;
    fields.push_back({d, text});
  }
  int accepted = 0;
  int refused = 0;
  compare(fields, accepted, refused);
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 500);
}

}  // namespace
}  // namespace mkdeck::reader
