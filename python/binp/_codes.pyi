# The enums _codes.py makes from the run-time schema, member by member for
# type checkers (their numbers are the schema's; the test of the package's
# types holds these names to the enums the schema makes).

import enum

class LoadStepKind(enum.IntEnum):
    FORCE: int
    DISPLACEMENT: int
    PRESSURE: int
    DIRECTIONAL_FORCE: int

class Dialect(enum.IntEnum):
    V1: int
    V2: int

class ElementKind(enum.IntEnum):
    SHELL: int
    SOLID: int
    GAP: int
    RUBBER: int
    TRUSS: int
    GAP6: int
