// Event descriptions.
#include "architecture/high_level/sound/descriptions/QeSoundEventDescription.h"

#include "architecture/high_level/sound/descriptions/QeSoundActionDescription.h"
#include "architecture/high_level/sound/documents/QeSoundDebugText.h"
#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

// Keeps an event's list of owned actions and destroys them through the pool the event was given,
// whether the event is cleared, deleted or unable to store a new one.
const QeObjectTypeInfo QeSoundEventDescription::typeInfo("SndEvtDesc", "QeSoundEventDescription", &QeObjectTypeInfo::nullClass);

QeSoundEventDescription::QeSoundEventDescription(QeIAllocPool& pool) : owner(&pool), id(0), actions(pool) {}

QeSoundEventDescription::~QeSoundEventDescription()
{
    clear();
}

const char* QeSoundEventDescription::debugName() const
{
    return qeSoundIdText("EventDescription", id);
}

const QeObjectTypeInfo* QeSoundEventDescription::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeSoundEventDescription::appendAction(QeSoundActionDescription* action)
{
    // The action already belongs to the event here, so the caller must not use it after a failure.
    if (actions.pushBack(action) != QE_OK) {
        qeSoundDestroyAction(*owner, action);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

// The list holds plain pointers, so the actions are destroyed before it is emptied. The owner
// stays set and the event can be filled again.
void QeSoundEventDescription::clear()
{
    for (QeSoundActionDescription* action : actions)
        qeSoundDestroyAction(*owner, action);
    actions.clear();
    id = 0;
}

} // namespace qevo
