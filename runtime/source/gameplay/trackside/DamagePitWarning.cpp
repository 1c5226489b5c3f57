// Type records and factories of the pit-warning components.
#include "gameplay/trackside/DamagePitWarning.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/QeComponentFactory.h"

namespace game {

const qevo::QeObjectTypeInfo DamagePitWarningPoint::typeInfo("DmgPitWarnPnt", "DamagePitWarningPoint", &qevo::QeGameComponent::typeInfo);
const qevo::QeObjectTypeInfo DamagePitWarningTrigger::typeInfo("DmgPitWarnTrig", "DamagePitWarningTrigger", &qevo::QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* DamagePitWarningPoint::getTypeInfo() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo* DamagePitWarningTrigger::getTypeInfo() const
{
    return &typeInfo;
}

const float kNoPositionMarker[16] = {1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f,
                                     1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f};

bool isNoPositionMarker(const float matrix[16])
{
    for (int i = 0; i < 16; ++i)
        if (matrix[i] != kNoPositionMarker[i])
            return false;
    return true;
}

static qevo::QeComponentFactoryOf<DamagePitWarningPoint> s_pointFactory("DmgPitWarnPnt");
static qevo::QeComponentFactoryOf<DamagePitWarningTrigger> s_triggerFactory("DmgPitWarnTrig");

qevo::QEerrno registerDamagePitWarningFactories(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool)
{
    // A record already in this list stays: linking it twice would make the list a loop.
    qevo::QEerrno err = qevo::QE_OK;
    if (list.find("DmgPitWarnPnt") != &s_pointFactory)
        err = list.add(s_pointFactory, pool);
    if (err == qevo::QE_OK && list.find("DmgPitWarnTrig") != &s_triggerFactory)
        err = list.add(s_triggerFactory, pool);
    return err;
}

} // namespace game
