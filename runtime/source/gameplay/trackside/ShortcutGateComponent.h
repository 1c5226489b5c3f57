// A solid gate across a track shortcut that opens only for the kart holding the shortcut item:
// a box body in the gate's own collision group stands in the gate's trigger zone; the kart it
// opens for drives its wheels in a group the body lets through. A kart caught inside when the
// gate closes, or stopped inside while it is open, is pushed out. Online the host decides and
// every machine applies its decision (message 93). Update thread.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeEventComponent;
class QePhysicsBody;
class QePhysicsGeom;
class QePhysicsWorld;
class QeStaticPhysicsComponent;
class QeWorldObjectComponent;
class QeWorldObjectNode;
} // namespace qevo

namespace network {
class VisualScriptNetMessages;
}

namespace game {

class Kart;
class KartModule;
class ShortcutGateComponent;
class TrackSpace;

// Where a gate takes the effect that follows a kart through it: pooled effect objects of the race's
// power-up system (which implements this), by handle; 0 is none.
class ShortcutGateEffects {
public:
    static constexpr uint32_t kGateEffectKind = 12;
    static constexpr uint32_t kNoEffect = 0;
    virtual ~ShortcutGateEffects() = default;
    virtual uint32_t takeEffect(uint32_t kind, const qevo::QeMatrix4& at) = 0; // kNoEffect when the pool is empty
    virtual void moveEffect(uint32_t handle, const qevo::QeMatrix4& at) = 0;
    virtual void returnEffect(uint32_t handle) = 0;
};

// The gates of a race, ticked every frame by the race's pickup system.
class ShortcutGateList {
public:
    explicit ShortcutGateList(qevo::QeIAllocPool& pool) : gates(pool) {}
    qevo::QEerrno add(ShortcutGateComponent* gate); // once; 12 without memory
    void remove(ShortcutGateComponent* gate);
    void updateAll();
    void resetAll();
    void computePushDirections();
    uint32_t size() const { return gates.size(); }

private:
    qevo::QeArray<ShortcutGateComponent*> gates;
};

class ShortcutGateComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ShortcutGate", parent "GameComp"
    static constexpr uint8_t kGateGroup = 21;
    static constexpr uint32_t kOpenWheelGroup = 2;
    static constexpr uint32_t kOpenCameraMask = 9;
    static constexpr uint32_t kClosedCameraMask = 8;
    static constexpr uint32_t kInsideQueryFlags = 7;
    static constexpr float kPushSpeed = 5.0f;        // units per second out of the zone
    static constexpr float kStuckSpeedFactor = 0.05f; // of the kart's top-speed factor
    static constexpr float kPushTilt = 0.35f;        // rad toward the gate's up
    static constexpr uint32_t kKartSlots = 12;

    explicit ShortcutGateComponent(ShortcutGateList* list = nullptr);
    ~ShortcutGateComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The object id, the event component (2 without one), the zone and the gate body: a box of
    // the zone's first box in group 21 (2 without a box zone).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override; // the body and its box go
    // Joins the gate list, binds "Open" and "Close" and places the body at the object.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;

    // Message 93's handler on every machine.
    void openForKart(Kart& kart);
    void close();
    // Every frame: the effect following a kart inside, the stuck kart, the push.
    void update();
    void reset();
    // Out of the gate: its forward, bent toward the road and tilted up (the forward alone when
    // no road runs through it).
    void computePushDirection();

    // "Open": every kart holding the shortcut item is given the gate; "Close": closed.
    void sendOpenMessages();
    void sendCloseMessage();
    void sendTakenMessage(const Kart& kart);
    void sendStateMessage();
    static void onSignal(void* self, uint32_t eventId, qevo::QeWorldObjectNode& node);

    bool isOpen() const { return open; }
    Kart* getPushedKart() const { return pushedKart; }
    const qevo::QeVector4& getPushDirection() const { return pushDirection; }
    void setPushDirection(const qevo::QeVector4& v) { pushDirection = v; }
    qevo::QePhysicsBody* getBody() const { return body; }
    const uint8_t* getObjectId() const { return objectId; }

    // What the gate reaches; each has a test override.
    KartModule* getKartModule() const;
    network::VisualScriptNetMessages* getMessages() const;
    KartModule* kartsOverride = nullptr;
    network::VisualScriptNetMessages* messagesOverride = nullptr;
    // The effects' pool (none: the gate shows no effect); the race's power-up system sets it.
    ShortcutGateEffects* effects = nullptr;
    uint32_t getEffect() const { return effect; }
    // Road direction at a position, for the push (false: no road there); a test override of the
    // track space's answer.
    typedef bool (*RoadDirection)(void* context, const qevo::QeVector4& position, qevo::QeVector4* direction);
    RoadDirection roadDirection = nullptr;
    void* roadContext = nullptr;
    // The race track's space the road direction comes from without an override; a test override.
    const TrackSpace* getTrackSpace() const;
    const TrackSpace* trackSpaceOverride = nullptr;
    // The forward direction of the shortcut through `position`: its spline's tangent at the
    // nearest point; false when no shortcut volume holds the position.
    static bool shortcutDirectionAt(const TrackSpace& space, const qevo::QeVector4& position, qevo::QeVector4* direction);

private:
    // The first kart inside the zone, or null; also marks every kart inside in `inside` (12 bits).
    Kart* findKartsInside(uint32_t* inside, Kart* skip, Kart** firstOther) const;
    void releaseKart(Kart& kart);
    void setOpen(bool on); // the flag and the object's "IsOpen" property
    // The effect follows `kart` inside the open gate: taken when a kart comes in, moved while it
    // stays, given back when it has gone.
    void updateEffect(Kart* kart);
    void returnEffect();
    void setGhost(Kart* forKart);
    uint32_t indexOf(const Kart& kart) const;

    ShortcutGateList* list;
    uint8_t objectId[16] = {};
    qevo::QeWorldObjectComponent* object = nullptr;
    qevo::QeStaticPhysicsComponent* zone = nullptr;
    qevo::QePhysicsGeom* gateBox = nullptr;
    qevo::QePhysicsBody* body = nullptr;
    qevo::QePhysicsWorld* world = nullptr;
    qevo::QeVector4 pushDirection = {0.0f, 0.0f, 1.0f, 0.0f};
    Kart* pushedKart = nullptr;
    qevo::QeVector4 closingPosition = {};
    Kart* previousKart = nullptr;
    uint32_t effect = 0; // handle of the effect following the kart inside
    bool open = false;
    bool signalsBound = false;
    qevo::QeEventComponent* events = nullptr;
};

// "ShortcutGate", gates made from `pool` joining `list`.
qevo::QEerrno registerShortcutGateType(qevo::QeComponentFactoryList& factories, qevo::QeIAllocPool& pool,
                                       ShortcutGateList* list);

} // namespace game
