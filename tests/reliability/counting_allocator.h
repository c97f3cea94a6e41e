// The reliability suite replaces the global operator new and delete (every
// form: plain, array, nothrow, aligned) with a counting allocator. Unarmed it
// only hands storage on; armed it counts the requests of the code under test,
// keeps the largest, counts what is still held, and can make one request fail
// (std::bad_alloc, or nullptr for the nothrow forms). Arm it only around the
// call under test, so that the test framework's own storage is not counted.
#pragma once

#include <cstddef>

namespace mkdeck::reliability {

struct AllocationCount {
  long requests = 0;     // requests while armed
  long still_held = 0;   // storage obtained while armed and not yet given back
  size_t largest = 0;    // largest single request while armed, in bytes
  bool failed = false;   // the request that was to fail was made
};

// Starts counting; the request numbered fail_at (1-based) fails, none for 0.
void arm_allocations(long fail_at);
// Stops counting and tells what was counted since arm_allocations. Storage
// obtained while armed and given back later still counts off still_held.
AllocationCount disarm_allocations();
// What is still held of the storage obtained while armed (also after disarm).
long allocations_still_held();

}  // namespace mkdeck::reliability
