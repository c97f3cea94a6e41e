// The format's code numbers, named once: the kind of a load step, the dialect
// word of a model file and the kind of an element. Whatever tests, writes or
// prints one of these numbers names it here: the description of the model file
// (model/layout.h) states its conditions and limits with them, the conversions
// choose their cards by them, the PROPT writers print an element's kind digit,
// and binp and the Python module take their names from the run-time schema
// (model/schema.h), which gives each set with the fields that hold its codes
// (Python makes binp.LoadStepKind, binp.Dialect and binp.ElementKind of them).
//
// They are here, below the model and the deck, because both use them: the
// model file holds load-step kinds and the dialect word, a PROPT card prints
// the element kind digit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace mkdeck {

// The kind of a load step (LoadStep::kind): the values the file holds for its
// items and the condition cards of its block. A kind above the last makes the
// file invalid; a negative one is laid out like a force (V1 writes DISP cards
// for it, V2 no block).
enum class LoadStepKind : int32_t {
  kForce = 0,             // FORCE cards, six values per item
  kDisplacement = 1,      // DISP cards, values 1 to 3 of each item
  kPressure = 2,          // PRESS cards on the surface faces it selects, one value for the step
  kDirectionalForce = 3,  // DIRFC cards, a magnitude per item and the step's dir pair
};
inline constexpr LoadStepKind kLastLoadStepKind = LoadStepKind::kDirectionalForce;

// The dialect word of a model file (Model::solver_type): the deck it converts
// to. Any other value is refused.
enum class SolverType : int32_t { kV1 = 0, kV2 = 1 };

// The kind of an element: the digit in column 10 of its PROPT cards, and the
// number binp's VTU files (element_kind) and meshio cell data (binp:kind) give
// its cells. A six-node gap has no PROPT card.
enum class ElementKind : int32_t {
  kShell = 1,
  kSolid = 2,   // a solid written as SOLID (V1 writes every solid so)
  kGap = 3,     // a two-node gap (V1)
  kRubber = 4,  // one of the last nRubb solids
  kTruss = 5,
  kGap6 = 6,    // a six-node gap (V2)
};

// The number a code stands for, as the file and the deck hold it.
template <class E>
  requires std::is_enum_v<E>
constexpr int32_t code(E e) {
  return static_cast<int32_t>(e);
}

// One code of a set: its number; its name, as binp prints it and names its
// VTU arrays by it (lower case, words joined by "_"; Python's enum member is
// the name in upper case); the keyword of the deck's cards for it ("" for
// none); what it means.
struct CodeName {
  int32_t value;
  const char* name;
  const char* card;
  const char* meaning;
};

// A set of codes, by the name binp and Python give it, its codes in the order
// of their numbers.
struct CodeSet {
  const char* name;
  std::span<const CodeName> codes;

  // The code `value`; nullptr when it is none of the set's.
  constexpr const CodeName* find(int32_t value) const {
    for (const CodeName& c : codes) {
      if (c.value == value) return &c;
    }
    return nullptr;
  }
  template <class E>
  constexpr const CodeName& of(E e) const {
    return *find(code(e));
  }
};

inline constexpr CodeName kLoadStepKindCodes[] = {
    {code(LoadStepKind::kForce), "force", "FORCE", "nodal force: one FORCE card per item, with its six values"},
    {code(LoadStepKind::kDisplacement), "displacement", "DISP",
     "prescribed displacement: one DISP card per item, with its values 1 to 3"},
    {code(LoadStepKind::kPressure), "pressure", "PRESS",
     "pressure, one value for the step: one PRESS card per surface face whose three nodes are all items (V2; V1 "
     "writes DISP cards)"},
    {code(LoadStepKind::kDirectionalForce), "directional_force", "DIRFC",
     "directional force: one DIRFC card per item, with its magnitude and the step's dir pair (V2; V1 writes DISP "
     "cards)"},
};
inline constexpr CodeSet kLoadStepKinds{"LoadStepKind", kLoadStepKindCodes};

inline constexpr CodeName kSolverTypeCodes[] = {
    {code(SolverType::kV1), "V1", "", "a V1 deck: every solid a SOLID, load steps as FORCE or DISP cards"},
    {code(SolverType::kV2), "V2", "",
     "a V2 deck: rubber solids, element groups, six-node gaps, trusses, pressure and directional-force steps"},
};
inline constexpr CodeSet kSolverTypes{"Dialect", kSolverTypeCodes};

inline constexpr CodeName kElementKindCodes[] = {
    {code(ElementKind::kShell), "shell", "SHELL", "3-node shell"},
    {code(ElementKind::kSolid), "solid", "SOLID", "4-node solid (every solid in V1, the ordinary ones in V2)"},
    {code(ElementKind::kGap), "gap", "GAP", "two-node gap (V1)"},
    {code(ElementKind::kRubber), "rubber", "RUBB", "rubber solid: one of the last nRubb solids (V2)"},
    {code(ElementKind::kTruss), "truss", "TRUSS", "two-node truss (V2)"},
    {code(ElementKind::kGap6), "gap6", "GAP", "six-node gap (V2); it has no PROPT card"},
};
inline constexpr CodeSet kElementKinds{"ElementKind", kElementKindCodes};

namespace codes_detail {
constexpr bool ascending(const CodeSet& set) {
  for (size_t i = 1; i < set.codes.size(); ++i) {
    if (set.codes[i - 1].value >= set.codes[i].value) return false;
  }
  return true;
}
}  // namespace codes_detail
static_assert(codes_detail::ascending(kLoadStepKinds) && codes_detail::ascending(kSolverTypes) &&
                  codes_detail::ascending(kElementKinds),
              "each set lists its codes once, in the order of their numbers");
static_assert(kLoadStepKinds.codes.back().value == code(kLastLoadStepKind), "the last load step kind is listed last");

}  // namespace mkdeck
