// The control values of the bundled example models, stated once: binp box
// gives them to its models (tools/box_model.h), and the Python module's models
// made from meshes take them unless told otherwise, from the run-time schema
// (python/module/schema.cpp gives each control field's value here as its
// "example").
#pragma once

#include "model/model.h"

namespace mkdeck {

// Sets every field of the control block.
inline void set_example_controls(Model& m) {
  m.cntrl_i2 = 1;
  m.cntrl_digits[0] = 2, m.cntrl_digits[1] = 0, m.cntrl_digits[2] = 1;
  m.cntrl_i3 = 10;
  m.cntrl_e = 0.001;
  m.cntlp_i1 = 5, m.cntlp_i2 = 10;
  m.prplt_d2 = 1, m.prplt_i = 100, m.prplt_r = 0.1, m.prplt_d1 = 1;
  m.cntrl_i10 = 1000, m.cntrl_d1 = 1, m.cntrl_i8 = 500;
  m.cntr3_i7 = 7, m.cntr3_i8 = 8;
  m.cntrl_d2 = 1, m.cntrl_fa = 100;
  m.cntrl_fb = 3000.0, m.cntrl_e3 = 1.0f, m.cntrl_fc = 0.5f;
  m.cntr2_r = 1.5f, m.cntr2_i1 = 100, m.cntr2_i2 = 10, m.cntr2_i3 = 20, m.cntr2_i4 = 1000, m.cntr2_i5 = 1;
  for (int k = 0; k < 6; ++k) m.cntr3_values[k] = k + 1;
  for (int k = 0; k < 13; ++k) m.prpl2_digits[k] = k % 2;
  m.prpl2_i = 5;
  m.restart_flag = 0;
}

}  // namespace mkdeck
