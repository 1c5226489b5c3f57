// The wait on a UI-flow action.
#include "ui/controls/AgentBlocker.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "ui/FlowActions.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"

namespace ui {

namespace {
constexpr uint32_t kFinished = qevo::qeUIHashName("finished");
}

const qevo::QeObjectTypeInfo AgentBlocker::typeInfo("AgentBlocker", "AgentBlocker", &qevo::QeUIControl::typeInfo);

const char* AgentBlocker::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno AgentBlocker::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    // The base class reads its own properties first, and its error is passed on before anything
    // here is set.
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    game::GameModule* game = game::GameModule::getInstance();
    const Manager* found = game != nullptr ? game::GameEventStructureFacade::findUIManager(game) : nullptr;
    if (found == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // If no type is read, -1 remains, which update takes as no action to wait for.
    int32_t type = -1;
    reader.getInt("agentType", &type);
    configure(found, type);
    return qevo::QE_OK;
}

void AgentBlocker::configure(const Manager* given, int32_t type)
{
    manager = given;
    agentType = type;
    // A newly configured control may wait on another action, so a missing one is traced again.
    missingTraced = false;
}

void AgentBlocker::update(float frameTime)
{
    QeUIControl::update(frameTime);
    // The sign is tested before the index is cast to unsigned below. A disabled control emits
    // nothing, even when its action is done.
    if (manager == nullptr || !isEffectivelyEnabled() || agentType < 0 || agentType >= int32_t(kFlowActionCount))
        return;
    UIFlowAction* action = manager->getFlowAction(uint32_t(agentType));
    // Only the trace is limited to once; the signal below is still sent on each update without an
    // action.
    if (action == nullptr && !missingTraced) {
        qevo::qeTraceChannel("UI", "AgentBlocker: flow action %d was never made; not waiting for it\n", int(agentType));
        missingTraced = true;
    }
    // No record is kept of having fired, so whatever listens to the signal must bear hearing it
    // repeatedly.
    if (action == nullptr || action->isDone())
        emitSignal(kFinished);
}

qevo::QEerrno AgentBlocker::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<AgentBlocker>(module, blockCount);
}

} // namespace ui
