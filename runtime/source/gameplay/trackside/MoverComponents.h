// The designer's half of a mover and the lily pad's rider table. MoverBaseComponent holds a mover's
// settings (loop behaviour, collision reactions, start speed, network control, the running flag)
// and its transform output: the object's world matrix reaches it through its transform-listener
// part and goes on to the carried karts and weapons registered in its broadcaster. The mover kind
// beside it (MoverBaseClass) owns the motion. Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "kart/physics/MoverTransformBroadcaster.h"

#include <cstdint>

namespace qevo {
class QeEventComponent;
}

namespace game {

class MoverManagerSystem;

// What a mover does at the end of its path; any unknown name is Reset.
enum class MoverLoopBehaviour : uint32_t {
    Reset = 0,    // back to the start and stop
    Stop = 1,     // stay at the end, stop, fire "OnStop"
    Loop = 2,     // go on from the start
    PingPong = 3, // stay at the end and stop (the animation kind plays it as a looping clip)
};

// The behaviour a 16-byte name stands for, compared on all 16 bytes.
MoverLoopBehaviour moverLoopBehaviourFromName(const char name[16]);

class MoverBaseComponent : public qevo::QeGameComponent, public qevo::QeITransformListener {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MoverBase", parent "GameComp"
    static constexpr uint32_t kNameBytes = 64;

    MoverBaseComponent();
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The transform-listener part for QeITransformListener, the broadcaster for its own record.
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override;
    // Reads the settings; 87 when one is missing (reading goes on, except that a missing
    // "NetworkHostControlled" ends it). The name is the object's instance name.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // The start matrix and the current one from the object; static body geometries learn the object.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override; // stops the mover
    qevo::QEerrno exposeToLiveEdit(qevo::QeLiveEditLink& link, qevo::QeLiveEditPath& path, uint32_t argument) override;

    // The object moved: every carried listener is told the old and new matrix.
    void onTransformChanged(const float* worldMatrix) override;
    void moveTo(const qevo::QeMatrix4& m) { broadcaster.notify(m); }

    // The name given (tests and spawned movers); its hash names the mover on the network.
    void setName(const char* text);
    const char* getName() const { return name; }
    uint32_t getNameHash() const { return nameHash; }
    MoverLoopBehaviour getLoopBehaviour() const { return moverLoopBehaviourFromName(loopBehaviour); }
    void setLoopBehaviour(const char* text); // cut to 15 characters

    MoverTransformBroadcaster broadcaster;
    qevo::QeMatrix4 startMatrix; // the object's world matrix when activated; the kinds build on it

    char loopBehaviour[16] = "reset";
    bool destroyOnCollision = false;
    bool ghostOnCollision = false;
    bool slowOnCollision = false;
    bool startDisabled = false;
    float pushBackStrength = 0.0f;
    float speed = 1.0f; // multiplies elapsed race time; "StartSpeed", then "ChangeSpeed"
    bool networkHostControlled = true;
    bool running = false;
    bool animTrigger = false; // starts by itself at initialise and at every reset

private:
    char name[kNameBytes] = "";
    uint32_t nameHash = 5381;
};

// A floating pad that sinks under a kart and rises again: karts and weapons that land on it
// register in its rider table and ride its motion.
class LillypadComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Lillypad", parent "GameComp"

    enum class State : uint32_t { Idle = 0, Lowering = 1, Lowered = 2, Rising = 3 };

    explicit LillypadComponent(MoverManagerSystem* manager = nullptr) : manager(manager) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override;
    // The four timings (87 for a missing one, reading goes on; it stays 0).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Joins the manager's list; the start position is the object's; static body geometries learn
    // the object.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;
    void moveTo(const qevo::QeMatrix4& m) { broadcaster.notify(m); }

    // Idle, lowering, lowered, rising: the pad's depth follows the state's timer.
    void update(float dt);
    // Whether a kart is among the riders.
    bool hasKartRider() const;
    void setManager(MoverManagerSystem* owner) { manager = owner; }
    void setEvents(qevo::QeEventComponent* eventComponent) { events = eventComponent; }
    // The pad without an object (tests): where it starts.
    void setStartPosition(const qevo::QeVector4& position) { startPosition = position; }
    // The matrix the pad was last placed at (the object's, or its own without an object).
    const qevo::QeMatrix4& getPlacedMatrix() const { return placed; }

    // Receives every "PadTriggered" the pad fires (tests, debug display).
    typedef void (*TriggerObserver)(void* context, const LillypadComponent& pad);
    TriggerObserver triggerObserver = nullptr;
    void* observerContext = nullptr;

    MoverTransformBroadcaster broadcaster;
    float timeToLower = 0.0f;     // s
    float distanceToLower = 0.0f; // world units
    float delayBeforeRise = 0.0f; // s
    float timeToRise = 0.0f;      // s
    qevo::QeVector4 startPosition = {};
    State state = State::Idle;
    float timer = 0.0f;

private:
    void placeAtDepth(float fraction);
    void firePadTriggered();

    MoverManagerSystem* manager;
    qevo::QeEventComponent* events = nullptr;
    qevo::QeMatrix4 placed = {};
};

} // namespace game
