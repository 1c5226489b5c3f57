// The physics update stages.
#include "engine/systems/physics/QePhysicsUpdateStage.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

// Spreads one physics step over several schedule entries, so that other modules can work while it
// is under way. Every stage object keeps its own pointers to the module and the world:
// resolveDependencies finds the module and initialise then takes the world from it, so they must
// run in that order. After that only schedulerEntry does work, and it uses both pointers
// unchecked, so a stage must not be scheduled when either setup call failed. The first stage
// begins the step, the middle ones push it on and the last one completes it.
const QeObjectTypeInfo QePhysicsUpdateStage::typeInfo("PhysicsUpdateStage", "QePhysicsUpdateStage", &QeModule::typeInfo);
const QeObjectTypeInfo QePhysicsUpdateStage1::typeInfo("PhysicsUpdateStage1", "QePhysicsUpdateStage1",
                                                       &QePhysicsUpdateStage::typeInfo);
const QeObjectTypeInfo QePhysicsUpdateStage2::typeInfo("PhysicsUpdateStage2", "QePhysicsUpdateStage2",
                                                       &QePhysicsUpdateStage::typeInfo);
const QeObjectTypeInfo QePhysicsUpdateStage3::typeInfo("PhysicsUpdateStage3", "QePhysicsUpdateStage3",
                                                       &QePhysicsUpdateStage::typeInfo);
// The parent record is the common base although the class derives from QePhysicsUpdateStage3, so a
// walk up the parents from stages 4 to 6 does not meet the record of stage 3.
const QeObjectTypeInfo QePhysicsUpdateStage4::typeInfo("PhysicsUpdateStage4", "QePhysicsUpdateStage4",
                                                       &QePhysicsUpdateStage::typeInfo);
const QeObjectTypeInfo QePhysicsUpdateStage5::typeInfo("PhysicsUpdateStage5", "QePhysicsUpdateStage5",
                                                       &QePhysicsUpdateStage::typeInfo);
const QeObjectTypeInfo QePhysicsUpdateStage6::typeInfo("PhysicsUpdateStage6", "QePhysicsUpdateStage6",
                                                       &QePhysicsUpdateStage::typeInfo);
const QeObjectTypeInfo QePhysicsUpdateStage7::typeInfo("PhysicsUpdateStage7", "QePhysicsUpdateStage7",
                                                       &QePhysicsUpdateStage::typeInfo);

namespace {
// The creators are built at static initialisation. They are given the class names with the Qe
// prefix, not the shorter type names such as "PhysicsUpdateStage1".
QeModuleCreatorOf<QePhysicsUpdateStage1> s_stage1("QePhysicsUpdateStage1");
QeModuleCreatorOf<QePhysicsUpdateStage2> s_stage2("QePhysicsUpdateStage2");
QeModuleCreatorOf<QePhysicsUpdateStage3> s_stage3("QePhysicsUpdateStage3");
QeModuleCreatorOf<QePhysicsUpdateStage4> s_stage4("QePhysicsUpdateStage4");
QeModuleCreatorOf<QePhysicsUpdateStage5> s_stage5("QePhysicsUpdateStage5");
QeModuleCreatorOf<QePhysicsUpdateStage6> s_stage6("QePhysicsUpdateStage6");
QeModuleCreatorOf<QePhysicsUpdateStage7> s_stage7("QePhysicsUpdateStage7");

// Frame time of the callbacks and the step: the game clock's, so a paused game does not step.
float frameTime(const QeFrameTiming& timing)
{
    return float(timing.gameDelta);
}
} // namespace

const QeObjectTypeInfo* QePhysicsUpdateStage::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo* QePhysicsUpdateStage1::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo* QePhysicsUpdateStage2::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo* QePhysicsUpdateStage3::getTypeInfo() const
{
    return &typeInfo;
}
// Stages 4 to 6 inherit their work but still need this override: without it they would report the
// record of stage 3.
const QeObjectTypeInfo* QePhysicsUpdateStage4::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo* QePhysicsUpdateStage5::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo* QePhysicsUpdateStage6::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo* QePhysicsUpdateStage7::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QePhysicsUpdateStage::resolveDependencies(QeModuleSystem& system)
{
    // The lookup is given the wanted type record, which is what the unchecked downcast relies on.
    physicsModule = static_cast<QePhysicsSystemModule*>(
        qeFindModuleOfType(&system, "PhysicsSystem", QePhysicsSystemModule::typeInfo));
    return physicsModule != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QePhysicsUpdateStage::initialise()
{
    // A null module ends in the same error as a module without a world, so initialising before the
    // dependencies are resolved fails here instead of dereferencing null.
    world = physicsModule != nullptr ? physicsModule->getWorld() : nullptr;
    return world != nullptr ? QE_OK : qeSetErrno(QE_EFAULT);
}

QEerrno QePhysicsUpdateStage::update(const QeFrameTiming&)
{
    return QE_EDOOFUS;
}

QEerrno QePhysicsUpdateStage1::schedulerEntry(const QeFrameTiming& timing)
{
    // The callbacks sit between preparation and start, so what they change is in place when
    // beginStep runs.
    world->prepareStep();
    physicsModule->getPreStepCallbacks()->call(frameTime(timing));
    world->beginStep(frameTime(timing));
    return QE_OK;
}

QEerrno QePhysicsUpdateStage2::schedulerEntry(const QeFrameTiming& timing)
{
    world->advanceStep();
    physicsModule->getMidStepCallbacks()->call(frameTime(timing));
    return QE_OK;
}

// Stages 4 to 6 inherit this entry, so with all seven stages scheduled advanceStep runs five times
// a frame: once in stage 2 and once in each of stages 3 to 6.
QEerrno QePhysicsUpdateStage3::schedulerEntry(const QeFrameTiming&)
{
    world->advanceStep();
    return QE_OK;
}

QEerrno QePhysicsUpdateStage7::schedulerEntry(const QeFrameTiming& timing)
{
    // The step is finished first so that the callbacks see its results, and postStep comes last so
    // that the world's bookkeeping runs after whatever they did.
    world->finishStep();
    physicsModule->getPostStepCallbacks()->call(frameTime(timing));
    world->postStep();
    return QE_OK;
}

} // namespace qevo
