// Event attribute reads and writes over packed attribute blocks.
#include "ui/controls/EventAttributes.h"

#include "architecture/high_level/ui/QeUIAttributes.h"

#include <cstring>

namespace ui {

using qevo::QeUIAttributeType;

// The block's size word must describe at most the bytes held, and at least itself.
static bool fits(const uint8_t* block, uint32_t available)
{
    // The size word takes four bytes, so a shorter buffer is refused before that word is read.
    if (block == nullptr || available < sizeof(uint32_t))
        return false;
    const uint32_t size = qevo::qeUIAttributesSize(block);
    // With 64 bytes held, a size word of 80 or of 3 is refused and 64 passes.
    return size >= sizeof(uint32_t) && size <= available;
}

qevo::QEerrno readEventInt(const uint8_t* block, uint32_t available, uint32_t id, int32_t* out)
{
    // The lookup runs only on a block that fits. A misfit and an absent id both end as null and
    // give the same error.
    const uint8_t* at = fits(block, available) ? qevo::qeUIFindAttribute(block, id, QeUIAttributeType::ui32) : nullptr;
    if (at == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Copied bytewise because a packed attribute need not be aligned for a 32-bit load.
    std::memcpy(out, at, sizeof(*out));
    return qevo::QE_OK;
}

qevo::QEerrno readEventFlag(const uint8_t* block, uint32_t available, uint32_t id, int32_t* out)
{
    // A flag is a single byte, so it is read directly and any nonzero value becomes 1.
    const uint8_t* at = fits(block, available) ? qevo::qeUIFindAttribute(block, id, QeUIAttributeType::boolean) : nullptr;
    if (at == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    *out = *at != 0 ? 1 : 0;
    return qevo::QE_OK;
}

qevo::QEerrno readEventFloat(const uint8_t* block, uint32_t available, uint32_t id, float* out)
{
    const uint8_t* at = fits(block, available) ? qevo::qeUIFindAttribute(block, id, QeUIAttributeType::fp32) : nullptr;
    if (at == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    std::memcpy(out, at, sizeof(*out));
    return qevo::QE_OK;
}

qevo::QEerrno writeEventInt(uint8_t* block, uint32_t available, uint32_t id, int32_t value)
{
    // Checked before the write for the same reason as before a read.
    if (!fits(block, available))
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    return qevo::qeUISetAttribute(block, id, QeUIAttributeType::ui32, &value);
}

} // namespace ui
