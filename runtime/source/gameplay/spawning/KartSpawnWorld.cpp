// The game's spawn world over the world-object control module.
#include "gameplay/spawning/KartSpawnWorld.h"

#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"

#include <cstring>

namespace game {

using namespace qevo;

static QeWorldObjectRecord* recordOf(SpawnedObject object)
{
    return reinterpret_cast<QeWorldObjectRecord*>(uintptr_t(object));
}

QEerrno ModuleKartSpawnWorld::spawn(const char* templateName, QeIValueTree* overrides, const char* name,
                                    SpawnedObject* out)
{
    *out = 0;
    if (control == nullptr)
        return QE_EFAULT;
    QeWorldObjectRecord* record = nullptr;
    const QEerrno err = name != nullptr ? control->spawnObjectNamed(templateName, &record, overrides, name)
                                        : control->spawnObject(templateName, &record, overrides);
    if (err == QE_OK)
        *out = SpawnedObject(uintptr_t(record));
    return err;
}

QEerrno ModuleKartSpawnWorld::despawn(SpawnedObject object)
{
    if (control == nullptr || object == 0)
        return QE_EINVAL;
    return control->despawn(recordOf(object));
}

bool ModuleKartSpawnWorld::objectId(SpawnedObject object, uint8_t id[16])
{
    if (object == 0)
        return false;
    memcpy(id, recordOf(object)->objectId, 16);
    return true;
}

void ModuleKartSpawnWorld::setFirstControlParameter(SpawnedObject, float)
{
    // The animation-network runtime names its control parameters only; until it lists them by
    // position the head keeps its network's default.
}

} // namespace game
