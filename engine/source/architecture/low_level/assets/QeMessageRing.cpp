// Message ring: a cyclic pool whose full state is flow control, not a fault.
#include "architecture/low_level/assets/QeMessageRing.h"

#include <cstdarg>

namespace qevo {

static const char kSourceName[] = "qe_message_ring";

// Conservative: header, worst alignment padding and the range's own rounding to 4.
bool QeMessageRing::fitsEmpty(uint32_t size, uint32_t alignment) const
{
    const uint64_t align = alignment == 0 ? 1u : alignment;
    if ((align & (align - 1)) != 0)
        return false;
    return uint64_t(size) + 8 + align + 3 <= capacity;
}

void* QeMessageRing::allocateTagged(const char*, int, uint32_t size, uint32_t alignment)
{
    return allocate(size, alignment);
}

void* QeMessageRing::allocate(uint32_t size, uint32_t alignment)
{
    if (!fitsEmpty(size, alignment)) {
        // Waiting would never help: the sender's outbox would hold it for good.
        QeMemoryCyclic::reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMessageRing::allocate",
                                      "A message of %u bytes aligned to %u bytes never fits the ring", size,
                                      alignment);
        return nullptr;
    }
    return QeMemoryCyclic::allocate(size, alignment);
}

QEerrno QeMessageRing::reportFailure(QEerrno code, const char* file, int line, const char* function,
                                     const char* format, ...)
{
    // The cyclic pool fails an allocation only with 12; a message that fits an empty ring waits.
    if (code == QE_ENOMEM) {
        ++refusals;
        return qeSetErrno(code);
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);
    return QeMemoryCyclic::reportFailure(code, file, line, function, "%s", message);
}

} // namespace qevo
