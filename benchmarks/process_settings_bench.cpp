// Every benchmark of this program runs under the heap settings of the orvend
// process, so that a step's figure does not depend on whether the memory of
// the step before went back to the system.
#include "orvend/heap_settings.h"

namespace {

[[maybe_unused]] const bool kHeapAsInOrvend = (orvend::KeepFreedMemory(), true);

}  // namespace
