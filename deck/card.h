// Card: one fixed-column record of the deck, built item by item from column 1.
//
//   Card c;
//   c.keyword("NODE ").integer(10, i).scaled(15, 8, x).scaled(15, 8, y).scaled(15, 8, z);
//   if (!put_card(deck, c, status)) return;
//
// Items never run past kMaxCardLength; a layout that would is cut there.
#pragma once

#include <cstdint>
#include <string_view>

#include "deck/deck_output.h"
#include "deck/fields.h"

namespace mkdeck {

inline constexpr int kMaxCardLength = 110;

class Card {
 public:
  Card& keyword(std::string_view text) { return literal(text); }
  Card& literal(std::string_view text) {
    int n = room(static_cast<int>(text.size()));
    for (int k = 0; k < n; ++k) buf_[len_ + k] = text[k];
    len_ += n;
    return *this;
  }
  Card& blank(int n) {
    n = room(n);
    for (int k = 0; k < n; ++k) buf_[len_ + k] = ' ';
    len_ += n;
    return *this;
  }
  Card& integer(int w, int32_t v) {
    if (w == 1 && len_ < kMaxCardLength) {  // one column: a digit or an asterisk
      buf_[len_++] = (v >= 0 && v <= 9) ? static_cast<char>('0' + v) : '*';
      return *this;
    }
    if (room(w) == w) render_integer(buf_ + len_, w, v), len_ += w;
    return *this;
  }
  // The same field through a table of texts.
  Card& integer(int w, int32_t v, const IntegerFieldTable& table) {
    if (room(w) == w) table.render(buf_ + len_, w, v), len_ += w;
    return *this;
  }
  Card& zero_filled(int w, int m, int32_t v) {
    if (room(w) == w) render_zero_filled(buf_ + len_, w, m, v), len_ += w;
    return *this;
  }
  template <class Real>
  Card& exponent(int w, int d, Real x) {
    if (room(w) == w) render_exponent(buf_ + len_, w, d, x), len_ += w;
    return *this;
  }
  template <class Real>
  Card& scaled(int w, int d, Real x) {
    if (room(w) == w) render_scaled(buf_ + len_, w, d, x), len_ += w;
    return *this;
  }
  // The same field through a memory of recent texts (for arrays of few values).
  Card& scaled(int w, int d, float x, ScaledFieldMemo& memo) {
    if (room(w) != w) return *this;
    if (memo.width() == w && memo.digits() == d) {
      memo.render(buf_ + len_, x);
    } else {
      render_scaled(buf_ + len_, w, d, x);
    }
    len_ += w;
    return *this;
  }
  Card& fixed(int w, int d, float x) {
    if (room(w) == w) render_fixed(buf_ + len_, w, d, x), len_ += w;
    return *this;
  }

  const char* data() const { return buf_; }
  int length() const { return len_; }
  std::string_view text() const { return {buf_, static_cast<size_t>(len_)}; }

 private:
  int room(int n) const {
    if (n < 0) return 0;
    return n <= kMaxCardLength - len_ ? n : kMaxCardLength - len_;
  }
  char buf_[kMaxCardLength];
  int len_ = 0;
};

// Writes the card and its CR LF to the deck. On failure sets status to 1
// (the deck is then closed) and returns false; the caller returns at once.
inline bool put_card(DeckOutput& deck, const Card& card, int32_t& status) {
  if (deck.put_record(card.data(), static_cast<size_t>(card.length()))) return true;
  status = 1;
  return false;
}

}  // namespace mkdeck
