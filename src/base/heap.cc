/*
 * Calls glibc's malloc_trim with no padding and drops its result.
 */
#include "base/heap.h"

#include <malloc.h>

namespace vantrel {

void ReturnFreedHeap() { (void)::malloc_trim(0); }

}  // namespace vantrel
