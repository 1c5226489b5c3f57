// The process-wide serial-number counter.
#include "base/core/hashing/QeUniqueId.h"

#include <atomic>

namespace qevo {

static std::atomic<uint32_t> s_lastId{0};

void qeNextUniqueId(uint32_t* out)
{
    *out = s_lastId.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace qevo
