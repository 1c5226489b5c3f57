// The game audio components level designers place in worlds, registered by the HUD audio system.
// "HudAudioHelperComponent" starts and ends the HUD audio system's world with its own
// initialise and release. "AudioAssetGroupManager" holds three asset groups of sound banks in
// audio slots 28-30 and answers the input pins of its object's event component: "load_bank_01"
// ... "load_bank_03", "start_music", "stop_music", "vol_event_1" ... "vol_event_10". Update
// thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

namespace qevo {
class QeComponentFactoryList;
class QeEventComponent;
class QeIAllocPool;
class QeWorldObjectNode;
} // namespace qevo

namespace game {

class AudioAssetGroupManager;
class HudAudioSystem;

class HudAudioHelperComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HudAudioHelperComponent", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;

    HudAudioSystem* system = nullptr; // the registering system; not owned
};

class AudioAssetGroupManagerComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AudioAssetGroupManager", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    ~AudioAssetGroupManagerComponent() override;

    // 2 without a sibling event component; the keys "snd.assetgroup1" ... and "snd.bnk1.start"
    // ... "snd.b3.trig10" of the instance (a missing one is 0 or empty); the groups' slots; the
    // music owner registered with the system.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;
    qevo::QEerrno onActivate() override;   // the pins' handlers
    qevo::QEerrno onDeactivate() override; // stops the music, unloads the groups

    AudioAssetGroupManager* getManager() const { return manager; }
    HudAudioSystem* system = nullptr; // the registering system; not owned

private:
    static void onPin(void* self, uint32_t pinId, qevo::QeWorldObjectNode& node);

    qevo::QeEventComponent* events = nullptr; // the object's, found at initialise
    AudioAssetGroupManager* manager = nullptr; // from the system's pool
};

// Registers both factories with the system as their components' owner; the list's code.
qevo::QEerrno registerHudAudioComponents(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool, HudAudioSystem* system);

} // namespace game
