// Trigger components: a component that watches trigger zones and reports who enters and leaves
// through its object's event component. The zones are the static physics components of the zone
// objects it links to (link name "triggerZone") through its object's presence component. The
// event module keeps the active triggers in a list and updates them every frame; a trigger joins
// the list when activated and leaves it when deactivated, through the callback the module hands
// the trigger factory. `occupants` holds the ids seen inside at the last update, each once.
// Update thread only.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeList.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/links/QeILinkable.h"

#include <cstdint>

namespace qevo {

class QeEventComponent;
class QeExistComponent;
class QeIAllocPool;
class QeStaticPhysicsComponent;
class QeTriggerComponent;
class QeWorldObjectModule;
class QeWorldObjectNode;

// Called with (context, trigger, true) on activation and (context, trigger, false) on deactivation.
typedef QEerrno (*QeTriggerActivationCallback)(void* context, QeTriggerComponent& trigger, bool active);

// What the trigger factory hands every trigger it makes.
struct QeTriggerFactoryContext {
    QeWorldObjectModule* worldObjects;
    QeTriggerActivationCallback activation;
    void* activationContext;
    const bool* showZones; // the "showtriggerz" switch; null: never drawn
};

struct QeTriggerObjectId {
    uint8_t bytes[16];
};

class QeTriggerComponent : public QeGameComponent, public QeILinkable {
public:
    static const QeObjectTypeInfo typeInfo; // "Trigger", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Containers come from `pool` (the factory's), which must outlive the component.
    QeTriggerComponent(QeIAllocPool& pool, const QeTriggerFactoryContext* context);
    ~QeTriggerComponent() override;

    void* queryInterface(const QeObjectTypeInfo* type) override; // QeILinkable
    // Reads "zoneObject", "zoneObject 2" ... (up to 999, to the first missing or all-zero one),
    // "selfIsZone", "activatorTag", "startEnabled", "updateIfDisable". 2 when the object has no
    // event or presence component, or "zoneObject" or "activatorTag" is missing.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Links every zone id, joins the module's list and registers "Enable" and "Disable". The
    // callback's code when non-zero, else the last failed link's.
    QEerrno onActivate() override;
    // Unlinks every zone id and leaves the list; the handlers stay registered.
    QEerrno onDeactivate() override;

    // "triggerZone" links only: the linked object's static physics component joins (onLinked;
    // 2 and not used when it has none) or leaves (onUnlinked) the zones.
    QEerrno onLinked(QeGameComponent* peer, const char name[16]) override;
    QEerrno onUnlinked(QeGameComponent* peer, const char name[16]) override;

    // Asks every zone who is inside and reports entries, then exits, in hit order. Failures are
    // recorded as the thread's error code; 0.
    virtual QEerrno update();

    bool isEnabled() const { return enabled != 0; }
    bool isOccupied() const { return occupied != 0; }
    uint32_t occupantCount() const { return occupants.size(); }
    // The identity of the i-th object inside, in entry order; null from occupantCount() on.
    const QeTriggerObjectId* getOccupant(uint32_t i) const { return i < occupants.size() ? &occupants[i] : nullptr; }
    uint32_t zoneCount() const { return zones.size(); }
    uint32_t zoneIdCount() const { return zoneIds.size(); }

private:
    static void onEnable(void* self, uint32_t eventId, QeWorldObjectNode& node);
    static void onDisable(void* self, uint32_t eventId, QeWorldObjectNode& node);
    // Whether a new entrant may enter: no activator tag, or its presence component carries one.
    bool admits(QeGameComponent& object) const;
    void reportEntered(const uint8_t id[16]);
    void reportExited(const uint8_t id[16]);

    QeIAllocPool* pool;
    QeGameComponent* owner; // the object's root, from initialise
    QeArray<QeTriggerObjectId> occupants;
    QeList<QeStaticPhysicsComponent*> zones; // in link order
    QeList<QeTriggerObjectId> zoneIds;       // in reading order
    uint8_t occupied;
    uint8_t enabled;
    uint8_t updateIfDisabled;
    QeArray<uint32_t> activatorTags; // tag ids; at most one
    QeEventComponent* eventComponent;
    QeExistComponent* existComponent;
    const QeTriggerFactoryContext* context;
};

} // namespace qevo
