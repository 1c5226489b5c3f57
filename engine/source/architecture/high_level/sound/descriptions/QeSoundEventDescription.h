// Event descriptions: an event id and its actions in document order. One per reserved event
// slot of a bank; id 0 marks an empty slot. The event owns its actions.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeObjectTypeInfo;
class QeSoundActionDescription;

class QeSoundEventDescription {
public:
    static const QeObjectTypeInfo typeInfo; // SndEvtDesc

    explicit QeSoundEventDescription(QeIAllocPool& owner);
    virtual ~QeSoundEventDescription(); // destroys the actions
    QeSoundEventDescription(const QeSoundEventDescription&) = delete;
    QeSoundEventDescription& operator=(const QeSoundEventDescription&) = delete;

    virtual const char* debugName() const;
    virtual const QeObjectTypeInfo* getTypeInfo() const;
    // Takes the action (made from owner); 12 when the list cannot grow (the action is destroyed).
    QEerrno appendAction(QeSoundActionDescription* action);
    // Destroys the actions and marks the slot empty.
    void clear();

    QeIAllocPool* owner;
    uint32_t id; // 0 marks an empty slot
    QeArray<QeSoundActionDescription*> actions;
};

} // namespace qevo
