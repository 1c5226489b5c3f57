// Reading a text value through its handle.
#include "game_event_structure/ValueHandle.h"

#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"

namespace game {

bool ValueHandle::getText(qevo::QeString& out) const
{
    if (!isValid())
        return false;
    const uint32_t size = value->size > 0 ? value->size : 1;
    // A string that cannot hold the value would be cut silently: refuse instead.
    if (out.getCapacity() < size && out.reserve(size) != qevo::QE_OK)
        return false;
    qevo::qeStringCopy(out.getBuffer(), value->characters != nullptr ? value->characters : "", out.getCapacity());
    return true;
}

} // namespace game
