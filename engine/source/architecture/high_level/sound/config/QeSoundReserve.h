// Room for a list's items before they are read, and keeping each item as it arrives. A
// document's count is outside input: the room taken up front is bounded, and a list that really
// is longer grows as its items arrive.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

static const uint32_t kSoundMaxUpFront = 4096;

template <class T>
QEerrno qeSoundReserve(QeArray<T>& array, uint32_t count)
{
    const uint32_t upFront = count < kSoundMaxUpFront ? count : kSoundMaxUpFront;
    return array.reserve(array.size() + upFront);
}

// Room for one more element by the growth rule; reserveMore itself grows on every call, so a
// loop that asked it for one each time would multiply the capacity.
template <class T>
QEerrno qeSoundRoomForOne(QeArray<T>& array)
{
    return array.size() < array.getCapacity() ? QE_OK : array.reserveMore(1);
}

// Keeps `item`, made from `pool`, at the end of `array`. Without it (null, or no room in the
// list) nothing is kept, the item goes back to the pool and 12 is recorded.
template <class T>
QEerrno qeSoundKeep(QeIAllocPool* pool, QeArray<T*>& array, T* item)
{
    if (item == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (array.pushBack(item) != QE_OK) {
        qeDeleteFromPool(pool, item);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

} // namespace qevo
