// The crowd event node: lets a visual script react to the crowd message aimed at one kart's
// player. Each input event tests one or more message types against the player's per-player
// message and, on a match, writes the type to "MessageType" and fires "RequestAnimation".
// Computer-driven karts never match. Update thread only.
#pragma once
#include "gameplay/trackside/VisualScriptingSystem.h"

namespace qevo {
class QeEventGraphInstance;
class QeEventNodeFactoryRegistry;
class QeIAllocPool;
}

namespace game {

class CrowdSystem;

// What the nodes read; not owned, and they outlive every graph built with them. The crowd
// system finds the kart's player.
struct CrowdEventServices {
    CrowdSystem* crowds = nullptr;
};

class CrowdEventNode : public VisualScriptingSystemNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CrowdEventNode", parent "VScriptSysNode"

    explicit CrowdEventNode(const CrowdEventServices* services = nullptr);
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Binds "KartIndex", "MessageType", "RequestAnimation" and the four "KartIn_try..." inputs;
    // pins the graph lacks stay unconnected. 0.
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    qevo::QEerrno unbind() override;

    void tryCorner();
    void tryTimetrial(); // asks the crowd system to judge the lap first
    void tryRealWorld(); // Halloween, Chinese new year, Christmas, Valentine
    void tryLapRecord();
    // Fires when the kart's human player has `type` as its per-player message; true when fired.
    bool test(int32_t type);

private:
    // The slot of the kart's player; -1 without a kart, a player, or for a computer-driven one.
    int32_t humanSlot() const;

    const CrowdEventServices* services;
    const uint8_t* kartIndex = nullptr; // the graph's data; null when unconnected
    uint8_t* messageType = nullptr;
    int32_t requestAnimation = -1;
};

// Registers "CrowdEventNode" with the event system's registry; every node made reads `services`.
qevo::QEerrno registerCrowdEventNode(qevo::QeEventNodeFactoryRegistry& registry, qevo::QeIAllocPool& pool,
                                     const CrowdEventServices& services);

} // namespace game
