// Room for a list's items before they are read. A document's count is outside input: the room
// taken up front is bounded, and a list that really is longer grows as its items arrive.
#pragma once
#include "base/core/containers/QeArray.h"

namespace qevo {

static const uint32_t kSoundMaxUpFront = 4096;

template <class T>
QEerrno qeSoundReserve(QeArray<T>& array, uint32_t count)
{
    const uint32_t upFront = count < kSoundMaxUpFront ? count : kSoundMaxUpFront;
    return array.reserve(array.size() + upFront);
}

} // namespace qevo
