// Dense wait-object lists.
#include "base/core/threads/QeSyncObjectList.h"

namespace qevo {

// All slots start null. A maxCount of 100 becomes 64, which keeps add() inside the array.
QeSyncObjectList::QeSyncObjectList(uint32_t maxCount)
    : objects(), count(0), maxCount(maxCount < QE_MAX_WAIT_OBJECTS ? maxCount : QE_MAX_WAIT_OBJECTS)
{
}

QEerrno QeSyncObjectList::add(QeSyncObject* object)
{
    // Duplicates are not looked for: an object added twice takes two slots, and remove() drops
    // only the first.
    if (count >= maxCount)
        return qeSetErrno(QE_EDOM);
    objects[count++] = object;
    return QE_OK;
}

QEerrno QeSyncObjectList::remove(QeSyncObject* object)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (objects[i] != object)
            continue;
        // Closes the gap while keeping the order: removing B from A, B, C moves C to slot 1, nulls
        // slot 2 and leaves count at 2.
        for (uint32_t j = i + 1; j < count; ++j)
            objects[j - 1] = objects[j];
        objects[--count] = nullptr;
        return QE_OK;
    }
    return qeSetErrno(QE_ENOATTR);
}

bool QeSyncObjectList::contains(const QeSyncObject* object) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (objects[i] == object)
            return true;
    return false;
}

void QeSyncObjectList::clear()
{
    for (uint32_t i = 0; i < count; ++i)
        objects[i] = nullptr;
    count = 0;
}

QEerrno QeSyncObjectList::waitAll(uint32_t milliseconds) const
{
    return qeWaitForMultiple(objects, count, milliseconds, true, nullptr);
}

} // namespace qevo
