// The kart's behaviour objects: small per-kart objects the kart attaches when it initialises,
// updates at fixed points of its frame, resets for a race or a respawn and detaches when it
// releases. The base's operations only link, unlink or do nothing, so a kind that overrides none
// of them is a safe no-op. This file holds the base and the small kinds: the ghost state, the
// material state, the carried hat and the flag member. Update thread only.
#pragma once
#include <cstdint>

namespace game {

class Kart;

class KartBehaviour {
public:
    virtual ~KartBehaviour();
    virtual void attach(Kart& owner); // stores the owner
    virtual void update(float dt);    // nothing
    virtual void reset();             // nothing
    virtual void detach();            // clears the owner

    // The attach most kinds use: store the owner, then reset.
    void attachAndReset(Kart& owner);

    Kart* kart = nullptr; // while attached
};

// The reset (ghost) and finished state of a kart. Flags: bit 0 ghosted, bit 1 ghost timer
// running, bit 2 ghosted because the kart finished. Word 1 is a kart being reset, 5 a finished
// one, 3 the timed ghost of a boost.
class KartStateMachine : public KartBehaviour {
public:
    static constexpr uint32_t kGhosted = 0x1;
    static constexpr uint32_t kTimed = 0x2;
    static constexpr uint32_t kFinished = 0x4;
    static constexpr uint32_t kGhostCollisionGroup = 7;
    static constexpr uint32_t kMoverWheelGroup = 2;
    static constexpr uint32_t kMoverCameraValue = 9;

    void attach(Kart& owner) override { attachAndReset(owner); }
    // Runs the ghost timer down while bits 0 and 1 are set; at 0 the timer bit goes and the
    // state is applied.
    void update(float dt) override;
    void reset() override; // flags and timer 0, then apply
    void detach() override {} // the owner stays set
    // The flags' effect on the kart's collision: ghosted bodies leave the karts' groups; a clear
    // state restores them (or the mover's wheel group while a track-side mover holds the kart).
    void apply();

    bool hasFlag(uint32_t mask) const { return (state & mask) != 0; }
    bool isGhosted() const { return (state & kGhosted) != 0; }
    bool isResetting() const { return (state & 0x7) == kGhosted; }

    uint32_t state = 0;
    float timer = 0.0f; // s
};

// The kart's look: default, chrome or ghost, as material switches of the kart's and its
// driver's models.
class KartMaterialState : public KartBehaviour {
public:
    enum Material : uint32_t { kDefault = 1, kChrome = 2, kGhost = 4 };

    void attach(Kart& owner) override; // state 1, "default" selected
    void reset() override;             // state 1, "default" selected
    void detach() override {}          // the owner stays set
    // Sets the material switch on the kart's model (and the driver's parts); nothing without an
    // owner.
    void select(const char* switchName, const char* value);
    // The frame's choice from the ghost bit, the player's invincibility and the track-side mover;
    // later checks may override earlier ones.
    void choose(bool ghosted, bool invincible, bool onTrackObject, float dt);
    void setMaterial(Material material) { state = material; }

    uint32_t state = kDefault;

private:
    void switchTo(Material material);
};

class KartHatLink;

// The hat a kart carries; set and read by the hat rules.
class KartCarriedHat : public KartBehaviour {
public:
    void attach(Kart& owner) override { attachAndReset(owner); }
    void reset() override; // drops a carried hat, then clears both fields

    uint8_t carrying = 0;
    KartHatLink* hat = nullptr; // the carried hat (a HatComponent of the race rules); not owned
};

// A member holding one flag.
class KartFlagMember : public KartBehaviour {
public:
    void attach(Kart& owner) override { attachAndReset(owner); }
    void reset() override { flag = 0; }

    uint8_t flag = 0;
};

// The hat rules' side of a carried hat, so that the kart can let go of it without knowing them.
class KartHatLink {
public:
    virtual ~KartHatLink();
    // Plays the drop sound for a local player and detaches the hat from the kart.
    virtual void releaseFromKart() = 0;
};

} // namespace game
