// Every card writer's cards against the deck reader's layouts, item by item.
//
// The writers are built into this program once more with the card seam
// (MKDECK_CARD_LOG, deck/card.h): each card, as it goes to the deck, tells
// card_log below which items it wrote at which columns (keyword, literal,
// blanks, or a number field of its kind, width and digits). Each card is held
// to the layout the reader reads it by (reader/deck_layout.h): every item of
// the layout is written as that item (a number field of the same kind, width
// and digits at the same first column; a keyword, literal or choice with its
// text; blanks), and every number field the writer wrote lies in an item of
// the layout, so that a column the writer prints and the layout lacks, or the
// reverse, fails here. Every card family of both dialects is written, with
// every layout of each (KUKAN's three), and the TITLE and END cards.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "deck/card.h"
#include "deck/cards.h"
#include "deck/deck_unit.h"
#include "reader/deck_layout.h"

namespace mkdeck {
namespace {

// Runs each writer case into a temporary deck while a thread-local Capture collects what card_log
// receives, then holds every captured card against the reader's layout in each dialect the case
// belongs to. card_log appends to whatever vector the live Capture has put in captured, so a
// Capture must exist before the writer runs, and its cards must be copied out before it is
// destroyed. disagreements checks one card against one layout in three passes: the writer's items
// must tile the card from column 1, every layout item must be found in the card, and every number
// field written must lie inside a layout item. A second test shows the case table reaches every
// layout, and a third tests disagreements itself on cards built by hand.
struct LoggedCard {
  std::string text;
  std::vector<CardLogItem> items;
};

// Where card_log puts the cards; none outside a Capture.
thread_local std::vector<LoggedCard>* captured = nullptr;

// The cards built on this thread while it lives.
class Capture {
 public:
  // Points the thread's capture slot at this object's vector. A second Capture on the same thread
  // would take the slot over, and destroying either one clears it.
  Capture() { captured = &cards_; }
  ~Capture() { captured = nullptr; }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  // Valid only while this Capture lives. write() and the third test copy or read the cards before
  // it goes out of scope.
  const std::vector<LoggedCard>& cards() const { return cards_; }

 private:
  std::vector<LoggedCard> cards_;
};

}  // namespace

// Outside a Capture each call is dropped. Inside one, the text and a copy of the items are
// appended in call order, and that order is the order the main test pairs against a case's due
// cards.
void card_log(std::string_view text, std::span<const CardLogItem> items) {
  if (captured != nullptr) captured->push_back({std::string(text), {items.begin(), items.end()}});
}

namespace {

using reader::CardItem;
using reader::CardLayout;
using reader::Dialect;
using reader::Family;
using reader::ItemKind;
using Item = CardLogItem::Kind;

// ---------------------------------------------------------------------------
// A card against a layout

bool is_number(Item kind) {
  // Only these five writer kinds are number fields. Any other kind is treated as text or blanks by
  // the checks below.
  return kind == Item::kInteger || kind == Item::kZeroFilled || kind == Item::kExponent || kind == Item::kScaled ||
         kind == Item::kFixed;
}

// The reader's counterpart. Keyword, literal, blank and choice items are not numbers here.
bool is_number(ItemKind kind) {
  return kind == ItemKind::kInteger || kind == ItemKind::kZeroFilled || kind == ItemKind::kExponent ||
         kind == ItemKind::kScaled || kind == ItemKind::kFixed;
}

// The writer's item as the layouts would name it: "I10", "1PE15.8", "literal".
std::string written_as(const CardLogItem& item) {
  // Only filled for the number kinds that carry digits. These fall out of the switch to the dotted
  // form below.
  std::string text;
  switch (item.kind) {
    case Item::kKeyword: return "keyword";
    case Item::kLiteral: return "literal";
    case Item::kBlank: return "blanks";
    // A plain integer has no digits part, so it returns early: width 5 gives "I5".
    case Item::kInteger: return "I" + std::to_string(item.width);
    // A zero-filled integer does carry digits, so it falls through: width 6, digits 6 gives
    // "I6.6".
    case Item::kZeroFilled: text = "I"; break;
    case Item::kExponent: text = "E"; break;
    case Item::kScaled: text = "1PE"; break;
    case Item::kFixed: text = "F"; break;
  }
  // For example, kScaled with width 15 and digits 8 gives "1PE15.8", and kFixed with width 10 and
  // digits 3 gives "F10.3".
  return text + std::to_string(item.width) + "." + std::to_string(item.digits);
}

// A match needs the same first column, the same width and the same kind. Every kind but kInteger
// also needs equal digits, so a plain integer is compared without its digits. Keyword, literal,
// blank and choice layout items never match here.
bool same_field(const CardLogItem& written, const CardItem& read) {
  if (written.first != read.first || written.width != read.width) return false;
  switch (read.kind) {
    case ItemKind::kInteger: return written.kind == Item::kInteger;
    case ItemKind::kZeroFilled: return written.kind == Item::kZeroFilled && written.digits == read.digits;
    case ItemKind::kExponent: return written.kind == Item::kExponent && written.digits == read.digits;
    case ItemKind::kScaled: return written.kind == Item::kScaled && written.digits == read.digits;
    case ItemKind::kFixed: return written.kind == Item::kFixed && written.digits == read.digits;
    default: return false;
  }
}

// The span is 1-based and inclusive: first 6 with width 5 gives "6-10", and width 1 gives just
// "6".
std::string columns(int first, int width) {
  return std::to_string(first) + (width > 1 ? "-" + std::to_string(first + width - 1) : "");
}

// What is wrong with the card against the layout, one line each; none when
// the card is written as the layout reads it.
std::vector<std::string> disagreements(const LoggedCard& card, const CardLayout& layout) {
  std::vector<std::string> faults;
  const std::string& text = card.text;
  // A length mismatch is recorded, but the checks go on. Items past the end of the text are still
  // compared, against empty or shortened text.
  if (text.size() != layout.length) {
    faults.push_back("the card is " + std::to_string(text.size()) + " characters, the layout " +
                     std::to_string(layout.length));
  }
  // Columns are 1-based. Each item must start exactly where the one before it ended, so keyword(5)
  // then a width-5 field need first columns 1 and 6. One fault is raised at each break, and next
  // then resumes from the item that broke.
  int next = 1;
  for (const CardLogItem& w : card.items) {
    if (w.first != next) faults.push_back("the writer's items leave a gap or overlap at column " + std::to_string(next));
    next = w.first + w.width;
  }
  // Every item of the layout, as the reader reads it.
  for (const CardItem& r : layout.items) {
    // The label for every fault about this item: the item's column span and its name from the
    // layout.
    const std::string at = "columns " + columns(r.first, r.width) + " (" + std::string(r.name) + ")";
    // The card's characters under this item. An item that starts past the end of the text gives an
    // empty string, and one that runs past the end is cut short by substr.
    const std::string shown =
        r.first - 1 < static_cast<int>(text.size()) ? text.substr(static_cast<size_t>(r.first - 1), r.width) : "";
    switch (r.kind) {
      case ItemKind::kKeyword:
      case ItemKind::kLiteral:
        // Keywords and literals must appear verbatim at the layout's columns.
        if (shown != r.text) faults.push_back(at + ": \"" + shown + "\" where the layout has \"" + std::string(r.text) + "\"");
        break;
      case ItemKind::kBlank:
        if (shown != std::string(r.width, ' ')) faults.push_back(at + ": \"" + shown + "\" where the layout has blanks");
        break;
      case ItemKind::kChoice:
        // A choice's text holds two alternatives: the first width characters, or everything after
        // them. With width 1 and text "YN", both "Y" and "N" pass.
        if (shown != r.text.substr(0, r.width) && shown != r.text.substr(r.width)) {
          faults.push_back(at + ": \"" + shown + "\" is neither text the layout reads there");
        }
        break;
      // For a number item, some written item must be the very same field. On failure, the message
      // names the written item that covers the layout item's first column (the last one, if
      // several do), or "nothing".
      default: {
        bool found = false;
        for (const CardLogItem& w : card.items) found = found || same_field(w, r);
        if (!found) {
          std::string wrote = "nothing";
          for (const CardLogItem& w : card.items) {
            if (w.first <= r.first && r.first < w.first + w.width) {
              wrote = written_as(w) + " at columns " + columns(w.first, w.width);
            }
          }
          faults.push_back(at + ": the layout reads " + reader::edit_descriptor(r) + ", the writer wrote " + wrote);
        }
      }
    }
  }
  // Every number field the writer wrote, within an item of the layout: the
  // same field (above), or the text of a keyword, literal or choice that it
  // prints as a constant (the PROPT kind digit).
  for (const CardLogItem& w : card.items) {
    // Only number fields are checked here. Text and blanks were already judged by the layout pass
    // above.
    if (!is_number(w.kind)) continue;
    const CardItem* within = nullptr;
    for (const CardItem& r : layout.items) {
      // Picks the layout item that wholly contains the written field, taking the last in layout
      // order if several do. A field that straddles two items finds none.
      if (r.first <= w.first && w.first + w.width <= r.first + r.width) within = &r;
    }
    // Inside a number item, it must be that exact field. Inside a keyword, literal or choice, any
    // number passes, because the layout pass already compared the printed text there. Inside
    // blanks, or inside no item at all, it fails.
    const bool fits = within != nullptr && (is_number(within->kind) ? same_field(w, *within)
                                                                     : within->kind != ItemKind::kBlank);
    if (!fits) {
      faults.push_back("columns " + columns(w.first, w.width) + ": the writer wrote " + written_as(w) +
                       (within == nullptr ? ", which no item of the layout holds"
                                          : ", the layout has " + std::string(within->name) + " there"));
    }
  }
  return faults;
}

// ---------------------------------------------------------------------------
// The writers, called with inputs that make each write every card it can

// The card a writer's call is due to write.
struct Due {
  // Tells layout_of where to look. Only kFamily uses family and layout.
  enum class Kind { kFamily, kTitle, kEnd };
  Kind kind = Kind::kFamily;
  Family family = Family::kCntnd;
  int layout = 0;  // of the family's layouts (KUKAN: 0 three pairs, 1 two, 2 one)
};

Due card(Family f, int layout = 0) { return {Due::Kind::kFamily, f, layout}; }
// Title and end cards fill in family and layout with fixed placeholders. layout_of returns before
// reading them.
Due title_card() { return {Due::Kind::kTitle, Family::kCntnd, 0}; }
Due end_card() { return {Due::Kind::kEnd, Family::kCntnd, 0}; }

// The dialects a writer case belongs to. in() lets kBoth match either dialect and the other two
// match one each.
enum class In { kBoth, kV1, kV2 };

// write gets the open deck and a status out-parameter, which the main test requires to be 0
// afterwards. cards lists, in order, one due card for each card the call must log.
struct WriterCase {
  In dialects;
  const char* name;
  std::function<void(DeckUnit&, int32_t&)> write;
  std::vector<Due> cards;
};

// Fixed pools that the cases point into at various offsets. The first reals mix signs, zero, and
// large and small magnitudes.
const float kReals[24] = {1.5f, -2.25f, 0.0f, 3.0e5f, -1.0e-3f, 7.0f, 0.5f, 8.0f, -9.0f, 10.0f, 11.0f, 12.0f,
                          13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 19.0f, 20.0f, 21.0f, 22.0f, 23.0f, 24.0f};
// Integers cycling through the digits 0 to 9.
const int32_t kInts[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4};
const int32_t kFlags[2] = {0, 1};
// Doubles for the truss table. 1.0e100 is beyond the range of float.
const double kPoints[4] = {1.0e100, -2.5, 0.125, 3.0};

// The V1 CNTRL, CNTR2 and CNTR3 cards' values.
ControlValues control_values(int32_t restart_flag) {
  // Only the restart flag varies. "cntrl init" passes 0 and "cntrl rest" passes -1, and both must
  // log the same three card families.
  return {.restart_flag = restart_flag,
          .cntrl_i3 = 1,
          .cntrl_i2_plus_1 = 2,
          .cntrl_e = 0.5f,
          .cntrl_e3 = 1.0f,
          .cntrl_i10 = 3,
          .cntrl_i8 = 4,
          .cntrl_d1 = 5,
          .cntrl_d2 = 6,
          .cntrl_fa = 100.0f,
          .cntrl_fb = 3000.0f,
          .cntrl_fc = 0.25f,
          .cntr2_r = 1.5f,
          .cntr2_i1 = 7,
          .cntr2_i2 = 8,
          .cntr2_i3 = 9,
          .cntr2_i4 = 10,
          .cntr3_values = std::span(kInts).first<6>(),
          .cntr3_i7 = 11,
          .cntr3_i8 = 12};
}

// One solid or shell for the nine-value PROPT cards.
ElementProperties element_properties() {
  // A count of 1, with every property pointer aimed at a different element of the shared pools.
  return {.count = 1,
          .code1 = kInts,
          .code2 = kInts + 1,
          .prop01 = kReals,
          .prop02 = kReals + 1,
          .prop03 = kReals + 2,
          .prop04 = kReals + 3,
          .prop05 = kReals + 4,
          .prop06 = kReals + 5,
          .prop07 = kInts + 2,
          .prop08 = kReals + 6,
          .prop09 = kReals + 7,
          .prop10 = kReals + 8};
}

ElementPropertiesV2 element_properties_v2() {
  // Adds group and sets prop11 and prop12 in place of prop08 and prop09, taking them from the same
  // pool offsets (kReals + 6 and + 7).
  return {.count = 1,
          .code1 = kInts,
          .group = kInts + 3,
          .code2 = kInts + 1,
          .prop01 = kReals,
          .prop02 = kReals + 1,
          .prop03 = kReals + 2,
          .prop04 = kReals + 3,
          .prop05 = kReals + 4,
          .prop06 = kReals + 5,
          .prop07 = kInts + 2,
          .prop11 = kReals + 6,
          .prop12 = kReals + 7,
          .prop10 = kReals + 8};
}

// Built once, on first use. For example, the node case with count 2 must log a CNTND card and then
// two NODES cards. "kukan 11" must log three cards of layout 0 and one of layout 2, while "kukan
// 3" must log a single card of layout 1.
const std::vector<WriterCase>& writer_cases() {
  using F = Family;
  static const std::vector<WriterCase> all = {
      {In::kV1, "title", [](DeckUnit& d, int32_t& s) { write_title(d, s); }, {title_card()}},
      {In::kV2, "title_v2", [](DeckUnit& d, int32_t& s) { write_title_v2(d, s); }, {title_card()}},
      {In::kBoth, "node", [](DeckUnit& d, int32_t& s) { write_node(d, 2, kReals, s); },
       {card(F::kCntnd), card(F::kNodes), card(F::kNodes)}},
      {In::kV1, "cntel", [](DeckUnit& d, int32_t& s) { write_cntel(d, 3, 2, 1, s); }, {card(F::kCntel)}},
      {In::kV2, "cntel_v2", [](DeckUnit& d, int32_t& s) { write_cntel_v2(d, 3, 2, 1, 4, 5, s); },
       {card(F::kCntel)}},
      {In::kV1, "solid", [](DeckUnit& d, int32_t& s) { write_solid(d, 1, kFlags, kInts, nullptr, s); },
       {card(F::kSolids)}},
      {In::kV2, "solid and rubber", [](DeckUnit& d, int32_t& s) { write_solid(d, 2, kFlags, kInts, nullptr, s); },
       {card(F::kSolids), card(F::kRubbers)}},
      {In::kBoth, "shell", [](DeckUnit& d, int32_t& s) { write_shell(d, 1, kInts, kReals, s); },
       {card(F::kShells)}},
      {In::kV1, "gap", [](DeckUnit& d, int32_t& s) { write_gap(d, 0, 1, kInts, kReals, kReals + 1, s); },
       {card(F::kGaps)}},
      {In::kV2, "gap_v2", [](DeckUnit& d, int32_t& s) { write_gap_v2(d, 1, kInts, s); }, {card(F::kGaps)}},
      {In::kV2, "truss", [](DeckUnit& d, int32_t& s) { write_truss(d, 0, 1, kInts, s); }, {card(F::kTrusses)}},
      {In::kV1, "cntrl init",
       [](DeckUnit& d, int32_t& s) {
         write_cntrl(d, control_values(0), s);
       },
       {card(F::kCntrl), card(F::kCntr2), card(F::kCntr3)}},
      {In::kV1, "cntrl rest",
       [](DeckUnit& d, int32_t& s) {
         write_cntrl(d, control_values(-1), s);
       },
       {card(F::kCntrl), card(F::kCntr2), card(F::kCntr3)}},
      {In::kV2, "cntrl_v2",
       [](DeckUnit& d, int32_t& s) {
         write_cntrl_v2(d,
                        {.restart_flag = 1,
                         .cntrl_digits = std::span(kInts).first<3>(),
                         .cntrl_i3 = 1,
                         .cntrl_e = 0.5f,
                         .cntrl_i10 = 3,
                         .cntrl_i8 = 4,
                         .cntrl_d2 = 6,
                         .cntrl_fa = 100.0f,
                         .cntrl_fc = 0.25f,
                         .cntr2_r = 1.5f,
                         .cntr2_i1 = 7,
                         .cntr2_i2 = 8,
                         .cntr2_i3 = 9,
                         .cntr2_i4 = 10,
                         .cntr2_i5 = 3,
                         .cntr3_values = std::span(kInts).first<6>(),
                         .cntr3_i7 = 11,
                         .cntr3_i8 = 12},
                        s);
       },
       {card(F::kCntrl), card(F::kCntr2), card(F::kCntr3)}},
      {In::kBoth, "prpl", [](DeckUnit& d, int32_t& s) { write_prpl(d, 1, 2, 3, 0.1, kInts, 4, s); },
       {card(F::kPrplt), card(F::kPrpl2)}},
      {In::kBoth, "cntlp", [](DeckUnit& d, int32_t& s) { write_cntlp(d, 1, 2, s); }, {card(F::kCntlp)}},
      {In::kBoth, "cntpr", [](DeckUnit& d, int32_t& s) { write_cntpr(d, 0, 2, kReals, s); }, {card(F::kCntpr)}},
      {In::kV1, "propt_solid",
       [](DeckUnit& d, int32_t& s) {
         write_propt_solid(d, element_properties(), s);
       },
       {card(F::kSolidPropt)}},
      {In::kV1, "propt_shell",
       [](DeckUnit& d, int32_t& s) {
         write_propt_shell(d, element_properties(), s);
       },
       {card(F::kShellPropt)}},
      {In::kV2, "propt_solid_v2",
       [](DeckUnit& d, int32_t& s) {
         write_propt_solid_v2(d, element_properties_v2(), s);
       },
       {card(F::kSolidPropt)}},
      {In::kV2, "propt_shell_v2",
       [](DeckUnit& d, int32_t& s) {
         write_propt_shell_v2(d, element_properties_v2(), s);
       },
       {card(F::kShellPropt)}},
      {In::kV1, "propt_gap",
       [](DeckUnit& d, int32_t& s) {
         write_propt_gap(d, {.count = 1, .gap_values = kReals, .gap_value4 = kReals + 3}, s);
       },
       {card(F::kGapPropt)}},
      {In::kV2, "propt_rubber",
       [](DeckUnit& d, int32_t& s) {
         write_propt_rubber(d,
                            {.count = 1,
                             .code1 = kInts,
                             .group = kInts + 3,
                             .prop01 = kReals,
                             .prop03 = kReals + 1,
                             .prop04 = kReals + 2,
                             .prop06 = kReals + 3,
                             .prop11 = kReals + 4,
                             .prop12 = kReals + 5},
                            s);
       },
       {card(F::kRubberPropt)}},
      {In::kV2, "propt_truss",
       [](DeckUnit& d, int32_t& s) { write_propt_truss(d, {.count = 1, .codes = kInts + 10}, s); },
       {card(F::kTrussPropt)}},
      {In::kV2, "trstb", [](DeckUnit& d, int32_t& s) { write_trstb(d, 1, 2, Real64Values(kPoints), s); },
       {card(F::kTrussTables), card(F::kTrussPoints), card(F::kTrussPoints)}},
      {In::kBoth, "kukan 11", [](DeckUnit& d, int32_t& s) { write_kukan(d, 11, kReals, kInts, s); },
       {card(F::kKukan, 0), card(F::kKukan, 0), card(F::kKukan, 0), card(F::kKukan, 2)}},
      {In::kBoth, "kukan 3", [](DeckUnit& d, int32_t& s) { write_kukan(d, 3, kReals, kInts, s); },
       {card(F::kKukan, 1)}},
      {In::kBoth, "ngld", [](DeckUnit& d, int32_t& s) { write_ngld(d, 2, s); }, {card(F::kNgld)}},
      {In::kBoth, "nload", [](DeckUnit& d, int32_t& s) { write_nload(d, 1, 2, 3, s); }, {card(F::kLoadSteps)}},
      {In::kBoth, "tblld", [](DeckUnit& d, int32_t& s) { write_tblld(d, 2, kReals, kReals + 2, s); },
       {card(F::kTblld), card(F::kTblld)}},
      {In::kBoth, "force", [](DeckUnit& d, int32_t& s) { write_force(d, 4, kReals, kReals + 3, s); },
       {card(F::kForce)}},
      {In::kBoth, "disp", [](DeckUnit& d, int32_t& s) { write_disp(d, 4, kReals, s); }, {card(F::kDisp)}},
      {In::kV2, "press", [](DeckUnit& d, int32_t& s) { write_press(d, kInts, 2.5f, s); }, {card(F::kPress)}},
      {In::kV2, "dirfc", [](DeckUnit& d, int32_t& s) { write_dirfc(d, 4, kInts, 2.5f, s); }, {card(F::kDirfc)}},
      {In::kBoth, "nglk", [](DeckUnit& d, int32_t& s) { write_nglk(d, 1, s); }, {card(F::kNglk)}},
      {In::kBoth, "plnk", [](DeckUnit& d, int32_t& s) { write_plnk(d, 1, 2, kInts, 111000, s); },
       {card(F::kLinks), card(F::kPlnk), card(F::kPlnk)}},
      {In::kV2, "vel", [](DeckUnit& d, int32_t& s) { write_vel(d, 1, kReals, s); }, {card(F::kVel)}},
      {In::kBoth, "splnk", [](DeckUnit& d, int32_t& s) { write_splnk(d, 1, kInts, s); }, {card(F::kSplnk)}},
      {In::kBoth, "nbody", [](DeckUnit& d, int32_t& s) { write_nbody(d, 1, s); }, {card(F::kNbody)}},
      {In::kBoth, "body", [](DeckUnit& d, int32_t& s) { write_body(d, 3, 2, kInts, s); },
       {card(F::kBodies), card(F::kCsurf), card(F::kCsurf)}},
      {In::kV1, "cbody", [](DeckUnit& d, int32_t& s) { write_cbody(d, 1, 2, s); }, {card(F::kCbody)}},
      {In::kV2, "cbody_v2", [](DeckUnit& d, int32_t& s) { write_cbody_v2(d, 1, 2, 0.5f, 0.0f, s); },
       {card(F::kCbody)}},
      {In::kBoth, "end", [](DeckUnit& d, int32_t& s) { write_end(d, s); }, {end_card()}},
  };
  return all;
}

bool in(const WriterCase& c, Dialect d) {
  // kBoth matches either dialect. Otherwise the two yes/no answers must agree: kV1 matches only
  // V1, and kV2 only V2.
  return c.dialects == In::kBoth || (c.dialects == In::kV1) == (d == Dialect::kV1);
}

// The layout a due card is read by in the dialect; nullptr when it has none.
const CardLayout* layout_of(const Due& due, Dialect d) {
  // The title layout depends on the dialect, while the end card has one layout for both.
  switch (due.kind) {
    case Due::Kind::kTitle: return &reader::title_layout(d);
    case Due::Kind::kEnd: return &reader::end_layout();
    case Due::Kind::kFamily: break;
  }
  const reader::FamilySchema* schema = reader::family_schema(d, due.family);
  // A family the dialect lacks, or a layout index past its card list, gives nullptr. The main test
  // then fails that card.
  if (schema == nullptr || due.layout >= static_cast<int>(schema->cards.size())) return nullptr;
  return &schema->cards[static_cast<size_t>(due.layout)];
}

// A folder of its own for the decks, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place and creates the directory. If it fails, path_ stays empty
    // and made() returns false.
    char name[] = "/tmp/writer_layout_XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempDir() {
    if (path_.empty()) return;
    // Removes the one deck file that write() puts there, then the directory.
    std::remove(file().c_str());
    rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file() const { return path_ + "/deck.inp"; }
  bool made() const { return !path_.empty(); }

 private:
  std::string path_;
};

// The cards a writer builds, and the deck file it leaves.
struct Written {
  std::vector<LoggedCard> cards;
  std::string deck;
  int32_t status = -1;
};

Written write(const WriterCase& c) {
  Written out;
  // The directory lives to the end of write, so the deck can be read back after the inner block
  // closes it. Its destructor then removes both.
  TempDir dir;
  // Early returns leave status at -1, which fails the main test's status assertion.
  if (!dir.made()) return out;
  const std::string name = dir.file();
  {
    // The Capture and the deck live only inside this block. The cards are copied out while the
    // Capture still exists.
    Capture capture;
    DeckUnit deck;
    // Starts at 1, so only open_deck setting it to 0 counts as an open deck.
    int32_t status = 1;
    open_deck(deck, name.c_str(), static_cast<int32_t>(name.size()), status);
    if (status != 0) return out;
    // The writer reports into out.status, which is kept apart from the open and close status.
    c.write(deck, out.status);
    close_deck(deck, status);
    out.cards = capture.cards();
  }
  // Read in binary mode, so the CRLF line endings compare byte for byte with the logged text.
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  out.deck = bytes.str();
  return out;
}

std::string dialect(Dialect d) { return std::string(reader::dialect_name(d)); }

// ---------------------------------------------------------------------------

TEST(WriterLayout, EveryCardIsWrittenAsTheReaderReadsIt) {
  for (const WriterCase& c : writer_cases()) {
    const Written written = write(c);
    // ASSERT stops the whole test at the first case whose writer fails, before its cards are
    // indexed.
    ASSERT_EQ(written.status, 0) << c.name;
    // The seam sees every card that reaches the deck, and nothing else.
    std::string logged;
    // Joining each logged card with CRLF must rebuild the file exactly. So the seam fires once per
    // card, in file order, and the file holds no line the seam missed.
    for (const LoggedCard& card : written.cards) logged += card.text + "\r\n";
    EXPECT_EQ(logged, written.deck) << c.name;
    // The counts must agree before written.cards is indexed by the due cards' positions.
    ASSERT_EQ(written.cards.size(), c.cards.size()) << c.name;
    for (Dialect d : {Dialect::kV1, Dialect::kV2}) {
      if (!in(c, d)) continue;
      // Cards pair up by position: the k-th logged card is checked against the k-th due card's
      // layout in this dialect.
      for (size_t k = 0; k < c.cards.size(); ++k) {
        const CardLayout* layout = layout_of(c.cards[k], d);
        ASSERT_NE(layout, nullptr) << dialect(d) << " " << c.name << " card " << k + 1;
        // Each fault becomes its own failure, and the loop goes on, so one run lists every
        // disagreement of every card.
        for (const std::string& fault : disagreements(written.cards[k], *layout)) {
          ADD_FAILURE() << dialect(d) << " " << c.name << " card " << k + 1 << " \"" << written.cards[k].text
                        << "\": " << fault;
        }
      }
    }
  }
}

// The cases above write every layout of every card family of both dialects.
TEST(WriterLayout, EveryLayoutOfBothDialectsIsWritten) {
  for (Dialect d : {Dialect::kV1, Dialect::kV2}) {
    std::set<std::tuple<int, int, int>> written;  // (kind, family, layout)
    for (const WriterCase& c : writer_cases()) {
      if (!in(c, d)) continue;
      for (const Due& due : c.cards) {
        // Kind and family are stored as ints so that title, end and family entries can share one
        // set.
        written.insert({static_cast<int>(due.kind), static_cast<int>(due.family), due.layout});
      }
    }
    EXPECT_TRUE(written.count({static_cast<int>(Due::Kind::kTitle), 0, 0})) << dialect(d) << " TITLE";
    EXPECT_TRUE(written.count({static_cast<int>(Due::Kind::kEnd), 0, 0})) << dialect(d) << " END";
    // Each family index below kFamilyCount that has a schema in this dialect must have every
    // layout index named by some case. Families the dialect lacks are skipped.
    for (int f = 0; f < reader::kFamilyCount; ++f) {
      const reader::FamilySchema* schema = reader::family_schema(d, static_cast<Family>(f));
      if (schema == nullptr) continue;
      for (size_t k = 0; k < schema->cards.size(); ++k) {
        EXPECT_TRUE(written.count({static_cast<int>(Due::Kind::kFamily), f, static_cast<int>(k)}))
            << dialect(d) << " " << schema->name << " layout " << k << " is written by no case";
      }
    }
  }
}

// The comparison finds a card that differs from its layout by one item: a
// column added, one left out, a width, a kind, the digits, a text. The cards
// are built here as a writer builds them.
TEST(WriterLayout, AnItemMoreLessOrOtherIsFound) {
  // The first layout of three V1 families serves as the reference for the cases below.
  const CardLayout& nplnk = reader::family_schema(Dialect::kV1, Family::kLinks)->cards[0];
  const CardLayout& plnk = reader::family_schema(Dialect::kV1, Family::kPlnk)->cards[0];
  const CardLayout& prplt = reader::family_schema(Dialect::kV1, Family::kPrplt)->cards[0];
  // In each build the first number is a width. NPLNK writes its keyword in columns 1-5, an integer
  // in 6-10 and one in 11-17, so "another width" leaves 11-16 plus a blank. PLNK's last field must
  // be zero-filled with 6 digits, and PRPLT's columns 6-10 and 13-15 are blanks.
  const struct {
    const char* what;
    const CardLayout& layout;
    std::function<void(Card&)> build;
    bool agrees;
  } cases[] = {
      {"NPLNK as written", nplnk, [](Card& c) { c.keyword("NPLNK").integer(5, 1).integer(7, 3); }, true},
      {"a column more", nplnk, [](Card& c) { c.keyword("NPLNK").integer(5, 1).integer(7, 3).integer(5, 9); }, false},
      {"a column less", nplnk, [](Card& c) { c.keyword("NPLNK").integer(5, 1); }, false},
      {"another width", nplnk, [](Card& c) { c.keyword("NPLNK").integer(5, 1).integer(6, 3).blank(1); }, false},
      {"blanks for a field", nplnk, [](Card& c) { c.keyword("NPLNK").integer(5, 1).blank(6).literal("3"); }, false},
      {"PLNK as written", plnk, [](Card& c) { c.keyword("PLNK ").integer(10, 5).zero_filled(6, 6, 111000); }, true},
      {"another kind", plnk, [](Card& c) { c.keyword("PLNK ").integer(10, 5).integer(6, 111000); }, false},
      {"another keyword", plnk, [](Card& c) { c.keyword("PLNK2").integer(10, 5).zero_filled(6, 6, 111000); }, false},
      {"PRPLT as written", prplt,
       [](Card& c) { c.keyword("PRPLT").blank(5).integer(1, 1).integer(1, 2).blank(3).integer(5, 3).exponent(15, 8, 0.1); },
       true},
      {"other digits", prplt,
       [](Card& c) { c.keyword("PRPLT").blank(5).integer(1, 1).integer(1, 2).blank(3).integer(5, 3).exponent(15, 7, 0.1); },
       false},
      {"a field in the blanks", prplt,
       [](Card& c) {
         // A width-5 integer lands in columns 6-10, which the PRPLT layout reads as blanks. It
         // fails the blank check and also the within-check of the number pass.
         c.keyword("PRPLT").integer(5, 1).integer(1, 1).integer(1, 2).blank(3).integer(5, 3).exponent(15, 8, 0.1);
       },
       false},
  };
  for (const auto& c : cases) {
    Capture capture;
    Card card;
    c.build(card);
    card.data();  // as the card goes to the deck
    ASSERT_EQ(capture.cards().size(), 1u) << c.what;
    const std::vector<std::string> faults = disagreements(capture.cards()[0], c.layout);
    // Agreement is judged only by whether the fault list is empty. The first fault is shown to
    // explain a wrong outcome.
    EXPECT_EQ(faults.empty(), c.agrees) << c.what << ": " << (faults.empty() ? "agrees" : faults[0]);
  }
}

}  // namespace
}  // namespace mkdeck
