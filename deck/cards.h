// The card writers of the deck, by card family. Every writer takes the output
// its cards go to (the run's DeckUnit, or a chunk of a family being rendered
// on a worker), its inputs read-only, then `status`: set to 0 on entry, 1
// after a failed record write (the deck is then closed and no later card of
// the call is written).
// Arrays hold several values per element element by element; node fields print
// the stored 0-based index plus 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/packed.h"
#include "deck/deck_output.h"

namespace mkdeck {

class DeckUnit;
class Workers;

// Real64 values stored one after another, not necessarily aligned for a
// double (a view of a packed file, or a plain array).
using Real64Values = Packed<double>;

// deck/mesh_cards.cpp: TITLE, CNTND/NODE, CNTEL, SOLID/RUBB, SHELL, GAP, TRUSS
void write_title(DeckOutput& deck, int32_t& status);
void write_title_v2(DeckOutput& deck, int32_t& status);
void write_node(DeckOutput& deck, int32_t count, const float* xyz, int32_t& status);
void write_cntel(DeckOutput& deck, int32_t solid_count, int32_t shell_count, int32_t gap_count, int32_t& status);
void write_cntel_v2(DeckOutput& deck, int32_t solid_count, int32_t shell_count, int32_t gap_count,
                    int32_t rubber_count, int32_t truss_count, int32_t& status);
// `workers` (may be null) work out the card numbers and node texts first.
void write_solid(DeckOutput& deck, int32_t count, const int32_t* flags, const int32_t* nodes, Workers* workers,
                 int32_t& status);
void write_shell(DeckOutput& deck, int32_t count, const int32_t* nodes, const float* param, int32_t& status);
void write_gap(DeckOutput& deck, int32_t first_number, int32_t count, const int32_t* nodes, const float* param,
               const float* vec, int32_t& status);
void write_gap_v2(DeckOutput& deck, int32_t count, const int32_t* nodes, int32_t& status);
void write_truss(DeckOutput& deck, int32_t first_number, int32_t count, const int32_t* nodes, int32_t& status);

// deck/control_cards.cpp: CNTRL (INIT/REST and V2), CNTR2, CNTR3, CNTPR
//
// The values of the CNTRL, CNTR2 and CNTR3 cards, named after the control
// values of the model they come from; the pipeline converts them first (reals
// held as real64 and integers printed in real fields become real32, V1's
// cntrl_i2 is printed plus 1). cntr3_values go out in stored order.
struct ControlValues {
  int32_t restart_flag;  // 0: "CNTRL INIT", any other value: "CNTRL REST"
  int32_t cntrl_i3;      // CNTRL columns 11-13
  int32_t cntrl_i2_plus_1;  // columns 14-15
  float cntrl_e;         // columns 16-25 and again 26-35
  float cntrl_e3;        // columns 36-45
  int32_t cntrl_i10;     // columns 46-55
  int32_t cntrl_i8;      // columns 56-63
  int32_t cntrl_d1;      // column 80
  int32_t cntrl_d2;      // column 81
  float cntrl_fa;        // columns 82-90
  float cntrl_fb;        // columns 91-100
  float cntrl_fc;        // columns 101-110
  float cntr2_r;         // CNTR2 columns 6-15
  int32_t cntr2_i1;      // columns 16-20
  int32_t cntr2_i2;      // columns 21-23
  int32_t cntr2_i3;      // columns 24-26
  int32_t cntr2_i4;      // columns 27-30
  std::span<const int32_t, 6> cntr3_values;  // CNTR3 columns 11-40
  int32_t cntr3_i7;      // columns 41-45
  int32_t cntr3_i8;      // columns 46-50
};
// V2: the restart flag and three digits in columns 6-9 instead of the keyword's
// choice; constants where V1 prints cntrl_i2 + 1, cntrl_e3, cntrl_d1 and
// cntrl_fb; CNTR2 one field longer.
struct ControlValuesV2 {
  int32_t restart_flag;                      // CNTRL column 6
  std::span<const int32_t, 3> cntrl_digits;  // columns 7, 8, 9
  int32_t cntrl_i3;                          // columns 11-13
  float cntrl_e;                             // columns 16-25 and again 26-35
  int32_t cntrl_i10;                         // columns 46-55
  int32_t cntrl_i8;                          // columns 56-63
  int32_t cntrl_d2;                          // column 81
  float cntrl_fa;                            // columns 82-90
  float cntrl_fc;                            // columns 101-110
  float cntr2_r;                             // CNTR2 columns 6-15
  int32_t cntr2_i1;                          // columns 16-20
  int32_t cntr2_i2;                          // columns 21-23
  int32_t cntr2_i3;                          // columns 24-26
  int32_t cntr2_i4;                          // columns 27-30
  int32_t cntr2_i5;                          // columns 31-33
  std::span<const int32_t, 6> cntr3_values;  // CNTR3 columns 11-40
  int32_t cntr3_i7;                          // columns 41-45
  int32_t cntr3_i8;                          // columns 46-50
};
void write_cntrl(DeckOutput& deck, const ControlValues& values, int32_t& status);
void write_cntrl_v2(DeckOutput& deck, const ControlValuesV2& values, int32_t& status);
void write_cntpr(DeckOutput& deck, int32_t first_digit, int32_t second_digit, const float* values,
                 int32_t& status);

// deck/propt_cards.cpp: PROPT (every form), TRSTB and its point cards
//
// The arrays of the elements whose PROPT cards are written, one entry per
// element (entries 1 to `count`; a count of 0 or less writes no card), named
// after the model's arrays the cards print. The V1 nine-value card of solids
// and shells prints properties 01 to 10, prop07 the integer in column 9.
struct ElementProperties {
  int32_t count;
  const int32_t* code1;  // column 6
  const int32_t* code2;  // column 8
  const float* prop01;
  const float* prop02;
  const float* prop03;
  const float* prop04;
  const float* prop05;
  const float* prop06;
  const int32_t* prop07;  // column 9
  const float* prop08;
  const float* prop09;
  const float* prop10;
};
// The V2 nine-value card: the element's group in column 7; properties 11 and
// 12 where V1 prints 08 and 09.
struct ElementPropertiesV2 {
  int32_t count;
  const int32_t* code1;  // column 6
  const int32_t* group;  // column 7: the 1-based group number, 0 for none
  const int32_t* code2;  // column 8
  const float* prop01;
  const float* prop02;
  const float* prop03;
  const float* prop04;
  const float* prop05;
  const float* prop06;
  const int32_t* prop07;  // column 9
  const float* prop11;
  const float* prop12;
  const float* prop10;
};
struct GapProperties {
  int32_t count;
  const float* gap_values;  // 3 per gap
  const float* gap_value4;
};
// A rubber solid's card prints six of the solid properties.
struct RubberProperties {
  int32_t count;
  const int32_t* code1;  // column 6
  const int32_t* group;  // column 7
  const float* prop01;
  const float* prop03;
  const float* prop04;
  const float* prop06;
  const float* prop11;
  const float* prop12;
};
struct TrussProperties {
  int32_t count;
  const int32_t* codes;  // columns 6-9
};
void write_propt_solid(DeckOutput& deck, const ElementProperties& solids, int32_t& status);
void write_propt_shell(DeckOutput& deck, const ElementProperties& shells, int32_t& status);
void write_propt_solid_v2(DeckOutput& deck, const ElementPropertiesV2& solids, int32_t& status);
void write_propt_shell_v2(DeckOutput& deck, const ElementPropertiesV2& shells, int32_t& status);
void write_propt_gap(DeckOutput& deck, const GapProperties& gaps, int32_t& status);
void write_propt_rubber(DeckOutput& deck, const RubberProperties& rubbers, int32_t& status);
void write_propt_truss(DeckOutput& deck, const TrussProperties& trusses, int32_t& status);
void write_trstb(DeckOutput& deck, int32_t table_number, int32_t point_count, Real64Values points,
                 int32_t& status);

// deck/load_step_cards.cpp: KUKAN, NGLD, NLOAD, TBLLD
void write_kukan(DeckOutput& deck, int32_t count, const float* values, const int32_t* steps, int32_t& status);
void write_ngld(DeckOutput& deck, int32_t count, int32_t& status);
void write_nload(DeckOutput& deck, int32_t step_number, int32_t point_count, int32_t item_count,
                 int32_t& status);
void write_tblld(DeckOutput& deck, int32_t count, const float* a, const float* b, int32_t& status);

// deck/condition_cards.cpp: FORCE, DISP, PRESS, DIRFC, VEL
void write_force(DeckOutput& deck, int32_t node, const float* first, const float* second, int32_t& status);
void write_disp(DeckOutput& deck, int32_t node, const float* values, int32_t& status);
void write_press(DeckOutput& deck, const int32_t* face, float value, int32_t& status);
void write_dirfc(DeckOutput& deck, int32_t node, const int32_t* dir, float value, int32_t& status);
void write_vel(DeckOutput& deck, int32_t number, const float* velocity, int32_t& status);

// deck/link_cards.cpp: NGLK, NPLNK/PLNK, SPLNK, PRPLT/PRPL2, CNTLP
void write_nglk(DeckOutput& deck, int32_t count, int32_t& status);
void write_plnk(DeckOutput& deck, int32_t link_number, int32_t node_count, const int32_t* nodes, int32_t code,
                int32_t& status);
void write_splnk(DeckOutput& deck, int32_t count, const int32_t* pairs, int32_t& status);
void write_prpl(DeckOutput& deck, int32_t d1, int32_t d2, int32_t value_i, double value_r, const int32_t* digits,
                int32_t last, int32_t& status);
void write_cntlp(DeckOutput& deck, int32_t first, int32_t second, int32_t& status);

// deck/body_cards.cpp: NBODY, BODY/CSURF, CBODY (both forms), END
void write_nbody(DeckOutput& deck, int32_t count, int32_t& status);
void write_body(DeckOutput& deck, int32_t id, int32_t face_count, const int32_t* faces, int32_t& status);
void write_cbody(DeckOutput& deck, int32_t first, int32_t second, int32_t& status);
void write_cbody_v2(DeckOutput& deck, int32_t first, int32_t second, float r1, float r2, int32_t& status);
void write_end(DeckUnit& deck, int32_t& status);

}  // namespace mkdeck
