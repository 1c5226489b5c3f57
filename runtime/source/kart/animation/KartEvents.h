// The "KartEvents" component: turns the kart animation network's events into kart actions
// (boost start, bubble burst, bottle messages, mesh groups shown and hidden, the bottle rocket's
// release point) and answers "FORCEKARTVIS". It listens to the network only between onActivate
// and onDeactivate; without an animation component on the object it still answers the message.
// Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>

namespace qevo {
class QeModelComponent;
class QeMorphemeComponent;
struct QeMorphemeEvent;
} // namespace qevo

namespace game {

class Kart;

// The kart animation network's event ids this component acts on.
enum KartAnimEvent : uint32_t {
    KART_EVENT_BOOST = 51,
    KART_EVENT_BUBBLE_BURST = 154,
    KART_EVENT_BOTTLE_ON = 157,
    KART_EVENT_BOTTLE_OFF = 158,
    KART_EVENT_HIDE_WHEELS = 161,
    KART_EVENT_HIDE_BODY = 167,
    KART_EVENT_HIDE_NOSE = 170,
    KART_EVENT_SHOW_WHEELS = 174,
    KART_EVENT_SHOW_BODY = 180,
    KART_EVENT_SHOW_NOSE = 183,
    KART_EVENT_ROCKET_RELEASE = 194,
};

constexpr uint32_t kKartBubbleBurstSound = 204967607;

// Mesh groups of the kart model shown and hidden together.
enum KartMeshGroups : uint32_t {
    KART_MESHES_WHEELS = 0x1,
    KART_MESHES_BODY = 0x2,
    KART_MESHES_NOSE = 0x4,
    KART_MESHES_ALL = 0x7,
};

// The wheel mesh group's parts, which also take the wheel material.
constexpr uint32_t kKartWheelPartCount = 6;
extern const char* const kKartWheelParts[kKartWheelPartCount];

// Shows or hides the named parts of the groups in `groups` on `model`; parts the model lacks are
// skipped, a null model does nothing.
void kartSetMeshGroupsVisible(qevo::QeModelComponent* model, uint32_t groups, bool visible);

// The burst variant of a bubble kind: 0 for the homing bubbles (1, 8), 1 for kinds 0 and 7,
// 2 for the rest.
uint32_t kartBubbleBurstVariant(uint32_t bubbleKind);

class KartEvents : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartEvents", parent "GameComp"

    KartEvents();
    ~KartEvents() override; // cancels "FORCEKARTVIS" while the bus exists

    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The base's error, or 0 with the object's animation component and kart found (either may
    // be missing).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override;   // 0
    qevo::QEerrno onDeactivate() override; // 0

    // A "FORCEKARTVIS" record: the kart it names shows or hides its three mesh groups. A kart
    // index that names no listed kart is ignored.
    void onForceKartVisibility(const GameMessageHeader* record);
    // One event of the kart's animation network (by its user id).
    void onAnimationEvent(uint32_t eventId);

    qevo::QeMorphemeComponent* morpheme = nullptr; // the object's; not owned, may be null
    Kart* kart = nullptr;                          // the object's; not owned, may be null

private:
    static void onNetworkEvent(void* user, const qevo::QeMorphemeEvent& event);

    MessageSubscription forceVisibility;
    bool listening = false;
};

} // namespace game
