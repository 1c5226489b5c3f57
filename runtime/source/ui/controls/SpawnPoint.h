// "SpawnPoint": shows a driver, a head or a kart of the game at its scene element's place behind
// the menus (the driver select's showroom). Active between "activate" and "deactivate", it
// follows an index: its data source's integer (with "data_index"), else the value its data
// source gives for the local index of the player slot the activation named. Each new index
// replaces what it showed; the kart of a slot below 12 becomes that player's front-end kart.
// "set_career" and "set_driver" switch the front-end scene to its career (2) or driver (1)
// set-up. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
struct QeMatrix4;
}

namespace game {
struct SpawnedSet;
}

namespace ui {

// What a spawn point asks of the game; a missing hook does nothing and answers nothing.
struct SpawnPointServices {
    enum Kind : uint32_t { kDriver = 0, kHead = 1, kKart = 2 };
    // Shows index `index` of the kind at `transform` in the preview set `set` (null: the first
    // show makes one) and answers the set, null when there is none.
    game::SpawnedSet* (*show)(void* context, Kind kind, uint32_t index, const qevo::QeMatrix4& transform,
                              game::SpawnedSet* set) = nullptr;
    void (*despawn)(void* context, game::SpawnedSet& set) = nullptr;
    // Whether the game still keeps `set` under `serial`; without the hook every set is kept.
    bool (*holds)(void* context, const game::SpawnedSet* set, uint32_t serial) = nullptr;
    // The serial the game gave `set` (0 without the hook).
    uint32_t (*serialOf)(void* context, const game::SpawnedSet& set) = nullptr;
    // The animation state of the shown driver, kept across a change of driver; then the new one's
    // parameters "character", "ready" and "idle_sequence", with its "neck" mesh hidden.
    void (*keepDriverPose)(void* context, game::SpawnedSet& set) = nullptr;
    void (*restoreDriverPose)(void* context, game::SpawnedSet& set) = nullptr;
    void (*setAnimation)(void* context, game::SpawnedSet& set, uint32_t character, bool ready, int32_t idleSequence) = nullptr;
    // Sends request `request` (switched on) to the set's driver network, else its head's, else
    // the next part's.
    void (*sendRequest)(void* context, game::SpawnedSet& set, int32_t request) = nullptr;
    // The local index (0-3) of the player in `slot`; -1 for no such player or none.
    int32_t (*localIndexOf)(void* context, uint32_t slot) = nullptr;
    void (*recordFrontEndKart)(void* context, uint32_t slot, const game::SpawnedSet& set) = nullptr;
    void (*selectFrontEndScene)(void* context, int32_t preset) = nullptr;
    void* context = nullptr;
};
// The game module's kart spawn system, player system and environment; 22 without the game module.
qevo::QEerrno findSpawnPointServices(SpawnPointServices* out);

class SpawnPoint final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SpawnPoint"
    static constexpr uint32_t kTag = qevo::qeFourCC("SPPT");
    static constexpr uint32_t kTypeBytes = 16;
    static constexpr uint32_t kPlayerSlots = 12; // a playerId past the slots records no player
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kDriverPreset = 1;
    static constexpr int32_t kCareerPreset = 2;
    explicit SpawnPoint(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~SpawnPoint() override; // what it shows goes back to the game
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    // "spawn_type" ("driver", "head" or "kart") and the flag "data_index"; 22 without the game.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate" (integer "playerId", flag "ready"), "deactivate", "play" (integer "requestID"),
    // "set_career", "set_driver".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    void release() override; // hands back what it shows
    void configure(const SpawnPointServices& given) { services = given; }
    void setSpawnType(const char* type);
    void setDataIndex(bool on) { dataIndex = on; }
    bool isActive() const { return active; }
    int32_t getPlayerId() const { return playerId; }
    int32_t getSpawnedIndex() const { return spawnedIndex; }
    int32_t getPendingRequest() const { return pendingRequest; }
    const game::SpawnedSet* getSpawned() const { return spawned; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void activate(const qevo::QeUIPin& pin);
    void handBack();
    void forgetSetTheGameLetGo();
    void keepShown(game::SpawnedSet* set);
    void play(const qevo::QeUIPin& pin);
    // The index to show this frame; false when there is none.
    bool indexToShow(int32_t* out);
    void spawn(int32_t index);

    SpawnPointServices services;
    char spawnType[kTypeBytes] = {};
    bool dataIndex = false;
    bool active = false;
    bool ready = false;
    int32_t playerId = kNone;
    int32_t spawnedIndex = kNone;
    int32_t pendingRequest = kNone;
    game::SpawnedSet* spawned = nullptr; // the kart spawn system's preview set; not owned
    uint32_t spawnedSerial = 0;          // the serial the game gave it
};

} // namespace ui
