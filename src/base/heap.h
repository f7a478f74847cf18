// Memory the program has freed, given back to the system.
#ifndef VANTREL_BASE_HEAP_H_
#define VANTREL_BASE_HEAP_H_

namespace vantrel {

// Returns the free pages of every malloc arena to the system (glibc's malloc_trim). After a
// burst of short-lived allocations (thousands of answers decoded by several threads, a cache
// record composed and written) the allocator keeps the freed pages for reuse; for a program that
// then idles for hours they are memory held for nothing. Costs a walk over the free blocks: call
// it after such a burst, not in a loop.
void ReturnFreedHeap();

}  // namespace vantrel

#endif  // VANTREL_BASE_HEAP_H_
