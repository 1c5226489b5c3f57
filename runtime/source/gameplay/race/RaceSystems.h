// The race flow, race manager, race-rule and track systems, each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "gameplay/race/RaceGameSubsystem.h"

namespace game {

class HoldingPenSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HoldingPenSyste", parent GameSubsystem
    static const GameSubsystemPools pools; // "HOLDING_PEN"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class RaceManagerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceManagerSyst", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kWorldNameBytes = 64;
    // The world the race world step starts: the front end's until a race names its track.
    const char* getWorldName() const { return worldName; }
    void setWorldName(const char* name); // cut to 63 characters

private:
    char worldName[kWorldNameBytes] = "frontend_world";
};

class RaceStartGridSequence : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceStartGridSe", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class RaceStartRollingSequence : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceStartRollin", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class RaceSystemSlipstream : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemSlips", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class RaceSystemRacingline : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemRacin", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "BOOST", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class RaceSystemDamage : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemDamag", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "DAMAGE", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class RaceSystemTeam : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemTeam", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class RaceSystemPickup : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemPicku", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "PICKUPS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class RaceSystemPowerup : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemPower", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "POWERUP", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class RaceSystemRaceModifier : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemRaceM", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class RaceSystemVFXSpawner : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemVFXSp", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "MODE_SPECIFIC", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class RaceSystemFuel : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemFuel", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class RaceSystemTotalRacing : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemTotal", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class RaceFlowSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceFlowSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
    // Seconds since the race was entered; 0 before (no race is entered in this form).
    float getRaceTime() const { return 0.0f; }
    // The race-flow state (2 while the race runs); set by the race flow's steps.
    uint32_t getFlowState() const { return flowState; }
    void setFlowState(uint32_t state) { flowState = state; }
    static constexpr uint32_t kStateRunning = 2;

private:
    uint32_t flowState = 0;
};

class RaceSystemOwnTheCorners : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemOwnTh", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "MODE_SPECIFIC", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class RaceSystemPointsGate : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemPoint", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "MODE_SPECIFIC", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class RaceSystemCatchTheTrophy : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemCatch", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "MODE_SPECIFIC", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class RaceSystemGhost : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemGhost", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "GHOST"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class RaceSystemPolePosition : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemPoleP", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class RaceSystemElimination : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemElimi", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class RaceSystemTimetrial : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemTimet", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

} // namespace game
