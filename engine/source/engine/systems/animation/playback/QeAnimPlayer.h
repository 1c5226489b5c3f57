// Animation players: what the animation jobs step each frame. A player points at state its owner
// (an animation component) keeps: the clock, the clip's channel set, the binding set and the output
// block; the owner must keep them alive while the player is in the player list. Between the
// animation module's scheduler entry and the completion module's, only the job holding a player
// touches it.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeKeyframeBindingSet;
class QeKeyframeChannelSet;
struct QeAnimClock;
struct QeKeyframeOutputBlock;

// Receives a player's output after each evaluation; apply runs on an animation worker thread.
class QeAnimTarget {
public:
    virtual ~QeAnimTarget();
    virtual void apply(const QeKeyframeOutputBlock& output, uint32_t row) = 0;
};

// Ticked on the update thread before the frame's jobs are built (dt in seconds).
class QeAnimEventTicker {
public:
    virtual ~QeAnimEventTicker();
    virtual void tick(double dt) = 0;
};

// A ticker that hands the tick to a function of its owner.
class QeAnimOwnerTicker final : public QeAnimEventTicker {
public:
    typedef void (*Tick)(void* owner, double dt);
    QeAnimOwnerTicker(Tick function, void* tickOwner) : call(function), owner(tickOwner) {}
    void tick(double dt) override { call(owner, dt); }

private:
    Tick call;
    void* owner;
};

class QeAnimPlayer {
public:
    explicit QeAnimPlayer(QeIAllocPool& pool); // the targets array's pool, no maximum
    QeAnimPlayer(const QeAnimPlayer&) = delete;
    QeAnimPlayer& operator=(const QeAnimPlayer&) = delete;

    QEerrno addTarget(QeAnimTarget* target);    // appended; 12 when the array cannot grow
    QEerrno removeTarget(QeAnimTarget* target); // first equal entry, order kept; 2 when absent
    uint32_t targetCount() const { return targets.size(); }

    // Output values this player writes: the batching weight of its job.
    uint32_t valueCount() const;
    // One frame: advance the clock by dt seconds; with a binding set, evaluate row 0 at the
    // clock's local time into the output and hand it to every target in order.
    void step(float dt);

    QeAnimClock* clock = nullptr;                    // not owned
    const QeKeyframeChannelSet* channelSet = nullptr; // not owned
    const QeKeyframeBindingSet* bindings = nullptr;  // null: the clock only advances
    QeKeyframeOutputBlock* output = nullptr;         // not owned

private:
    QeArray<QeAnimTarget*> targets; // not owned
};

} // namespace qevo
