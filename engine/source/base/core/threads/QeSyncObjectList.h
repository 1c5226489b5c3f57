// A fixed list of wait objects (at most 64, the most one wait takes), kept dense in the order
// they were added, so the whole list is handed to qeWaitForMultiple at once. The list does not
// own its objects. One thread at a time.
#pragma once
#include "base/core/threads/QeSyncObject.h"

namespace qevo {

class QeSyncObjectList {
public:
    // maxCount is cut to QE_MAX_WAIT_OBJECTS.
    explicit QeSyncObjectList(uint32_t maxCount = QE_MAX_WAIT_OBJECTS);

    // Appends; 33 (recorded) when the list already holds maxCount objects, the object left out.
    QEerrno add(QeSyncObject* object);
    // Removes the object, moving the later ones down and clearing the freed last slot; 87
    // (recorded) when it is not in the list.
    QEerrno remove(QeSyncObject* object);
    bool contains(const QeSyncObject* object) const;
    void clear();
    // Waits until every object is signalled; 0 at once when the list is empty.
    QEerrno waitAll(uint32_t milliseconds) const;

    uint32_t getCount() const { return count; }
    uint32_t getMaxCount() const { return maxCount; }
    QeSyncObject* get(uint32_t index) const { return index < count ? objects[index] : nullptr; }

private:
    QeSyncObject* objects[QE_MAX_WAIT_OBJECTS];
    uint32_t count;
    uint32_t maxCount;
};

} // namespace qevo
