// Small interactive track objects the mover manager ticks: the travellator, a conveyor zone that
// carries karts and some weapons along its forward axis, and the fountain, a clock firing its 24
// jets in a fixed rotation. Both are driven by event graphs through the object's event
// component. Update thread.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeEventComponent;
class QeStaticPhysicsComponent;
class QeWorldObjectNode;
struct QeVector4;
} // namespace qevo

namespace game {

class MoverManagerSystem;

class TravellatorZoneComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Travellator", parent "GameComp"
    static constexpr uint32_t kInsideQueryFlags = 3;

    explicit TravellatorZoneComponent(MoverManagerSystem* manager = nullptr);
    ~TravellatorZoneComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The zone (87 without one), "ChangeSpeed", "EventActivated" and "Speed" (87).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // "ActivateTravellator" and "Deactivate".
    qevo::QEerrno onActivate() override;

    // Carries what stands in the zone by dt x speed along the zone's forward axis.
    void update(double dt);
    // Tells every carried listener of the objects the move by `displacement`: each object's
    // components that follow a parent, unless the object is a weapon the belt leaves alone.
    // The number of listeners told.
    static uint32_t carry(qevo::QeGameComponent* const* objects, uint32_t count, const qevo::QeVector4& displacement);
    // Weapon kinds a belt carries: ricochet, homing and energy projectiles, safety car, bottle rocket.
    static bool carriesWeaponKind(uint32_t kind);
    void handleSignal(uint32_t eventId, const float* newSpeed);
    static void onSignal(void* self, uint32_t eventId, qevo::QeWorldObjectNode& node);

    bool active = true;
    float speed = 0.0f; // units per second

private:
    MoverManagerSystem* manager;
    qevo::QeStaticPhysicsComponent* zone = nullptr;
    qevo::QeEventComponent* events = nullptr;
};

class FountainComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Fountain", parent "GameComp"
    static constexpr uint32_t kJets = 24;
    static constexpr double kStepsPerSecond = 2.0;

    explicit FountainComponent(MoverManagerSystem* manager = nullptr);
    ~FountainComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // "Start" and "Stop" when the object has an event component.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;

    // While running: every half-second step crossed fires its jet and the one opposite.
    void update(double dt);
    static void onSignal(void* self, uint32_t eventId, qevo::QeWorldObjectNode& node);
    void setEvents(qevo::QeEventComponent* eventComponent) { events = eventComponent; }
    // The djb2 id of "Jet01" to "Jet24" (jet 1 to 24).
    static uint32_t jetId(uint32_t jet);

    // Receives each jet as it fires (1 to 24); the output goes to the event graphs too.
    typedef void (*JetObserver)(void* context, uint32_t jet);
    JetObserver jetObserver = nullptr;
    void* observerContext = nullptr;

    bool running = false;
    double clock = 0.0; // s; advances only while running, never reset

private:
    void fireJet(uint32_t jet);

    MoverManagerSystem* manager;
    qevo::QeEventComponent* events = nullptr;
};

} // namespace game
