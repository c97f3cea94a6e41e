/*
 * Describes, as compile-time tables, the fixed-column card layouts of the two deck dialects, V1
 * and V2, and gives lookups over them. Each family of cards pairs a column schema (named, typed
 * columns with a component count and a source) with one or more CardLayouts. Each CardItem in a
 * layout places one field by first column and width, gives its print kind and digits, and names
 * the schema column, component and row it fills. Small constexpr builders fill the CardItem
 * fields, and col() resolves column names to indices while compiling. kV1Families and kV2Families
 * hold one FamilySchema per Family in enum order, which a static_assert checks; an empty name
 * marks a family the dialect lacks, and family_schema returns null for it. The remaining functions
 * return the TITLE and END layouts, the dialect names, and the Fortran-style edit descriptor of a
 * numeric item.
 */
#include "reader/deck_layout.h"

#include <array>
#include <cstddef>
#include <cstdio>

namespace mkdeck::reader {
namespace {

using V = ValueType;
using S = ColumnSource;

// The index of a column by name, found at compile time (a misspelt name does
// not compile).
template <size_t N>
consteval int8_t col(const ColumnSchema (&columns)[N], std::string_view name) {
  // A plain linear scan that runs only inside the compiler, because the function is consteval; the
  // first column whose name equals `name` wins.
  for (size_t i = 0; i < N; ++i) {
    // The narrowing to int8_t holds for every schema here: the largest, kCntrlColumns and
    // kProptColumnsV2, have 14 columns each.
    if (columns[i].name == name) return static_cast<int8_t>(i);
  }
  // Throwing inside a consteval call stops constant evaluation, so a name that matches no column
  // is a compile error at the call site rather than a runtime -1.
  throw "no column of that name";
}

// Every keyword item spans columns 1-5 with no schema column (-1), so keywords shorter than five
// letters are padded in the text itself, as in "NODE " or "GAP  ".
constexpr CardItem key(std::string_view keyword) {
  return {1, 5, ItemKind::kKeyword, 0, keyword, -1, 0, 0, "keyword"};
}
// The width comes from the text, so lit(6, "     ") covers columns 6-10; `name` labels the item
// and defaults to "literal".
constexpr CardItem lit(uint8_t first, std::string_view text, std::string_view name = "literal") {
  return {first, static_cast<uint8_t>(text.size()), ItemKind::kLiteral, 0, text, -1, 0, 0, name};
}
// Column 10 of a PROPT card: the digit of the element kind it belongs to.
template <ElementKind K>
  requires(code(K) >= 0 && code(K) <= 9)
constexpr char kKindDigit[] = {static_cast<char>('0' + code(K)), '\0'};
// Builds the one-character literal at column 10 from kKindDigit; the requires clause on kKindDigit
// limits code(K) to 0..9, so an element kind with a two-digit code fails to compile instead of
// printing a wrong column.
template <ElementKind K>
constexpr CardItem kind_digit() {
  return lit(10, std::string_view(kKindDigit<K>, 1), "kind digit");
}
// A blank run has no text and no column; blank(64, 15) covers columns 64-78.
constexpr CardItem blank(uint8_t first, uint8_t count) {
  return {first, count, ItemKind::kBlank, 0, {}, -1, 0, 0, "blank"};
}
// `component` picks which element of a multi-component column the field fills (node 3 of a shell
// is component 2). `row` picks which of several rows a card carries, as on KUKAN cards.
constexpr CardItem integer(uint8_t first, uint8_t width, int8_t column, std::string_view name,
                           uint8_t component = 0, uint8_t row = 0) {
  return {first, width, ItemKind::kInteger, 0, {}, column, component, row, name};
}
// `digits` is the minimum digit count printed with leading zeros; PLNK and SPLNK use
// zero_filled(.., 6, 6, ..) for six-digit codes.
constexpr CardItem zero_filled(uint8_t first, uint8_t width, uint8_t digits, int8_t column,
                               std::string_view name) {
  return {first, width, ItemKind::kZeroFilled, digits, {}, column, 0, 0, name};
}
// An E field of `width` columns with `digits` after the point; exponent(16, 10, 3, ...) becomes
// E10.3 in edit_descriptor.
constexpr CardItem exponent(uint8_t first, uint8_t width, uint8_t digits, int8_t column, std::string_view name,
                            uint8_t component = 0, uint8_t row = 0) {
  return {first, width, ItemKind::kExponent, digits, {}, column, component, row, name};
}
// Same as exponent but scaled (1PE); there is no row parameter, so a scaled field always belongs
// to row 0.
constexpr CardItem scaled(uint8_t first, uint8_t width, uint8_t digits, int8_t column, std::string_view name,
                          uint8_t component = 0) {
  return {first, width, ItemKind::kScaled, digits, {}, column, component, 0, name};
}
// A fixed-point F field with neither component nor row; both stay 0.
constexpr CardItem fixed(uint8_t first, uint8_t width, uint8_t digits, int8_t column, std::string_view name) {
  return {first, width, ItemKind::kFixed, digits, {}, column, 0, 0, name};
}
// A real field the solver reads into a real64.
constexpr CardItem real64(CardItem item) {
  // Works on a copy and returns it, so the flag can wrap any builder call inline, as on the PRPLT
  // real and the truss point values.
  item.real64 = true;
  return item;
}
// `texts` holds the two choices one after the other, each `width` long.
constexpr CardItem choice(uint8_t first, uint8_t width, std::string_view texts, int8_t column,
                          std::string_view name) {
  // With width 4, "INITREST" holds "INIT" at offset 0 and "REST" at offset 4; the V1 restart_flag
  // column describes 0 for INIT and 1 for REST, so the choice's position gives the value.
  return {first, width, ItemKind::kChoice, 0, texts, column, 0, 0, name};
}

// ---------------------------------------------------------------------------
// Header, nodes and elements

constexpr ColumnSchema kCountColumns[] = {
    {"count", V::kInt32, 1, S::kCard, "the count the card announces"},
};
// Keyword in 1-5, five literal blanks in 6-10, then the count right in 11-20.
constexpr CardItem kCntndItems[] = {key("CNTND"), lit(6, "     "), integer(11, 10, col(kCountColumns, "count"), "count")};
// A CardLayout lists the keyword, the card's length in columns (here 20, the last column of the
// count), how many rows one card carries (1), and the items.
constexpr CardLayout kCntndCard[] = {{"CNTND", 20, 1, kCntndItems}};

// xyz is one column of three components, so one row of the node table holds all three coordinates.
constexpr ColumnSchema kNodeColumns[] = {
    {"number", V::kInt32, 1, S::kCard, "node number (1-based)"},
    {"xyz", V::kReal64, 3, S::kCard, "coordinates x, y, z"},
};
// The three scaled fields write components 0, 1 and 2 of the same xyz column, each 15 wide with 8
// digits, filling columns 16-60.
constexpr CardItem kNodeItems[] = {
    key("NODE "), integer(6, 10, col(kNodeColumns, "number"), "number"),
    scaled(16, 15, 8, col(kNodeColumns, "xyz"), "x", 0), scaled(31, 15, 8, col(kNodeColumns, "xyz"), "y", 1),
    scaled(46, 15, 8, col(kNodeColumns, "xyz"), "z", 2)};
// 60 columns: the z field starts at 46 and is 15 wide.
constexpr CardLayout kNodeCard[] = {{"NODE ", 60, 1, kNodeItems}};

// The V1 element counts cover solids, shells and two-node gaps only.
constexpr ColumnSchema kCntelColumnsV1[] = {
    {"solid_count", V::kInt32, 1, S::kCard, "number of SOLID cards"},
    {"shell_count", V::kInt32, 1, S::kCard, "number of SHELL cards"},
    {"gap_count", V::kInt32, 1, S::kCard, "number of GAP cards (two-node gaps)"},
};
// Raw indices 0, 1 and 2 stand in for col(); they match kCntelColumnsV1 only while its order stays
// solid, shell, gap, so reordering that schema would silently remap the fields.
constexpr CardItem kCntelItemsV1[] = {key("CNTEL"), integer(6, 10, 0, "solid_count"),
                                      integer(16, 10, 1, "shell_count"), integer(26, 10, 2, "gap_count")};
// Three 10-wide counts after the keyword end at column 35.
constexpr CardLayout kCntelCardV1[] = {{"CNTEL", 35, 1, kCntelItemsV1}};

// V2 adds rubber and truss counts after the V1 three.
constexpr ColumnSchema kCntelColumnsV2[] = {
    {"solid_count", V::kInt32, 1, S::kCard, "number of SOLID cards (ordinary solids)"},
    {"shell_count", V::kInt32, 1, S::kCard, "number of SHELL cards"},
    {"gap_count", V::kInt32, 1, S::kCard, "number of GAP cards (six-node gaps)"},
    {"rubber_count", V::kInt32, 1, S::kCard, "number of RUBB cards"},
    {"truss_count", V::kInt32, 1, S::kCard, "number of TRUSS cards"},
};
// Five 10-wide counts from column 6, ending at 55.
constexpr CardItem kCntelItemsV2[] = {key("CNTEL"),
                                      integer(6, 10, col(kCntelColumnsV2, "solid_count"), "solid_count"),
                                      integer(16, 10, col(kCntelColumnsV2, "shell_count"), "shell_count"),
                                      integer(26, 10, col(kCntelColumnsV2, "gap_count"), "gap_count"),
                                      integer(36, 10, col(kCntelColumnsV2, "rubber_count"), "rubber_count"),
                                      integer(46, 10, col(kCntelColumnsV2, "truss_count"), "truss_count")};
// The length is 55: the truss count covers columns 46-55.
constexpr CardLayout kCntelCardV2[] = {{"CNTEL", 55, 1, kCntelItemsV2}};

// V2 also uses this schema for its RUBB cards, so rubber rows share the number and four-node
// layout of solids.
constexpr ColumnSchema kSolidColumns[] = {
    {"number", V::kInt32, 1, S::kCard, "element number within its cards (1-based)"},
    {"nodes", V::kInt32, 4, S::kCard, "node numbers of the four corners, in element order"},
};
// Raw indices 0 and 1 follow kSolidColumns; the trailing literal "    4" fills columns 56-60 and
// is not read into any column.
constexpr CardItem kSolidItems[] = {key("SOLID"),
                                    integer(6, 10, 0, "number"),
                                    integer(16, 10, 1, "node 1", 0),
                                    integer(26, 10, 1, "node 2", 1),
                                    integer(36, 10, 1, "node 3", 2),
                                    integer(46, 10, 1, "node 4", 3),
                                    lit(56, "    4")};
// The length is 60, which includes the constant literal at the end.
constexpr CardLayout kSolidCard[] = {{"SOLID", 60, 1, kSolidItems}};

// Same fields as SOLID without the trailing literal, so the card stops at column 55.
constexpr CardItem kRubbItems[] = {key("RUBB "),          integer(6, 10, 0, "number"),
                                   integer(16, 10, 1, "node 1", 0), integer(26, 10, 1, "node 2", 1),
                                   integer(36, 10, 1, "node 3", 2), integer(46, 10, 1, "node 4", 3)};
// The RUBB length is 55 because it lacks SOLID's trailing "    4".
constexpr CardLayout kRubbCard[] = {{"RUBB ", 55, 1, kRubbItems}};

// The nodes column keeps element order; only the card columns are permuted.
constexpr ColumnSchema kShellColumns[] = {
    {"number", V::kInt32, 1, S::kCard, "shell number (1-based)"},
    {"nodes", V::kInt32, 3, S::kCard, "node numbers in element order (the card prints them 1, 3, 2)"},
    {"node_count", V::kInt32, 1, S::kCard, "the count after the nodes (3)"},
    {"param", V::kReal64, 1, S::kCard, "shell parameter"},
};
// The items print components 0, 2, 1 in column order, so reading the card puts nodes back in
// element order: the field in columns 26-35 fills component 2 (node 3).
constexpr CardItem kShellItems[] = {key("SHELL"),
                                    integer(6, 10, col(kShellColumns, "number"), "number"),
                                    integer(16, 10, col(kShellColumns, "nodes"), "node 1", 0),
                                    integer(26, 10, col(kShellColumns, "nodes"), "node 3", 2),
                                    integer(36, 10, col(kShellColumns, "nodes"), "node 2", 1),
                                    integer(46, 5, col(kShellColumns, "node_count"), "node_count"),
                                    exponent(51, 10, 3, col(kShellColumns, "param"), "param")};
// The parameter in columns 51-60 is the last field, so the card ends at 60.
constexpr CardLayout kShellCard[] = {{"SHELL", 60, 1, kShellItems}};

// The V1 gap is a two-node element with a scalar parameter and a three-component direction vector.
constexpr ColumnSchema kGapColumnsV1[] = {
    {"number", V::kInt32, 1, S::kCard, "gap number (1-based)"},
    {"nodes", V::kInt32, 2, S::kCard, "node numbers of its two ends"},
    {"param", V::kReal64, 1, S::kCard, "gap parameter"},
    {"vec", V::kReal64, 3, S::kCard, "gap direction vector"},
};
// The parameter and three vector components are each scaled 15 wide with 8 digits, from column 36
// to 95.
constexpr CardItem kGapItemsV1[] = {key("GAP  "),
                                    integer(6, 10, col(kGapColumnsV1, "number"), "number"),
                                    integer(16, 10, col(kGapColumnsV1, "nodes"), "node 1", 0),
                                    integer(26, 10, col(kGapColumnsV1, "nodes"), "node 2", 1),
                                    scaled(36, 15, 8, col(kGapColumnsV1, "param"), "param"),
                                    scaled(51, 15, 8, col(kGapColumnsV1, "vec"), "vec 1", 0),
                                    scaled(66, 15, 8, col(kGapColumnsV1, "vec"), "vec 2", 1),
                                    scaled(81, 15, 8, col(kGapColumnsV1, "vec"), "vec 3", 2)};
// The length is 95: vec 3 starts at 81 and is 15 wide.
constexpr CardLayout kGapCardV1[] = {{"GAP  ", 95, 1, kGapItemsV1}};

// The V2 six-node gap carries no number column; a row is only its six nodes.
constexpr ColumnSchema kGapColumnsV2[] = {
    {"nodes", V::kInt32, 6, S::kCard, "node numbers of the six-node gap, in element order"},
};
// All six fields write column 0 at components 0..5, each 10 wide from column 6.
constexpr CardItem kGapItemsV2[] = {key("GAP  "),         integer(6, 10, 0, "node 1", 0),
                                    integer(16, 10, 0, "node 2", 1), integer(26, 10, 0, "node 3", 2),
                                    integer(36, 10, 0, "node 4", 3), integer(46, 10, 0, "node 5", 4),
                                    integer(56, 10, 0, "node 6", 5)};
// Six 10-wide nodes after the keyword end at column 65.
constexpr CardLayout kGapCardV2[] = {{"GAP  ", 65, 1, kGapItemsV2}};

// A two-node truss with its own 1-based number.
constexpr ColumnSchema kTrussColumns[] = {
    {"number", V::kInt32, 1, S::kCard, "truss number (1-based)"},
    {"nodes", V::kInt32, 2, S::kCard, "node numbers of its two ends"},
};
// Indices 0 and 1 follow kTrussColumns; the card ends at 35.
constexpr CardItem kTrussItems[] = {key("TRUSS"), integer(6, 10, 0, "number"), integer(16, 10, 1, "node 1", 0),
                                    integer(26, 10, 1, "node 2", 1)};
constexpr CardLayout kTrussCard[] = {{"TRUSS", 35, 1, kTrussItems}};

// ---------------------------------------------------------------------------
// Control cards. The V2 CNTRL card has the columns of the V1 card from column
// 11 on; where V2 prints a constant the column keeps the V1 name.

constexpr ColumnSchema kCntrlColumns[] = {
    {"restart_flag", V::kInt32, 1, S::kCard, "V1: 0 for CNTRL INIT, 1 for CNTRL REST; V2: column 6"},
    {"cntrl_digits", V::kInt32, 3, S::kCard, "V2: columns 7, 8, 9"},
    {"cntrl_i3", V::kInt32, 1, S::kCard, "columns 11-13"},
    {"cntrl_i2_plus_1", V::kInt32, 1, S::kCard, "columns 14-15: V1 cntrl_i2 + 1, V2 the constant 0"},
    {"cntrl_e", V::kReal64, 1, S::kCard, "columns 16-25"},
    {"cntrl_e_repeat", V::kReal64, 1, S::kCard, "columns 26-35 (cntrl_e again)"},
    {"cntrl_e3", V::kReal64, 1, S::kCard, "columns 36-45: V1 cntrl_e3, V2 the constant 1.0"},
    {"cntrl_i10", V::kInt32, 1, S::kCard, "columns 46-55"},
    {"cntrl_i8", V::kInt32, 1, S::kCard, "columns 56-63"},
    {"cntrl_d1", V::kInt32, 1, S::kCard, "column 80: V1 cntrl_d1, V2 the constant 0"},
    {"cntrl_d2", V::kInt32, 1, S::kCard, "column 81"},
    {"cntrl_fa", V::kReal64, 1, S::kCard, "columns 82-90"},
    {"cntrl_fb", V::kReal64, 1, S::kCard, "columns 91-100: V1 cntrl_fb, V2 the constant 3000"},
    {"cntrl_fc", V::kReal64, 1, S::kCard, "columns 101-110"},
};
// The V1 schema leaves out kCntrlColumns[1] (cntrl_digits), so it has 13 columns and every later
// index is one lower than in kCntrlColumns; that is why the V1 items resolve names with
// col(kCntrlColumnsV1, ...).
constexpr ColumnSchema kCntrlColumnsV1[] = {
    kCntrlColumns[0], kCntrlColumns[2], kCntrlColumns[3], kCntrlColumns[4],  kCntrlColumns[5],
    kCntrlColumns[6], kCntrlColumns[7], kCntrlColumns[8], kCntrlColumns[9],  kCntrlColumns[10],
    kCntrlColumns[11], kCntrlColumns[12], kCntrlColumns[13]};
// Column 6 is a fixed blank, 7-10 hold INIT or REST, 64-78 are blank and 79 is a constant "1";
// none of these are read into columns.
constexpr CardItem kCntrlItemsV1[] = {
    key("CNTRL"),
    lit(6, " "),
    choice(7, 4, "INITREST", col(kCntrlColumnsV1, "restart_flag"), "INIT or REST"),
    integer(11, 3, col(kCntrlColumnsV1, "cntrl_i3"), "cntrl_i3"),
    integer(14, 2, col(kCntrlColumnsV1, "cntrl_i2_plus_1"), "cntrl_i2_plus_1"),
    exponent(16, 10, 3, col(kCntrlColumnsV1, "cntrl_e"), "cntrl_e"),
    exponent(26, 10, 3, col(kCntrlColumnsV1, "cntrl_e_repeat"), "cntrl_e_repeat"),
    exponent(36, 10, 3, col(kCntrlColumnsV1, "cntrl_e3"), "cntrl_e3"),
    integer(46, 10, col(kCntrlColumnsV1, "cntrl_i10"), "cntrl_i10"),
    integer(56, 8, col(kCntrlColumnsV1, "cntrl_i8"), "cntrl_i8"),
    blank(64, 15),
    lit(79, "1"),
    integer(80, 1, col(kCntrlColumnsV1, "cntrl_d1"), "cntrl_d1"),
    integer(81, 1, col(kCntrlColumnsV1, "cntrl_d2"), "cntrl_d2"),
    fixed(82, 9, 0, col(kCntrlColumnsV1, "cntrl_fa"), "cntrl_fa"),
    fixed(91, 10, 0, col(kCntrlColumnsV1, "cntrl_fb"), "cntrl_fb"),
    fixed(101, 10, 3, col(kCntrlColumnsV1, "cntrl_fc"), "cntrl_fc")};
// The last field, cntrl_fc, covers 101-110, so the card is 110 columns.
constexpr CardLayout kCntrlCardV1[] = {{"CNTRL", 110, 1, kCntrlItemsV1}};

// V2 replaces the blank and INIT/REST text with single digits: restart_flag in 6 and three
// cntrl_digits in 7-9, with 10 blank. From 11 on the fields match V1 but resolve against the full
// kCntrlColumns.
constexpr CardItem kCntrlItemsV2[] = {key("CNTRL"),
                                      integer(6, 1, col(kCntrlColumns, "restart_flag"), "restart_flag"),
                                      integer(7, 1, col(kCntrlColumns, "cntrl_digits"), "cntrl_digits 1", 0),
                                      integer(8, 1, col(kCntrlColumns, "cntrl_digits"), "cntrl_digits 2", 1),
                                      integer(9, 1, col(kCntrlColumns, "cntrl_digits"), "cntrl_digits 3", 2),
                                      blank(10, 1),
                                      integer(11, 3, col(kCntrlColumns, "cntrl_i3"), "cntrl_i3"),
                                      integer(14, 2, col(kCntrlColumns, "cntrl_i2_plus_1"), "cntrl_i2_plus_1"),
                                      exponent(16, 10, 3, col(kCntrlColumns, "cntrl_e"), "cntrl_e"),
                                      exponent(26, 10, 3, col(kCntrlColumns, "cntrl_e_repeat"), "cntrl_e_repeat"),
                                      exponent(36, 10, 3, col(kCntrlColumns, "cntrl_e3"), "cntrl_e3"),
                                      integer(46, 10, col(kCntrlColumns, "cntrl_i10"), "cntrl_i10"),
                                      integer(56, 8, col(kCntrlColumns, "cntrl_i8"), "cntrl_i8"),
                                      blank(64, 15),
                                      lit(79, "1"),
                                      integer(80, 1, col(kCntrlColumns, "cntrl_d1"), "cntrl_d1"),
                                      integer(81, 1, col(kCntrlColumns, "cntrl_d2"), "cntrl_d2"),
                                      fixed(82, 9, 0, col(kCntrlColumns, "cntrl_fa"), "cntrl_fa"),
                                      fixed(91, 10, 0, col(kCntrlColumns, "cntrl_fb"), "cntrl_fb"),
                                      fixed(101, 10, 3, col(kCntrlColumns, "cntrl_fc"), "cntrl_fc")};
// Same 110-column length as V1.
constexpr CardLayout kCntrlCardV2[] = {{"CNTRL", 110, 1, kCntrlItemsV2}};

// V2 uses all six columns; V1 uses the first five through kCntr2ColumnsV1.
constexpr ColumnSchema kCntr2Columns[] = {
    {"cntr2_r", V::kReal64, 1, S::kCard, "columns 6-15"},   {"cntr2_i1", V::kInt32, 1, S::kCard, "columns 16-20"},
    {"cntr2_i2", V::kInt32, 1, S::kCard, "columns 21-23"},  {"cntr2_i3", V::kInt32, 1, S::kCard, "columns 24-26"},
    {"cntr2_i4", V::kInt32, 1, S::kCard, "columns 27-30"},  {"cntr2_i5", V::kInt32, 1, S::kCard, "V2: columns 31-33"},
};
// The V1 items resolve against the full six-column array; the indices still fit the five-column V1
// span because cntr2_i5 is last and unused here.
constexpr CardItem kCntr2ItemsV1[] = {key("CNTR2"),
                                      fixed(6, 10, 3, col(kCntr2Columns, "cntr2_r"), "cntr2_r"),
                                      integer(16, 5, col(kCntr2Columns, "cntr2_i1"), "cntr2_i1"),
                                      integer(21, 3, col(kCntr2Columns, "cntr2_i2"), "cntr2_i2"),
                                      integer(24, 3, col(kCntr2Columns, "cntr2_i3"), "cntr2_i3"),
                                      integer(27, 4, col(kCntr2Columns, "cntr2_i4"), "cntr2_i4")};
// The V1 card ends with cntr2_i4 in columns 27-30.
constexpr CardLayout kCntr2CardV1[] = {{"CNTR2", 30, 1, kCntr2ItemsV1}};
// A span over the first five entries rather than a separate array; this stays valid only while
// cntr2_i5 remains the last column.
constexpr std::span<const ColumnSchema> kCntr2ColumnsV1{kCntr2Columns, 5};
// V1's items plus cntr2_i5 in columns 31-33.
constexpr CardItem kCntr2ItemsV2[] = {key("CNTR2"),
                                      fixed(6, 10, 3, col(kCntr2Columns, "cntr2_r"), "cntr2_r"),
                                      integer(16, 5, col(kCntr2Columns, "cntr2_i1"), "cntr2_i1"),
                                      integer(21, 3, col(kCntr2Columns, "cntr2_i2"), "cntr2_i2"),
                                      integer(24, 3, col(kCntr2Columns, "cntr2_i3"), "cntr2_i3"),
                                      integer(27, 4, col(kCntr2Columns, "cntr2_i4"), "cntr2_i4"),
                                      integer(31, 3, col(kCntr2Columns, "cntr2_i5"), "cntr2_i5")};
// 33 columns, matching the end of cntr2_i5.
constexpr CardLayout kCntr2CardV2[] = {{"CNTR2", 33, 1, kCntr2ItemsV2}};

// Six five-wide values, then two more integers, all on one card.
constexpr ColumnSchema kCntr3Columns[] = {
    {"cntr3_values", V::kInt32, 6, S::kCard, "columns 11-40, five each"},
    {"cntr3_i7", V::kInt32, 1, S::kCard, "columns 41-45"},
    {"cntr3_i8", V::kInt32, 1, S::kCard, "columns 46-50"},
};
// Columns 6-10 are blank; raw indices 0, 1 and 2 follow kCntr3Columns.
constexpr CardItem kCntr3Items[] = {key("CNTR3"),
                                    blank(6, 5),
                                    integer(11, 5, 0, "cntr3_values 1", 0),
                                    integer(16, 5, 0, "cntr3_values 2", 1),
                                    integer(21, 5, 0, "cntr3_values 3", 2),
                                    integer(26, 5, 0, "cntr3_values 4", 3),
                                    integer(31, 5, 0, "cntr3_values 5", 4),
                                    integer(36, 5, 0, "cntr3_values 6", 5),
                                    integer(41, 5, 1, "cntr3_i7"),
                                    integer(46, 5, 2, "cntr3_i8")};
// The card ends after cntr3_i8 in columns 46-50.
constexpr CardLayout kCntr3Card[] = {{"CNTR3", 50, 1, kCntr3Items}};

constexpr ColumnSchema kPrpltColumns[] = {
    {"prplt_d1", V::kInt32, 1, S::kCard, "column 11"},
    {"prplt_d2", V::kInt32, 1, S::kCard, "column 12"},
    {"prplt_i", V::kInt32, 1, S::kCard, "columns 16-20"},
    {"prplt_r", V::kReal64, 1, S::kCard, "columns 21-35 (printed from a real64)"},
};
// Column 11 and 12 hold one digit each, 13-15 are blank, and the real in 21-35 is a 1PE15.8... no:
// a plain E15.8 field marked real64.
constexpr CardItem kPrpltItems[] = {key("PRPLT"), blank(6, 5), integer(11, 1, 0, "prplt_d1"),
                                    integer(12, 1, 1, "prplt_d2"), blank(13, 3), integer(16, 5, 2, "prplt_i"),
                                    real64(exponent(21, 15, 8, 3, "prplt_r"))};
// The card ends with the real in columns 21-35.
constexpr CardLayout kPrpltCard[] = {{"PRPLT", 35, 1, kPrpltItems}};

constexpr ColumnSchema kPrpl2Columns[] = {
    {"prpl2_digits", V::kInt32, 13, S::kCard, "columns 11-23, one each"},
    {"prpl2_i", V::kInt32, 1, S::kCard, "columns 31-33"},
};
// Thirteen one-digit fields fill components 0..12 of prpl2_digits across columns 11-23, then seven
// blanks, then prpl2_i in 31-33.
constexpr CardItem kPrpl2Items[] = {
    key("PRPL2"),
    blank(6, 5),
    integer(11, 1, 0, "prpl2_digits 1", 0),
    integer(12, 1, 0, "prpl2_digits 2", 1),
    integer(13, 1, 0, "prpl2_digits 3", 2),
    integer(14, 1, 0, "prpl2_digits 4", 3),
    integer(15, 1, 0, "prpl2_digits 5", 4),
    integer(16, 1, 0, "prpl2_digits 6", 5),
    integer(17, 1, 0, "prpl2_digits 7", 6),
    integer(18, 1, 0, "prpl2_digits 8", 7),
    integer(19, 1, 0, "prpl2_digits 9", 8),
    integer(20, 1, 0, "prpl2_digits 10", 9),
    integer(21, 1, 0, "prpl2_digits 11", 10),
    integer(22, 1, 0, "prpl2_digits 12", 11),
    integer(23, 1, 0, "prpl2_digits 13", 12),
    blank(24, 7),
    integer(31, 3, 1, "prpl2_i")};
// 33 columns, ending at prpl2_i.
constexpr CardLayout kPrpl2Card[] = {{"PRPL2", 33, 1, kPrpl2Items}};

constexpr ColumnSchema kCntlpColumns[] = {
    {"cntlp_i1", V::kInt32, 1, S::kCard, "columns 11-15"},
    {"cntlp_i2", V::kInt32, 1, S::kCard, "columns 16-20"},
};
// Columns 6-10 are blank; two five-wide integers follow.
constexpr CardItem kCntlpItems[] = {key("CNTLP"), blank(6, 5), integer(11, 5, 0, "cntlp_i1"),
                                    integer(16, 5, 1, "cntlp_i2")};
constexpr CardLayout kCntlpCard[] = {{"CNTLP", 20, 1, kCntlpItems}};

constexpr ColumnSchema kCntprColumns[] = {
    {"first_digit", V::kInt32, 1, S::kCard, "column 9"},
    {"second_digit", V::kInt32, 1, S::kCard, "column 10"},
    {"values", V::kReal64, 6, S::kCard, "six values (the card prints them 2, 1, 6, 3, 4, 5)"},
};
// The card prints the six values in component order 1, 0, 5, 2, 3, 4 (values 2, 1, 6, 3, 4, 5),
// each scaled 10 wide with 3 digits; the components carry the mapping, so the values column stays
// in natural order.
constexpr CardItem kCntprItems[] = {key("CNTPR"),
                                    blank(6, 3),
                                    integer(9, 1, 0, "first_digit"),
                                    integer(10, 1, 1, "second_digit"),
                                    scaled(11, 10, 3, 2, "values 2", 1),
                                    scaled(21, 10, 3, 2, "values 1", 0),
                                    scaled(31, 10, 3, 2, "values 6", 5),
                                    scaled(41, 10, 3, 2, "values 3", 2),
                                    scaled(51, 10, 3, 2, "values 4", 3),
                                    scaled(61, 10, 3, 2, "values 5", 4)};
// The last value covers 61-70.
constexpr CardLayout kCntprCard[] = {{"CNTPR", 70, 1, kCntprItems}};

// ---------------------------------------------------------------------------
// PROPT cards: keyword, codes in columns 6-9, the element kind digit in column
// 10, the PROPT number in 11-20, then values in scaled fields of ten.

constexpr ColumnSchema kProptColumnsV1[] = {
    {"number", V::kInt32, 1, S::kCard, "PROPT number (the element's number)"},
    {"code1", V::kInt32, 1, S::kCard, "column 6"},
    {"code2", V::kInt32, 1, S::kCard, "column 8"},
    {"prop07", V::kInt32, 1, S::kCard, "column 9"},
    {"prop01", V::kReal64, 1, S::kCard, "columns 31-40"},
    {"prop02", V::kReal64, 1, S::kCard, "columns 21-30"},
    {"prop03", V::kReal64, 1, S::kCard, "columns 51-60"},
    {"prop04", V::kReal64, 1, S::kCard, "columns 61-70"},
    {"prop05", V::kReal64, 1, S::kCard, "columns 71-80"},
    {"prop06", V::kReal64, 1, S::kCard, "columns 41-50"},
    {"prop08", V::kReal64, 1, S::kCard, "columns 81-90"},
    {"prop09", V::kReal64, 1, S::kCard, "columns 91-100"},
    {"prop10", V::kReal64, 1, S::kCard, "columns 101-110"},
};
// Expands to the braced item list so each element kind gets its own array; the lists differ only
// in the column-10 digit from kind_digit<kind>(). In V1 column 7 is blank.
#define MKDECK_PROPT_V1_ITEMS(kind)                                                                     \
  {                                                                                                     \
    key("PROPT"), integer(6, 1, col(kProptColumnsV1, "code1"), "code1"), blank(7, 1),                   \
        integer(8, 1, col(kProptColumnsV1, "code2"), "code2"),                                          \
        integer(9, 1, col(kProptColumnsV1, "prop07"), "prop07"), kind_digit<kind>(),                    \
        integer(11, 10, col(kProptColumnsV1, "number"), "number"),                                      \
        scaled(21, 10, 3, col(kProptColumnsV1, "prop02"), "prop02"),                                    \
        scaled(31, 10, 3, col(kProptColumnsV1, "prop01"), "prop01"),                                    \
        scaled(41, 10, 3, col(kProptColumnsV1, "prop06"), "prop06"),                                    \
        scaled(51, 10, 3, col(kProptColumnsV1, "prop03"), "prop03"),                                    \
        scaled(61, 10, 3, col(kProptColumnsV1, "prop04"), "prop04"),                                    \
        scaled(71, 10, 3, col(kProptColumnsV1, "prop05"), "prop05"),                                    \
        scaled(81, 10, 3, col(kProptColumnsV1, "prop08"), "prop08"),                                    \
        scaled(91, 10, 3, col(kProptColumnsV1, "prop09"), "prop09"),                                    \
        scaled(101, 10, 3, col(kProptColumnsV1, "prop10"), "prop10")                                    \
  }
// Column 10 carries code(ElementKind::kSolid), which the family text gives as 2.
constexpr CardItem kSolidProptItemsV1[] = MKDECK_PROPT_V1_ITEMS(ElementKind::kSolid);
// Column 10 carries code(ElementKind::kShell), which the family text gives as 1.
constexpr CardItem kShellProptItemsV1[] = MKDECK_PROPT_V1_ITEMS(ElementKind::kShell);
#undef MKDECK_PROPT_V1_ITEMS
// Both kinds' PROPT cards are 110 columns, ending with prop10 in 101-110.
constexpr CardLayout kSolidProptCardV1[] = {{"PROPT", 110, 1, kSolidProptItemsV1}};
constexpr CardLayout kShellProptCardV1[] = {{"PROPT", 110, 1, kShellProptItemsV1}};

// Against V1, column 7 becomes the element group number, and prop08/prop09 give way to
// prop11/prop12 in columns 81-100.
constexpr ColumnSchema kProptColumnsV2[] = {
    {"number", V::kInt32, 1, S::kCard, "PROPT number (the element's number)"},
    {"code1", V::kInt32, 1, S::kCard, "column 6"},
    {"group", V::kInt32, 1, S::kCard, "column 7: the element group number, 0 for none"},
    {"code2", V::kInt32, 1, S::kCard, "column 8"},
    {"prop07", V::kInt32, 1, S::kCard, "column 9"},
    {"prop01", V::kReal64, 1, S::kCard, "columns 31-40"},
    {"prop02", V::kReal64, 1, S::kCard, "columns 21-30"},
    {"prop03", V::kReal64, 1, S::kCard, "columns 51-60"},
    {"prop04", V::kReal64, 1, S::kCard, "columns 61-70"},
    {"prop05", V::kReal64, 1, S::kCard, "columns 71-80"},
    {"prop06", V::kReal64, 1, S::kCard, "columns 41-50"},
    {"prop10", V::kReal64, 1, S::kCard, "columns 101-110"},
    {"prop11", V::kReal64, 1, S::kCard, "columns 81-90"},
    {"prop12", V::kReal64, 1, S::kCard, "columns 91-100"},
};
// The same shape as the V1 macro with the group digit in column 7 and prop11, prop12 in 81-100.
#define MKDECK_PROPT_V2_ITEMS(kind)                                                                     \
  {                                                                                                     \
    key("PROPT"), integer(6, 1, col(kProptColumnsV2, "code1"), "code1"),                                \
        integer(7, 1, col(kProptColumnsV2, "group"), "group"),                                          \
        integer(8, 1, col(kProptColumnsV2, "code2"), "code2"),                                          \
        integer(9, 1, col(kProptColumnsV2, "prop07"), "prop07"), kind_digit<kind>(),                    \
        integer(11, 10, col(kProptColumnsV2, "number"), "number"),                                      \
        scaled(21, 10, 3, col(kProptColumnsV2, "prop02"), "prop02"),                                    \
        scaled(31, 10, 3, col(kProptColumnsV2, "prop01"), "prop01"),                                    \
        scaled(41, 10, 3, col(kProptColumnsV2, "prop06"), "prop06"),                                    \
        scaled(51, 10, 3, col(kProptColumnsV2, "prop03"), "prop03"),                                    \
        scaled(61, 10, 3, col(kProptColumnsV2, "prop04"), "prop04"),                                    \
        scaled(71, 10, 3, col(kProptColumnsV2, "prop05"), "prop05"),                                    \
        scaled(81, 10, 3, col(kProptColumnsV2, "prop11"), "prop11"),                                    \
        scaled(91, 10, 3, col(kProptColumnsV2, "prop12"), "prop12"),                                    \
        scaled(101, 10, 3, col(kProptColumnsV2, "prop10"), "prop10")                                    \
  }
// Solid PROPT cards in V2 carry the solid kind digit in column 10.
constexpr CardItem kSolidProptItemsV2[] = MKDECK_PROPT_V2_ITEMS(ElementKind::kSolid);
// Shell PROPT cards in V2 carry the shell kind digit in column 10.
constexpr CardItem kShellProptItemsV2[] = MKDECK_PROPT_V2_ITEMS(ElementKind::kShell);
#undef MKDECK_PROPT_V2_ITEMS
// Both V2 PROPT layouts are 110 columns, like V1.
constexpr CardLayout kSolidProptCardV2[] = {{"PROPT", 110, 1, kSolidProptItemsV2}};
constexpr CardLayout kShellProptCardV2[] = {{"PROPT", 110, 1, kShellProptItemsV2}};

// Three values in one column of three components, plus a fourth as its own column.
constexpr ColumnSchema kGapProptColumns[] = {
    {"number", V::kInt32, 1, S::kCard, "PROPT number (the gap's number)"},
    {"gap_props", V::kReal64, 3, S::kCard, "three gap values, columns 21-50"},
    {"gap_prop4", V::kReal64, 1, S::kCard, "columns 51-60"},
};
// Columns 6-7 and 9 are blank and column 8 holds a constant "0"; only the number and the four
// values are read.
constexpr CardItem kGapProptItems[] = {key("PROPT"),
                                       blank(6, 2),
                                       lit(8, "0"),
                                       blank(9, 1),
                                       kind_digit<ElementKind::kGap>(),
                                       integer(11, 10, col(kGapProptColumns, "number"), "number"),
                                       scaled(21, 10, 3, col(kGapProptColumns, "gap_props"), "gap_props 1", 0),
                                       scaled(31, 10, 3, col(kGapProptColumns, "gap_props"), "gap_props 2", 1),
                                       scaled(41, 10, 3, col(kGapProptColumns, "gap_props"), "gap_props 3", 2),
                                       scaled(51, 10, 3, col(kGapProptColumns, "gap_prop4"), "gap_prop4")};
// The card ends with gap_prop4 in 51-60.
constexpr CardLayout kGapProptCard[] = {{"PROPT", 60, 1, kGapProptItems}};

// Only the properties a rubber card carries, each placed as its description says.
constexpr ColumnSchema kRubberProptColumns[] = {
    {"number", V::kInt32, 1, S::kCard, "PROPT number (the rubber element's number)"},
    {"code1", V::kInt32, 1, S::kCard, "column 6"},
    {"group", V::kInt32, 1, S::kCard, "column 7: the element group number, 0 for none"},
    {"prop01", V::kReal64, 1, S::kCard, "columns 51-60"},
    {"prop03", V::kReal64, 1, S::kCard, "columns 21-30"},
    {"prop04", V::kReal64, 1, S::kCard, "columns 31-40"},
    {"prop06", V::kReal64, 1, S::kCard, "columns 41-50"},
    {"prop11", V::kReal64, 1, S::kCard, "columns 81-90"},
    {"prop12", V::kReal64, 1, S::kCard, "columns 91-100"},
};
// Columns 61-80 are blank, so prop01 in 51-60 is followed directly by prop11 at 81.
constexpr CardItem kRubberProptItems[] = {key("PROPT"),
                                          integer(6, 1, col(kRubberProptColumns, "code1"), "code1"),
                                          integer(7, 1, col(kRubberProptColumns, "group"), "group"),
                                          lit(8, "0"),
                                          blank(9, 1),
                                          kind_digit<ElementKind::kRubber>(),
                                          integer(11, 10, col(kRubberProptColumns, "number"), "number"),
                                          scaled(21, 10, 3, col(kRubberProptColumns, "prop03"), "prop03"),
                                          scaled(31, 10, 3, col(kRubberProptColumns, "prop04"), "prop04"),
                                          scaled(41, 10, 3, col(kRubberProptColumns, "prop06"), "prop06"),
                                          scaled(51, 10, 3, col(kRubberProptColumns, "prop01"), "prop01"),
                                          blank(61, 20),
                                          scaled(81, 10, 3, col(kRubberProptColumns, "prop11"), "prop11"),
                                          scaled(91, 10, 3, col(kRubberProptColumns, "prop12"), "prop12")};
// 100 columns, ending with prop12 in 91-100.
constexpr CardLayout kRubberProptCard[] = {{"PROPT", 100, 1, kRubberProptItems}};

constexpr ColumnSchema kTrussProptColumns[] = {
    {"number", V::kInt32, 1, S::kCard, "PROPT number (the truss's number)"},
    {"code", V::kInt32, 1, S::kCard, "columns 6-9"},
};
// One four-wide code fills columns 6-9 before the kind digit in 10.
constexpr CardItem kTrussProptItems[] = {key("PROPT"), integer(6, 4, col(kTrussProptColumns, "code"), "code"),
                                         kind_digit<ElementKind::kTruss>(),
                                         integer(11, 10, col(kTrussProptColumns, "number"), "number")};
// 20 columns: the number fills 11-20.
constexpr CardLayout kTrussProptCard[] = {{"PROPT", 20, 1, kTrussProptItems}};

// Each table row says how many point cards follow it.
constexpr ColumnSchema kTrussTableColumns[] = {
    {"number", V::kInt32, 1, S::kCard, "table number (1-based)"},
    {"point_count", V::kInt32, 1, S::kCard, "number of point cards that follow"},
};
// Number and point count are five wide each; the card ends at 15.
constexpr CardItem kTrstbItems[] = {key("TRSTB"), integer(6, 5, 0, "number"), integer(11, 5, 1, "point_count")};
constexpr CardLayout kTrstbCard[] = {{"TRSTB", 15, 1, kTrstbItems}};

// table_index is kParent: it is not on the card and comes from the table the point follows, as a
// 0-based row in truss_tables.
constexpr ColumnSchema kTrussPointColumns[] = {
    {"table_index", V::kInt32, 1, S::kParent, "0-based row of its table in truss_tables"},
    {"a", V::kReal64, 1, S::kCard, "value a (printed from a real64)"},
    {"b", V::kReal64, 1, S::kCard, "value b (printed from a real64)"},
};
// The point card starts at column 1 with no keyword, two 15-wide scaled reals marked real64.
constexpr CardItem kTrussPointItems[] = {real64(scaled(1, 15, 8, col(kTrussPointColumns, "a"), "a")),
                                         real64(scaled(16, 15, 8, col(kTrussPointColumns, "b"), "b"))};
// The keyword is empty because point cards are bare numbers; the card is 30 columns.
constexpr CardLayout kTrussPointCard[] = {{"", 30, 1, kTrussPointItems}};

// ---------------------------------------------------------------------------
// Load steps and boundary conditions

constexpr ColumnSchema kKukanColumns[] = {
    {"value", V::kReal64, 1, S::kCard, "the pair's value"},
    {"steps", V::kInt32, 1, S::kCard, "the pair's step count"},
};
// Three pairs per card; rows 0, 1, 2 send each pair to its own row of the kukan table. A literal
// blank at column 81 ends the card.
constexpr CardItem kKukanItems3[] = {key("KUKAN"),
                                     exponent(6, 15, 7, 0, "value 1", 0, 0),
                                     integer(21, 10, 1, "steps 1", 0, 0),
                                     exponent(31, 15, 7, 0, "value 2", 0, 1),
                                     integer(46, 10, 1, "steps 2", 0, 1),
                                     exponent(56, 15, 7, 0, "value 3", 0, 2),
                                     integer(71, 10, 1, "steps 3", 0, 2),
                                     lit(81, " ")};
// The two-pair form blanks columns 56-75 where the third pair would be, then ends with the blank
// literal at 76.
constexpr CardItem kKukanItems2[] = {key("KUKAN"),
                                     exponent(6, 15, 7, 0, "value 1", 0, 0),
                                     integer(21, 10, 1, "steps 1", 0, 0),
                                     exponent(31, 15, 7, 0, "value 2", 0, 1),
                                     integer(46, 10, 1, "steps 2", 0, 1),
                                     blank(56, 20),
                                     lit(76, " ")};
// The one-pair form blanks columns 31-70 and ends at 71.
constexpr CardItem kKukanItems1[] = {key("KUKAN"), exponent(6, 15, 7, 0, "value 1", 0, 0),
                                     integer(21, 10, 1, "steps 1", 0, 0), blank(31, 40), lit(71, " ")};
// The three layouts share the keyword and differ in how many rows (pairs) one card holds, 3, 2 or
// 1, and in length: 81, 76 or 71 columns.
constexpr CardLayout kKukanCards[] = {
    {"KUKAN", 81, 3, kKukanItems3}, {"KUKAN", 76, 2, kKukanItems2}, {"KUKAN", 71, 1, kKukanItems1}};

// Index 0 is the count column of kCountColumns, which the NGLD family uses.
constexpr CardItem kNgldItems[] = {key("NGLD "), integer(6, 5, 0, "count")};
// NGLD is a single count in columns 6-10.
constexpr CardLayout kNgldCard[] = {{"NGLD ", 10, 1, kNgldItems}};

// item_kind is kDerived: it is on no card, and its value follows from which keyword the step's
// item cards carry.
constexpr ColumnSchema kLoadStepColumns[] = {
    {"number", V::kInt32, 1, S::kCard, "step number (1-based)"},
    {"point_count", V::kInt32, 1, S::kCard, "number of TBLLD cards"},
    {"item_count", V::kInt32, 1, S::kCard, "number of item cards"},
    {"item_kind", V::kInt32, 1, S::kDerived,
     "the keyword of its item cards: 0 FORCE, 1 DISP, 2 PRESS, 3 DIRFC, -1 none (no item cards)"},
};
// Indices 0, 1 and 2 follow kLoadStepColumns; item_kind (index 3) has no item.
constexpr CardItem kNloadItems[] = {key("NLOAD"), integer(6, 5, 0, "number"), integer(11, 5, 1, "point_count"),
                                    integer(16, 10, 2, "item_count")};
// The item count in 16-25 ends the card.
constexpr CardLayout kNloadCard[] = {{"NLOAD", 25, 1, kNloadItems}};

// Column 0 is the parent step row, so the card's fields start at index 1.
constexpr ColumnSchema kTblldColumns[] = {
    {"step_index", V::kInt32, 1, S::kParent, "0-based row of its load step in load_steps"},
    {"a", V::kReal64, 1, S::kCard, "value a of the table point"},
    {"b", V::kReal64, 1, S::kCard, "value b of the table point"},
};
// Indices 1 and 2 skip the parent column; both values are E15.8.
constexpr CardItem kTblldItems[] = {key("TBLLD"), exponent(6, 15, 7, 1, "a"), exponent(21, 15, 7, 2, "b")};
// Two 15-wide values after the keyword end at 35.
constexpr CardLayout kTblldCard[] = {{"TBLLD", 35, 1, kTblldItems}};

// FORCE and DISP rows share this schema; column 0 comes from the parent load step.
constexpr ColumnSchema kNodalColumns[] = {
    {"step_index", V::kInt32, 1, S::kParent, "0-based row of its load step in load_steps"},
    {"node", V::kInt32, 1, S::kCard, "node number"},
    {"values", V::kReal64, 6, S::kCard, "six values (DISP: three, then three zeros)"},
};
// The node goes to column 1 and six E15.8 values to components 0..5 of column 2; FORCE and DISP
// differ only in the keyword.
#define MKDECK_NODAL_ITEMS(keyword)                                                                      \
  {                                                                                                      \
    key(keyword), integer(6, 10, 1, "node"), exponent(16, 15, 8, 2, "value 1", 0),                       \
        exponent(31, 15, 8, 2, "value 2", 1), exponent(46, 15, 8, 2, "value 3", 2),                      \
        exponent(61, 15, 8, 2, "value 4", 3), exponent(76, 15, 8, 2, "value 5", 4),                      \
        exponent(91, 15, 8, 2, "value 6", 5)                                                             \
  }
// Nodal forces use the shared nodal item list under the FORCE keyword.
constexpr CardItem kForceItems[] = MKDECK_NODAL_ITEMS("FORCE");
// "DISP " is padded to five letters to fill the keyword's five columns.
constexpr CardItem kDispItems[] = MKDECK_NODAL_ITEMS("DISP ");
#undef MKDECK_NODAL_ITEMS
// Six 15-wide values from column 16 end at 105.
constexpr CardLayout kForceCard[] = {{"FORCE", 105, 1, kForceItems}};
// DISP cards have the same 105-column length as FORCE.
constexpr CardLayout kDispCard[] = {{"DISP ", 105, 1, kDispItems}};

// A pressure row is a surface triangle of three nodes with the step's pressure.
constexpr ColumnSchema kPressColumns[] = {
    {"step_index", V::kInt32, 1, S::kParent, "0-based row of its load step in load_steps"},
    {"nodes", V::kInt32, 3, S::kCard, "node numbers of the surface triangle, in face order"},
    {"value", V::kReal64, 1, S::kCard, "the step's pressure"},
};
// Three nodes in natural order, then one E15.8 value in 36-50.
constexpr CardItem kPressItems[] = {key("PRESS"), integer(6, 10, 1, "node 1", 0), integer(16, 10, 1, "node 2", 1),
                                    integer(26, 10, 1, "node 3", 2), exponent(36, 15, 8, 2, "value")};
// The pressure in 36-50 ends the card.
constexpr CardLayout kPressCard[] = {{"PRESS", 50, 1, kPressItems}};

// The direction pair is one two-component column.
constexpr ColumnSchema kDirfcColumns[] = {
    {"step_index", V::kInt32, 1, S::kParent, "0-based row of its load step in load_steps"},
    {"node", V::kInt32, 1, S::kCard, "node number"},
    {"dir", V::kInt32, 2, S::kCard, "the step's two direction integers"},
    {"value", V::kReal64, 1, S::kCard, "magnitude"},
};
// Node, two direction integers and an E15.8 magnitude; index 0 is the parent step.
constexpr CardItem kDirfcItems[] = {key("DIRFC"), integer(6, 10, 1, "node"), integer(16, 10, 2, "dir 1", 0),
                                    integer(26, 10, 2, "dir 2", 1), exponent(36, 15, 8, 3, "value")};
// 50 columns, like PRESS.
constexpr CardLayout kDirfcCard[] = {{"DIRFC", 50, 1, kDirfcItems}};

// ---------------------------------------------------------------------------
// Links, element groups, bodies

constexpr CardItem kNglkItems[] = {key("NGLK "), integer(6, 5, 0, "count")};
// NGLK is a single count in columns 6-10.
constexpr CardLayout kNglkCard[] = {{"NGLK ", 10, 1, kNglkItems}};

// Each link row says how many PLNK cards follow it.
constexpr ColumnSchema kLinkColumns[] = {
    {"number", V::kInt32, 1, S::kCard, "link number (1-based)"},
    {"node_count", V::kInt32, 1, S::kCard, "number of PLNK cards"},
};
// The node count is seven wide, so the card ends at 17.
constexpr CardItem kNplnkItems[] = {key("NPLNK"), integer(6, 5, 0, "number"), integer(11, 7, 1, "node_count")};
// The node count in columns 11-17 ends the card.
constexpr CardLayout kNplnkCard[] = {{"NPLNK", 17, 1, kNplnkItems}};

// Column 0 comes from the parent link.
constexpr ColumnSchema kPlnkColumns[] = {
    {"link_index", V::kInt32, 1, S::kParent, "0-based row of its link in links"},
    {"node", V::kInt32, 1, S::kCard, "node number"},
    {"code", V::kInt32, 1, S::kCard, "the link's six dof digits (zero-filled field)"},
};
// The code is zero-filled, six digits wide in columns 16-21, so leading zero digits survive.
constexpr CardItem kPlnkItems[] = {key("PLNK "), integer(6, 10, 1, "node"), zero_filled(16, 6, 6, 2, "code")};
// The code field in 16-21 ends the card.
constexpr CardLayout kPlnkCard[] = {{"PLNK ", 21, 1, kPlnkItems}};

// One row per element group with a three-component velocity.
constexpr ColumnSchema kVelColumns[] = {
    {"number", V::kInt32, 1, S::kCard, "element group number (1-based)"},
    {"velocity", V::kReal64, 3, S::kCard, "the group's three velocity components"},
};
// Three E15.8 components in 11-55.
constexpr CardItem kVelItems[] = {key("VEL  "), integer(6, 5, 0, "number"),
                                  exponent(11, 15, 8, 1, "velocity 1", 0), exponent(26, 15, 8, 1, "velocity 2", 1),
                                  exponent(41, 15, 8, 1, "velocity 3", 2)};
// The last velocity component ends at 55.
constexpr CardLayout kVelCard[] = {{"VEL  ", 55, 1, kVelItems}};

// A row keeps the pair in first-second order in components 0 and 1.
constexpr ColumnSchema kSplnkColumns[] = {
    {"nodes", V::kInt32, 2, S::kCard, "the pair's first and second node (the card prints the second first)"},
    {"code", V::kInt32, 1, S::kCard, "zero-filled code (111000)"},
};
// The card prints component 1 first (columns 6-15) and component 0 second (16-25), then the
// zero-filled code in 26-31.
constexpr CardItem kSplnkItems[] = {key("SPLNK"), integer(6, 10, 0, "second node", 1),
                                    integer(16, 10, 0, "first node", 0), zero_filled(26, 6, 6, 1, "code")};
// The code in 26-31 ends the card.
constexpr CardLayout kSplnkCard[] = {{"SPLNK", 31, 1, kSplnkItems}};

// NBODY is a single count in columns 6-10.
constexpr CardItem kNbodyItems[] = {key("NBODY"), integer(6, 5, 0, "count")};
// The count is five wide, so the card ends at 10.
constexpr CardLayout kNbodyCard[] = {{"NBODY", 10, 1, kNbodyItems}};

// Each body row says how many CSURF faces follow it.
constexpr ColumnSchema kBodyColumns[] = {
    {"id", V::kInt32, 1, S::kCard, "body id (as stored, not shifted)"},
    {"face_count", V::kInt32, 1, S::kCard, "number of CSURF cards"},
};
// The id is five wide and the face count ten wide.
constexpr CardItem kBodyItems[] = {key("BODY "), integer(6, 5, 0, "id"), integer(11, 10, 1, "face_count")};
// The face count in 11-20 ends the card.
constexpr CardLayout kBodyCard[] = {{"BODY ", 20, 1, kBodyItems}};

// Column 0 comes from the parent body.
constexpr ColumnSchema kCsurfColumns[] = {
    {"body_index", V::kInt32, 1, S::kParent, "0-based row of its body in bodies"},
    {"nodes", V::kInt32, 3, S::kCard, "node numbers of the face in face order (the card prints them 1, 3, 2)"},
};
// As on SHELL cards, the items print components 0, 2, 1, so reading restores face order.
constexpr CardItem kCsurfItems[] = {key("CSURF"), integer(6, 10, 1, "node 1", 0), integer(16, 10, 1, "node 3", 2),
                                    integer(26, 10, 1, "node 2", 1)};
// Three 10-wide nodes after the keyword end at 35.
constexpr CardLayout kCsurfCard[] = {{"CSURF", 35, 1, kCsurfItems}};

// V1 uses only the pair column; V2 adds two reals.
constexpr ColumnSchema kCbodyColumns[] = {
    {"pair", V::kInt32, 2, S::kCard, "the two body numbers (as stored)"},
    {"r1", V::kReal64, 1, S::kCard, "V2: first real"},
    {"r2", V::kReal64, 1, S::kCard, "V2: second real"},
};
// Both body numbers go to components 0 and 1 of column 0.
constexpr CardItem kCbodyItemsV1[] = {key("CBODY"), integer(6, 5, 0, "first", 0), integer(11, 5, 0, "second", 1)};
// Two five-wide numbers end the card at 15.
constexpr CardLayout kCbodyCardV1[] = {{"CBODY", 15, 1, kCbodyItemsV1}};
// A span over the first entry only, valid while pair stays first.
constexpr std::span<const ColumnSchema> kCbodyColumnsV1{kCbodyColumns, 1};
// The V1 fields plus two E10.3 reals in columns 16-35.
constexpr CardItem kCbodyItemsV2[] = {key("CBODY"), integer(6, 5, 0, "first", 0), integer(11, 5, 0, "second", 1),
                                      exponent(16, 10, 3, 1, "r1"), exponent(26, 10, 3, 2, "r2")};
// r2 in 26-35 ends the card.
constexpr CardLayout kCbodyCardV2[] = {{"CBODY", 35, 1, kCbodyItemsV2}};

// ---------------------------------------------------------------------------
// The cards without rows: TITLE (the release the deck is written for) and END

constexpr std::string_view kTitleV1 = "TITLE QXv1.0 for OSTERVALE MODELER V11.0";
// Both title strings are checked to be 40 characters below; the layout lengths depend on it.
constexpr std::string_view kTitleV2 = "TITLE QXv2.0 for OSTERVALE MODELER V11.0";
// The first five characters become the keyword item and the rest one literal from column 6, so the
// whole card is fixed text.
constexpr CardItem kTitleItemsV1[] = {key(kTitleV1.substr(0, 5)), lit(6, kTitleV1.substr(5), "release")};
constexpr CardItem kTitleItemsV2[] = {key(kTitleV2.substr(0, 5)), lit(6, kTitleV2.substr(5), "release")};
// Row count 0: a TITLE card carries no data rows.
constexpr CardLayout kTitleCardV1 = {"TITLE", 40, 0, kTitleItemsV1};
constexpr CardLayout kTitleCardV2 = {"TITLE", 40, 0, kTitleItemsV2};
// Both title cards declare a 40-column length, so a title of any other length would leave the
// layout and the text disagreeing.
static_assert(kTitleV1.size() == 40 && kTitleV2.size() == 40);

// The END layout is only its keyword item.
constexpr CardItem kEndItems[] = {key(kEndCard)};
// Five columns and zero rows, like TITLE a card without data.
constexpr CardLayout kEndCardLayout = {kEndCard, 5, 0, kEndItems};

// ---------------------------------------------------------------------------
// The families of each dialect

constexpr Family kNone = Family::kCntnd;  // parent of families without one

// Puts the arguments in FamilySchema's field order; `single` marks a family written as one card.
// The parent defaults to kNone, which is only a marker for families without a parent.
constexpr FamilySchema family(Family f, std::string_view name, std::string_view card, std::string_view entity,
                            bool single, std::span<const ColumnSchema> columns, std::span<const CardLayout> cards,
                            std::string_view meaning, Family parent = kNone) {
  return {f, name, card, entity, single, parent, columns, cards, meaning};
}

// Families both dialects write the same way (V1 and V2 entries point at them).
constexpr FamilySchema kCntndFamily =
    family(Family::kCntnd, "cntnd", "CNTND", "CNTND", true, kCountColumns, kCntndCard, "the node count card");
// Both dialects share these family entries for NODE cards.
constexpr FamilySchema kNodesFamily =
    family(Family::kNodes, "nodes", "NODE", "node", false, kNodeColumns, kNodeCard, "NODE cards");
// In V2 the RUBB family reuses kSolidColumns, separate from this one.
constexpr FamilySchema kSolidsFamily =
    family(Family::kSolids, "solids", "SOLID", "solid", false, kSolidColumns, kSolidCard, "SOLID cards");
// Shells are written the same way in both dialects.
constexpr FamilySchema kShellsFamily =
    family(Family::kShells, "shells", "SHELL", "shell", false, kShellColumns, kShellCard, "SHELL cards");
// CNTR3 is one of the single-card families.
constexpr FamilySchema kCntr3Family =
    family(Family::kCntr3, "cntr3", "CNTR3", "CNTR3", true, kCntr3Columns, kCntr3Card, "the CNTR3 card");
constexpr FamilySchema kPrpltFamily =
    family(Family::kPrplt, "prplt", "PRPLT", "PRPLT", true, kPrpltColumns, kPrpltCard, "the PRPLT card");
constexpr FamilySchema kPrpl2Family =
    family(Family::kPrpl2, "prpl2", "PRPL2", "PRPL2", true, kPrpl2Columns, kPrpl2Card, "the PRPL2 card");
constexpr FamilySchema kCntlpFamily =
    family(Family::kCntlp, "cntlp", "CNTLP", "CNTLP", true, kCntlpColumns, kCntlpCard, "the CNTLP card");
constexpr FamilySchema kCntprFamily =
    family(Family::kCntpr, "cntpr", "CNTPR", "CNTPR", true, kCntprColumns, kCntprCard, "the CNTPR card");
// A single family whose layouts hold up to three pairs per card.
constexpr FamilySchema kKukanFamily = family(Family::kKukan, "kukan", "KUKAN", "KUKAN pair", false, kKukanColumns,
                                           kKukanCards, "KUKAN pairs (value, step count), three to a card");
// NGLD reuses the one-column count schema of CNTND.
constexpr FamilySchema kNgldFamily =
    family(Family::kNgld, "ngld", "NGLD", "NGLD", true, kCountColumns, kNgldCard, "the load step count card");
// Each load step is one NLOAD card; TBLLD, FORCE, DISP, and in V2 PRESS and DIRFC, name this
// family as their parent.
constexpr FamilySchema kLoadStepsFamily = family(Family::kLoadSteps, "load_steps", "NLOAD", "load step", false,
                                               kLoadStepColumns, kNloadCard, "NLOAD cards, one per load step");
// TBLLD rows take step_index from their parent load step.
constexpr FamilySchema kTblldFamily =
    family(Family::kTblld, "tblld", "TBLLD", "table point", false, kTblldColumns, kTblldCard,
           "TBLLD cards: the table points of each load step", Family::kLoadSteps);
// FORCE and DISP share kNodalColumns and differ in layout only.
constexpr FamilySchema kForceFamily = family(Family::kForce, "force", "FORCE", "FORCE item", false, kNodalColumns,
                                           kForceCard, "FORCE cards: nodal forces", Family::kLoadSteps);
// DISP rows also belong to their parent load step.
constexpr FamilySchema kDispFamily =
    family(Family::kDisp, "disp", "DISP", "DISP item", false, kNodalColumns, kDispCard,
           "DISP cards: prescribed displacements", Family::kLoadSteps);
// NGLK reuses the count schema.
constexpr FamilySchema kNglkFamily =
    family(Family::kNglk, "nglk", "NGLK", "NGLK", true, kCountColumns, kNglkCard, "the link count card");
// Each link is one NPLNK card whose node count says how many PLNK cards follow.
constexpr FamilySchema kLinksFamily =
    family(Family::kLinks, "links", "NPLNK", "link", false, kLinkColumns, kNplnkCard, "NPLNK cards, one per link");
// PLNK rows take link_index from their parent link.
constexpr FamilySchema kPlnkFamily = family(Family::kPlnk, "plnk", "PLNK", "PLNK node", false, kPlnkColumns,
                                          kPlnkCard, "PLNK cards: the nodes of each link", Family::kLinks);
// SPLNK pairs stand alone, with the default parent.
constexpr FamilySchema kSplnkFamily =
    family(Family::kSplnk, "splnk", "SPLNK", "node pair", false, kSplnkColumns, kSplnkCard, "SPLNK cards: node pairs");
// NBODY reuses the count schema.
constexpr FamilySchema kNbodyFamily =
    family(Family::kNbody, "nbody", "NBODY", "NBODY", true, kCountColumns, kNbodyCard, "the body count card");
// Each body row's face_count gives the CSURF cards after it.
constexpr FamilySchema kBodiesFamily =
    family(Family::kBodies, "bodies", "BODY", "body", false, kBodyColumns, kBodyCard, "BODY cards");
// CSURF rows take body_index from their parent body.
constexpr FamilySchema kCsurfFamily = family(Family::kCsurf, "csurf", "CSURF", "CSURF face", false, kCsurfColumns,
                                           kCsurfCard, "CSURF cards: the faces of each body", Family::kBodies);

// The entries must sit at the index of their Family value. Families V1 lacks get an empty name and
// empty spans, so family_schema returns null for them and name lookups skip them.
constexpr std::array<FamilySchema, kFamilyCount> kV1Families = {
    kCntndFamily,
    kNodesFamily,
    family(Family::kCntel, "cntel", "CNTEL", "CNTEL", true, kCntelColumnsV1, kCntelCardV1, "the element count card"),
    kSolidsFamily,
    family(Family::kRubbers, "", "", "", false, {}, {}, ""),
    kShellsFamily,
    family(Family::kGaps, "gaps", "GAP", "gap", false, kGapColumnsV1, kGapCardV1, "GAP cards (two-node gaps)"),
    family(Family::kTrusses, "", "", "", false, {}, {}, ""),
    family(Family::kCntrl, "cntrl", "CNTRL", "CNTRL", true, kCntrlColumnsV1, kCntrlCardV1,
           "the CNTRL INIT or CNTRL REST card"),
    family(Family::kCntr2, "cntr2", "CNTR2", "CNTR2", true, kCntr2ColumnsV1, kCntr2CardV1, "the CNTR2 card"),
    kCntr3Family,
    kPrpltFamily,
    kPrpl2Family,
    kCntlpFamily,
    kCntprFamily,
    family(Family::kSolidPropt, "solid_propt", "PROPT kind 2", "solid PROPT", false, kProptColumnsV1,
           kSolidProptCardV1, "PROPT cards of the solids (kind digit 2)"),
    family(Family::kShellPropt, "shell_propt", "PROPT kind 1", "shell PROPT", false, kProptColumnsV1,
           kShellProptCardV1, "PROPT cards of the shells (kind digit 1)"),
    family(Family::kGapPropt, "gap_propt", "PROPT kind 3", "gap PROPT", false, kGapProptColumns, kGapProptCard,
           "PROPT cards of the two-node gaps (kind digit 3)"),
    family(Family::kRubberPropt, "", "", "", false, {}, {}, ""),
    family(Family::kTrussPropt, "", "", "", false, {}, {}, ""),
    family(Family::kTrussTables, "", "", "", false, {}, {}, ""),
    family(Family::kTrussPoints, "", "", "", false, {}, {}, ""),
    kKukanFamily,
    kNgldFamily,
    kLoadStepsFamily,
    kTblldFamily,
    kForceFamily,
    kDispFamily,
    family(Family::kPress, "", "", "", false, {}, {}, ""),
    family(Family::kDirfc, "", "", "", false, {}, {}, ""),
    kNglkFamily,
    kLinksFamily,
    kPlnkFamily,
    family(Family::kVel, "", "", "", false, {}, {}, ""),
    kSplnkFamily,
    kNbodyFamily,
    kBodiesFamily,
    kCsurfFamily,
    family(Family::kCbody, "cbody", "CBODY", "body pair", false, kCbodyColumnsV1, kCbodyCardV1,
           "CBODY cards: body pairs"),
};

// The V2 table has the same order; here only kGapPropt is absent, as V2's six-node gaps have no
// PROPT family.
constexpr std::array<FamilySchema, kFamilyCount> kV2Families = {
    kCntndFamily,
    kNodesFamily,
    family(Family::kCntel, "cntel", "CNTEL", "CNTEL", true, kCntelColumnsV2, kCntelCardV2, "the element count card"),
    kSolidsFamily,
    family(Family::kRubbers, "rubbers", "RUBB", "rubber", false, kSolidColumns, kRubbCard,
           "RUBB cards (rubber solids)"),
    kShellsFamily,
    family(Family::kGaps, "gaps", "GAP", "gap", false, kGapColumnsV2, kGapCardV2, "GAP cards (six-node gaps)"),
    family(Family::kTrusses, "trusses", "TRUSS", "truss", false, kTrussColumns, kTrussCard, "TRUSS cards"),
    family(Family::kCntrl, "cntrl", "CNTRL", "CNTRL", true, kCntrlColumns, kCntrlCardV2, "the CNTRL card"),
    family(Family::kCntr2, "cntr2", "CNTR2", "CNTR2", true, kCntr2Columns, kCntr2CardV2, "the CNTR2 card"),
    kCntr3Family,
    kPrpltFamily,
    kPrpl2Family,
    kCntlpFamily,
    kCntprFamily,
    family(Family::kSolidPropt, "solid_propt", "PROPT kind 2", "solid PROPT", false, kProptColumnsV2,
           kSolidProptCardV2, "PROPT cards of the ordinary solids (kind digit 2)"),
    family(Family::kShellPropt, "shell_propt", "PROPT kind 1", "shell PROPT", false, kProptColumnsV2,
           kShellProptCardV2, "PROPT cards of the shells (kind digit 1)"),
    family(Family::kGapPropt, "", "", "", false, {}, {}, ""),
    family(Family::kRubberPropt, "rubber_propt", "PROPT kind 4", "rubber PROPT", false, kRubberProptColumns,
           kRubberProptCard, "PROPT cards of the rubber solids (kind digit 4)"),
    family(Family::kTrussPropt, "truss_propt", "PROPT kind 5", "truss PROPT", false, kTrussProptColumns,
           kTrussProptCard, "PROPT cards of the trusses (kind digit 5)"),
    family(Family::kTrussTables, "truss_tables", "TRSTB", "truss table", false, kTrussTableColumns, kTrstbCard,
           "TRSTB cards, one per truss table"),
    family(Family::kTrussPoints, "truss_points", "truss table point", "table point", false, kTrussPointColumns,
           kTrussPointCard, "the point cards of each truss table", Family::kTrussTables),
    kKukanFamily,
    kNgldFamily,
    kLoadStepsFamily,
    kTblldFamily,
    kForceFamily,
    kDispFamily,
    family(Family::kPress, "press", "PRESS", "PRESS face", false, kPressColumns, kPressCard,
           "PRESS cards: pressure on surface triangles", Family::kLoadSteps),
    family(Family::kDirfc, "dirfc", "DIRFC", "DIRFC item", false, kDirfcColumns, kDirfcCard,
           "DIRFC cards: directional forces", Family::kLoadSteps),
    kNglkFamily,
    kLinksFamily,
    kPlnkFamily,
    family(Family::kVel, "vel", "VEL", "element group", false, kVelColumns, kVelCard,
           "VEL cards, one per element group"),
    kSplnkFamily,
    kNbodyFamily,
    kBodiesFamily,
    kCsurfFamily,
    family(Family::kCbody, "cbody", "CBODY", "body pair", false, kCbodyColumns, kCbodyCardV2,
           "CBODY cards: body pairs with two reals"),
};

// Checks that entry i describes Family i, which family_schema's direct indexing relies on.
consteval bool in_deck_order(const std::array<FamilySchema, kFamilyCount>& families) {
  for (int i = 0; i < kFamilyCount; ++i) {
    if (families[static_cast<size_t>(i)].family != static_cast<Family>(i)) return false;
  }
  return true;
}
// An out-of-order or missing entry in either table fails the build instead of returning another
// family's schema.
static_assert(in_deck_order(kV1Families) && in_deck_order(kV2Families));

}  // namespace

// Any dialect other than kV1 selects the V2 table; `f` must be below kFamilyCount, as the index is
// not checked.
const FamilySchema* family_schema(Dialect dialect, Family f) {
  // Picks the table by dialect, with every non-kV1 value falling to V2.
  const auto& families = dialect == Dialect::kV1 ? kV1Families : kV2Families;
  const FamilySchema& schema = families[static_cast<size_t>(f)];
  // An empty name marks a family this dialect lacks, so callers get null instead of an empty
  // schema.
  return schema.name.empty() ? nullptr : &schema;
}

// A linear search over the dialect's table that returns the first family whose name matches.
const FamilySchema* family_schema(Dialect dialect, std::string_view name) {
  for (const FamilySchema& schema : dialect == Dialect::kV1 ? kV1Families : kV2Families) {
    // Checking for an empty name first keeps an empty query from matching the placeholder entries.
    if (!schema.name.empty() && schema.name == name) return &schema;
  }
  return nullptr;
}

// Looks a column up by exact name and returns its 0-based position, or -1 when none matches; for
// V1 CNTRL the positions follow kCntrlColumnsV1, not kCntrlColumns.
int column_index(const FamilySchema& schema, std::string_view name) {
  for (size_t i = 0; i < schema.columns.size(); ++i) {
    if (schema.columns[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Only kV1 yields "V1"; every other value yields "V2".
std::string_view dialect_name(Dialect dialect) { return dialect == Dialect::kV1 ? "V1" : "V2"; }

// Returns a reference to a namespace-scope constant, so it stays valid for the whole program.
const CardLayout& title_layout(Dialect dialect) { return dialect == Dialect::kV1 ? kTitleCardV1 : kTitleCardV2; }

// The END layout is the same for both dialects.
const CardLayout& end_layout() { return kEndCardLayout; }

// The full 40-character title text for the dialect, the same text its title layout prints.
std::string_view title_card(Dialect dialect) { return dialect == Dialect::kV1 ? kTitleV1 : kTitleV2; }

// Builds the Fortran-style edit descriptor for one numeric item: integer(11, 10, ...) gives "I10",
// zero_filled(16, 6, 6, ...) gives "I6.6" (minimum six digits), exponent(16, 10, 3, ...) gives
// "E10.3", scaled(21, 10, 3, ...) gives "1PE10.3" and fixed(82, 9, 0, ...) gives "F9.0".
std::string edit_descriptor(const CardItem& item) {
  const char* letters = nullptr;
  switch (item.kind) {
    case ItemKind::kInteger:
    case ItemKind::kZeroFilled: letters = "I"; break;
    case ItemKind::kExponent: letters = "E"; break;
    case ItemKind::kScaled: letters = "1PE"; break;
    case ItemKind::kFixed: letters = "F"; break;
    // Keywords, literals, blanks and choices have no edit descriptor, so they yield an empty
    // string.
    default: return "";
  }
  // The longest result is three letters, two values of up to three digits each, a point and the
  // terminator, which fits well within 24 bytes.
  char text[24];
  // Only plain integers omit the digits part; zero-filled integers keep it as the minimum digit
  // count.
  if (item.kind == ItemKind::kInteger) {
    std::snprintf(text, sizeof text, "%s%d", letters, item.width);
  } else {
    std::snprintf(text, sizeof text, "%s%d.%d", letters, item.width, item.digits);
  }
  // Copies the formatted buffer into the returned std::string before the local array goes out of
  // scope.
  return text;
}

}  // namespace mkdeck::reader
