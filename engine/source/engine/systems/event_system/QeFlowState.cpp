// A flow state's step. A state leaves only through one of its own links; a child that finishes
// leaving hands its next state to the parent, which starts that sibling in the same step.
#include "engine/systems/event_system/QeFlowState.h"

namespace qevo {

const QeInputActionIdWrapper& qeFlowStateNone()
{
    static const QeInputActionIdWrapper id("StateNone");
    return id;
}

const QeInputActionIdWrapper& qeFlowStateExit()
{
    static const QeInputActionIdWrapper id("StateExit");
    return id;
}

QeFlowState::QeFlowState(const char* stateName)
    : children(nullptr), name(stateName), phase(QE_FLOW_IDLE), next(qeFlowStateNone()), activeChild(nullptr)
{
    for (QeInputActionIdWrapper& link : links)
        link = qeFlowStateNone();
}

QeFlowState::~QeFlowState() {}

void QeFlowState::advancePhase()
{
    phase = phase >= QE_FLOW_LEAVING ? QE_FLOW_IDLE : phase + 1;
}

QeFlowState* QeFlowState::findChild(const QeInputActionIdWrapper& childName) const
{
    if (children == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < children->size(); ++i) {
        if ((*children)[i]->name == childName)
            return (*children)[i];
    }
    return nullptr;
}

QeInputActionIdWrapper QeFlowState::update(double time)
{
    switch (phase) {
    case QE_FLOW_ENTERING:
        if (onEnter(time)) {
            if (children != nullptr && children->size() != 0) {
                activeChild = (*children)[0];
                activeChild->advancePhase();
            }
            advancePhase();
        }
        break;
    case QE_FLOW_ACTIVE: {
        if (activeChild != nullptr) {
            const QeInputActionIdWrapper c = activeChild->update(time);
            if (c != qeFlowStateNone()) {
                // A name that is no child leaves the state without a running child.
                activeChild = c == qeFlowStateExit() ? nullptr : findChild(c);
                if (activeChild != nullptr)
                    activeChild->advancePhase();
            }
        }
        const uint32_t k = onUpdate(time);
        if (k >= 1 && k <= QE_FLOW_EXIT_LINK) {
            next = links[k - 1];
            if (next != qeFlowStateNone())
                advancePhase();
        }
        break;
    }
    case QE_FLOW_LEAVING:
        if (onExit(time)) {
            advancePhase();
            const QeInputActionIdWrapper result = next;
            next = qeFlowStateNone();
            return result;
        }
        break;
    default:
        break;
    }
    return qeFlowStateNone();
}

} // namespace qevo
