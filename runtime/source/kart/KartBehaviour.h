// The kart's behaviour objects: small per-kart state machines attached when the kart initialises
// and detached when it releases. So far the base (whose attach, detach and reset only link and
// unlink, so a kind that is not built yet is a safe no-op), the ghost-state machine and the
// material state.
#pragma once
#include <cstdint>

namespace game {

class Kart;

class KartBehaviour {
public:
    virtual ~KartBehaviour();
    virtual void attach(Kart& owner);
    virtual void detach();
    virtual void reset();

    Kart* kart = nullptr; // while attached
};

// The reset (ghost) and finished state of a kart.
class KartStateMachine : public KartBehaviour {
public:
    static constexpr uint32_t kGhosted = 0x1;
    static constexpr uint32_t kFinished = 0x4;

    void reset() override;
    bool hasFlag(uint32_t mask) const { return (state & mask) != 0; }
    bool isGhosted() const { return (state & kGhosted) != 0; }
    bool isResetting() const { return (state & 0x7) == kGhosted; }

    uint32_t state = 0;
    float timer = 0.0f; // s
};

// The kart's look: default, chrome or ghost.
class KartMaterialState : public KartBehaviour {
public:
    enum Material : uint32_t { kDefault = 1, kChrome = 2, kGhost = 4 };

    void reset() override;
    void setMaterial(Material material) { state = material; }

    uint32_t state = kDefault;
};

} // namespace game
