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

#include "base/packed.h"
#include "deck/deck_output.h"

namespace mkdeck {

class DeckUnit;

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
void write_solid(DeckOutput& deck, int32_t count, const int32_t* flags, const int32_t* nodes, int32_t& status);
void write_shell(DeckOutput& deck, int32_t count, const int32_t* nodes, const float* param, int32_t& status);
void write_gap(DeckOutput& deck, int32_t first_number, int32_t count, const int32_t* nodes, const float* param,
               const float* vec, int32_t& status);
void write_gap_v2(DeckOutput& deck, int32_t count, const int32_t* nodes, int32_t& status);
void write_truss(DeckOutput& deck, int32_t first_number, int32_t count, const int32_t* nodes, int32_t& status);

// deck/control_cards.cpp: CNTRL (INIT/REST and V2), CNTR2, CNTR3, CNTPR
void write_cntrl(DeckOutput& deck, int32_t restart, int32_t i3, int32_t i2, float e, float e3, int32_t i10,
                 int32_t i8, int32_t d1, int32_t d2, float fa, float fb, float fc, float r2,
                 int32_t c2_i1, int32_t c2_i2, int32_t c2_i3, int32_t c2_i4,
                 const int32_t* cntr3_last3, const int32_t* cntr3_first3, int32_t c3_i7,
                 int32_t c3_i8, int32_t& status);
void write_cntrl_v2(DeckOutput& deck, int32_t restart, const int32_t* digits, int32_t i3, float e, int32_t i10,
                    int32_t i8, int32_t d2, float fa, float fc, float r2, int32_t c2_i1,
                    int32_t c2_i2, int32_t c2_i3, int32_t c2_i4, int32_t c2_i5,
                    const int32_t* cntr3_last3, const int32_t* cntr3_first3, int32_t c3_i7,
                    int32_t c3_i8, int32_t& status);
void write_cntpr(DeckOutput& deck, int32_t first_digit, int32_t second_digit, const float* values,
                 int32_t& status);

// deck/propt_cards.cpp: PROPT (every form), TRSTB and its point cards
void write_propt_solid(DeckOutput& deck, int32_t count, const int32_t* code1, const int32_t* code2,
                       const float* p1, const float* p2, const float* p3, const float* p4,
                       const float* p5, const float* p6, const int32_t* p7, const float* p8,
                       const float* p9, const float* p10, int32_t& status);
void write_propt_shell(DeckOutput& deck, int32_t count, const int32_t* code1, const int32_t* code2,
                       const float* p1, const float* p2, const float* p3, const float* p4,
                       const float* p5, const float* p6, const int32_t* p7, const float* p8,
                       const float* p9, const float* p10, int32_t& status);
void write_propt_solid_v2(DeckOutput& deck, int32_t count, const int32_t* code1, const int32_t* group,
                          const int32_t* code2, const float* p1, const float* p2,
                          const float* p3, const float* p4, const float* p5, const float* p6,
                          const int32_t* p7, const float* p8, const float* p9,
                          const float* p10, int32_t& status);
void write_propt_shell_v2(DeckOutput& deck, int32_t count, const int32_t* code1, const int32_t* group,
                          const int32_t* code2, const float* p1, const float* p2,
                          const float* p3, const float* p4, const float* p5, const float* p6,
                          const int32_t* p7, const float* p8, const float* p9,
                          const float* p10, int32_t& status);
void write_propt_gap(DeckOutput& deck, int32_t count, const float* gap_values, const float* gap_value4,
                     int32_t& status);
void write_propt_rubber(DeckOutput& deck, int32_t count, const int32_t* code1, const int32_t* group,
                        const float* r1, const float* r2, const float* r3, const float* r4,
                        const float* r5, const float* r6, int32_t& status);
void write_propt_truss(DeckOutput& deck, int32_t count, const int32_t* codes, int32_t& status);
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
