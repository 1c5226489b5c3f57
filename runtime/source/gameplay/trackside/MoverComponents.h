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

namespace game {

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

class LillypadComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "LillypadCompone", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override;
    void moveTo(const qevo::QeMatrix4& m) { broadcaster.notify(m); }

    MoverTransformBroadcaster broadcaster;
};

} // namespace game
