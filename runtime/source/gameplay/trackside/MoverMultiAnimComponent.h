// An animated object with five animation sets whose choice is shared online: "playAnim0" to
// "playAnim4" switch set at once offline; in a network game the host decides and every machine
// switches at the same race time through the visual-scripting system's request queue. Update
// thread.
#pragma once
#include "engine/systems/animation/components/QeMultiAnimComponent.h"

#include <cstdint>

namespace game {

class MultiAnimRequestQueue;

class MoverMultiAnimComponent : public qevo::QeMultiAnimComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MMAnim", parent "MultiAnim"

    MoverMultiAnimComponent(qevo::QeIAllocPool& pool, qevo::QeAnimPlayerList* players, qevo::QeAnimModule* module,
                            MultiAnimRequestQueue* queue);
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // "playAnim<n>" (n 0 to 4; any other signal is set 0) with its "loopCount" datum.
    void onPlayAnim(uint32_t eventId, qevo::QeWorldObjectNode& node) override;
    // The signal as the event graph gives it (loopCount null when the event has none).
    void handlePlaySignal(uint32_t eventId, const int32_t* loopCount);
    // Stop; set `index` current when it is 0 to 4; the stored loop count when not negative; play.
    void selectAnimation(int32_t index);
    // The current set from its start, playing.
    void restartCurrent();

    void setRequestQueue(MultiAnimRequestQueue* queue) { requests = queue; }
    // The object's id names it to the other machines (zero without one).
    void setObjectId(const uint8_t id[16]);
    int32_t getStoredLoopCount() const { return storedLoopCount; }

private:
    MultiAnimRequestQueue* requests;
    int32_t storedLoopCount = 1;
    uint8_t objectId[16] = {};
};

// "MMAnim", made from `pool` with the animation module's players and module.
qevo::QEerrno registerMoverMultiAnimType(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                         MultiAnimRequestQueue* queue);

} // namespace game
