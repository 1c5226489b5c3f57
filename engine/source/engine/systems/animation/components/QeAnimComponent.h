// The "Anim" component: plays one keyframe clip on its object. Playing means its player is in the
// animation module's player list; the jobs then step the clock, evaluate the clip's first row and
// hand the values to the targets of the siblings found: the model's pose, the hierarchical
// model's node properties, the animated camera's properties. The object's events "play", "stop",
// "suspend" and "resume" drive it, and the clip's keys fire outputs named by their texts on the
// object's event graphs. Update thread only, never while the animation jobs run.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/text/QeString.h"
#include "engine/systems/animation/playback/QeAnimPlayback.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"
#include "engine/systems/animation/targets/QeAnimPropertyTarget.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {

class QeAnimClipAsset;
class QeAnimModule;
class QeAnimPlayerList;
class QeEventComponent;
class QeGameComponent;
class QeIPoseContainer;
class QeWorldObjectNode;

class QeAnimComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "Anim", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // players and module: the factory's context (either may be null in tools and tests).
    QeAnimComponent(QeIAllocPool& pool, QeAnimPlayerList* players, QeAnimModule* module);
    ~QeAnimComponent() override;

    // Reads "guid" (87 when missing, 2 when it names no loaded clip), "loopCount" (0: endless)
    // and "autoStart" (true), binds the clip's first row and finds the siblings.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno release(QeComponentFactoryList& factories) override;
    // Binds the targets, starts playing when the playing flag is set and registers the event
    // handlers: the last failing registration's code, else 0.
    QEerrno onActivate() override;
    QEerrno onDeactivate() override;

    // Nothing when already playing; otherwise arms the keys and adds the player (a full list
    // records 12 and leaves it out, the flag is set all the same).
    void play();
    void stop();   // nothing when not playing; otherwise takes the player out
    void rewind(); // clock to 0, running; does not start playing

    bool isPlaying() const { return playing; }
    QeAnimPlayback& getPlayback() { return playback; }
    QeAnimPropertyTarget& getPropertyTarget() { return properties; }
    QeAnimClipAsset* getClip() const { return clip; }

private:
    static void onTick(void* self, double dt);
    static void onEvent(void* context, uint32_t eventId, QeWorldObjectNode& node);

    QeAnimOwnerTicker ticker;
    QeIAllocPool& pool;
    QeAnimPlayerList* players;
    QeAnimModule* module;
    QeAnimPlayback playback;
    QeAnimClipAsset* clip = nullptr; // one reference
    QeAnimPropertyTarget properties;
    QeString ownerName;              // the object's instance name: its property group
    QeEventComponent* events = nullptr;
    QeIPoseContainer* model = nullptr;
    QeGameComponent* camera = nullptr;
    bool playing = true;
    bool hierarchicalModel = false;
    bool tickerAdded = false;
    bool active = false; // between onActivate and onDeactivate
    bool propertiesBound = false;
};

} // namespace qevo
