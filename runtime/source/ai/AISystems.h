// The computer drivers' systems, each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class Kart;
struct KartControls;

class AIManagerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AIManagerSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "AI_SYSTEM"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;
    // The controls of a computer-driven kart this frame. Until the computer drivers come, the
    // line-following driver steers when `lineDriving` is set; otherwise every control reads 0 and
    // a kart handed to the AI coasts.
    void getKartControls(const Kart& kart, KartControls* out) const;
    bool lineDriving = false;
    // Local players' karts are line driven too (a command-line race with "-drivers line").
    bool lineDrivesPlayers = false;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class AIWorldSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AIWorldSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "AI_SYSTEM"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

} // namespace game
