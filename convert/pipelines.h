// convert/: the V1 and V2 conversion pipelines and the surface extraction.
//
// A pipeline loads the Model, opens the deck, calls the card writers in deck
// order, counts their failures in three batches and releases everything on
// every way out. It returns 1 when the deck was written completely, -1 on any
// failure, which it has already reported through the RunLog.
#pragma once

namespace mkdeck {

int write_solv1(const char* in_name, const char* out_name, const char* log_name);
int write_solv2(const char* in_name, const char* out_name, const char* log_name);

}  // namespace mkdeck
