// The UI-flow actions: small objects the UI manager keeps for the whole run, each registering flow
// callbacks that layouts call to start game work, and answering whether it is done for the
// "AgentBlocker" control that waits on it by index. The thirteen slots keep their indices: an
// action that could not be made leaves its slot empty, so a layout's index never names another.
// Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeUISystem;
} // namespace qevo
namespace game {
class GameModule;
}

namespace ui {

class Manager;

enum FlowActionIndex : uint32_t {
    kFlowLoadingSync = 0,
    kFlowCreateSession = 1,
    kFlowSessionSearch = 2,
    kFlowSyncPoints = 3,
    kFlowShutdownNetwork = 4,
    kFlowRaceRunning = 5,
    kFlowRaceAssetsReleased = 6,
    kFlowMatchmaking = 7,
    kFlowHoldingPen = 8,
    kFlowFrontEndLoaded = 9,
    kFlowRaceEntered = 10,
    kFlowLobbyReturn = 11,
    kFlowRaceSave = 12,
    kFlowActionCount = 13,
};

// What the actions reach; any may be null (an action without what it needs is done at once).
struct FlowActionLinks {
    game::GameModule* game = nullptr;
    qevo::QeUISystem* ui = nullptr;
    Manager* manager = nullptr;
};

class UIFlowAction {
public:
    virtual ~UIFlowAction();
    // Finds what the action needs and registers its flow callbacks; 22 without the game module.
    virtual qevo::QEerrno initialise(const FlowActionLinks& links);
    // Takes its flow callbacks out again.
    virtual void shutdown() {}
    void forgetUI() { links.ui = nullptr; }
    virtual bool isDone() { return true; }
    virtual void update(float timeStep) { (void)timeStep; }

protected:
    FlowActionLinks links;
};

class FlowActions {
public:
    FlowActions() = default;
    ~FlowActions(); // destroy()
    FlowActions(const FlowActions&) = delete;
    FlowActions& operator=(const FlowActions&) = delete;

    // Makes and initialises the thirteen actions from `pool`; the bits of `failMask` (tests) make
    // the allocation of those indices fail. An action whose initialise fails keeps its slot.
    void create(qevo::QeIAllocPool& pool, const FlowActionLinks& links, uint32_t failMask = 0);
    // With `uiAlive` false the UI system the callbacks went to is gone: they are not taken out.
    void destroy(bool uiAlive = true);
    bool isCreated() const { return pool != nullptr; }
    // The action at `index`; null past the last or for a slot that could not be made.
    UIFlowAction* get(uint32_t index) const { return index < kFlowActionCount ? actions[index] : nullptr; }
    void update(float timeStep);

private:
    qevo::QeIAllocPool* pool = nullptr;
    UIFlowAction* actions[kFlowActionCount] = {};
};

} // namespace ui
