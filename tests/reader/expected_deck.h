// The deck a model should read back as: every family's rows worked out from
// the model by the card tables, each value as its field prints it (integers
// exactly, or "does not fit"; reals rounded to the field's digits by the
// test suite's plain reference renderers), the PRESS faces chosen from the
// model's surface by the plain face test of the surface extraction.
//
// It is written from the card layouts, not from the card writers, so that
// comparing it with what the reader reads from mkdeck's deck checks the
// writers, the pipelines and the reader together.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "model/model.h"
#include "reader/deck.h"

namespace mkdeck::test {

reader::Deck expected_deck(const Model& model);

// The value a field prints for `text` (the whole field): a number, NaN, an
// infinity, or "does not fit" for asterisks.
double printed_real(const std::string& text);

// Every family, row and value compared (reals bit for bit); a failure names
// the first difference ("nodes row 3 xyz[1]: expected 1.5, read 2.5").
::testing::AssertionResult same_deck(const reader::Deck& expected, const reader::Deck& actual);

}  // namespace mkdeck::test
