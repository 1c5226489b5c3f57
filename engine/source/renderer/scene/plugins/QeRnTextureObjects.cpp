// The lent textures: a short dense table, searched by handle.
#include "renderer/scene/plugins/QeRnTextureObjects.h"

#include <atomic>

namespace qevo {

namespace {

// Holds the last handle given out, so the first one is 1 and 0 stays free to mean none.
std::atomic<uint64_t> s_lastHandle{0};

} // namespace

uint64_t qeRnNewTextureObjectHandle()
{
    // Relaxed order is enough: the atomic addition alone makes each handle unique, and no other
    // data is passed along with it.
    return s_lastHandle.fetch_add(1, std::memory_order_relaxed) + 1;
}

QEerrno QeRnTextureObjects::publish(uint64_t handle, const QeGfxObject* texture)
{
    if (handle == 0 || texture == nullptr)
        return QE_EINVAL;
    // A known handle is replaced in place, so republishing still works when all 64 entries are
    // taken and a handle never has two entries.
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].handle == handle) {
            entries[i].texture = texture;
            return QE_OK;
        }
    }
    if (count == kMaxObjects)
        return QE_ENOSPC;
    entries[count++] = Entry{handle, texture};
    return QE_OK;
}

void QeRnTextureObjects::withdraw(uint64_t handle, const QeGfxObject* texture)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Both must match: after publish(h, B) replaced A, a late withdraw(h, A) leaves B in
        // place.
        if (entries[i].handle == handle && entries[i].texture == texture) {
            // Order carries no meaning: the last entry fills the gap.
            entries[i] = entries[--count];
            return;
        }
    }
}

const QeGfxObject* QeRnTextureObjects::find(uint64_t handle) const
{
    if (handle == 0)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].handle == handle)
            return entries[i].texture;
    return nullptr;
}

} // namespace qevo
