// The small condition objects that decide when a player is done (player end conditions, asked
// for each racing player) and when the race is over (race end conditions, asked once a frame).
// The race manager owns one of each and lists the ones its race mode uses. Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>

namespace qevo {
class QeObjectTypeInfo;
}

namespace game {

class Player;
class RaceManagerSystem;
class RaceSystemTeam;
struct RaceSettings;

class IPlayerEndCondition {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "IPlayerEndCondition", a root
    virtual ~IPlayerEndCondition() = default;
    // 0 while the player races; otherwise the reason it is done (2 deactivated, 3 reached).
    virtual int32_t test(const Player& player, const RaceSettings& settings) = 0;
    virtual void reset() {}
    virtual void clear() {}
    virtual const qevo::QeObjectTypeInfo* getType() const = 0;
};

class PlayerEndConditionDeactivated final : public IPlayerEndCondition {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "deactivated"
    int32_t test(const Player& player, const RaceSettings& settings) override;
    const qevo::QeObjectTypeInfo* getType() const override { return &typeInfo; }
};

class PlayerEndConditionLapsComplete final : public IPlayerEndCondition {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "lapscomplete"
    int32_t test(const Player& player, const RaceSettings& settings) override;
    const qevo::QeObjectTypeInfo* getType() const override { return &typeInfo; }
};

class PlayerEndConditionScoreLimit final : public IPlayerEndCondition {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "scorelimit"
    int32_t test(const Player& player, const RaceSettings& settings) override;
    const qevo::QeObjectTypeInfo* getType() const override { return &typeInfo; }
    RaceSystemTeam* teams = nullptr; // team scores in a team race; not owned, may be null
};

class IRaceEndCondition {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "IRaceEndCondition", a root
    virtual ~IRaceEndCondition() = default;
    virtual void activate() {}
    virtual void deactivate() {}
    virtual bool test(RaceManagerSystem& manager) = 0;
    virtual void reset() {}
    virtual void clear() {}
    virtual const qevo::QeObjectTypeInfo* getType() const = 0;
};

class RaceEndConditionForceFinish final : public IRaceEndCondition {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "forcefinish"
    // "race_debug.forceFinish" when present; cleared by the test, so it fires once per setting.
    bool test(RaceManagerSystem& manager) override;
    const qevo::QeObjectTypeInfo* getType() const override { return &typeInfo; }
};

class RaceEndConditionAllPlayersFinished final : public IRaceEndCondition {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "playersfinished"
    bool test(RaceManagerSystem& manager) override;
    const qevo::QeObjectTypeInfo* getType() const override { return &typeInfo; }
};

class RaceEndConditionOnePlayerFinished final : public IRaceEndCondition {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "playersfinished"
    bool test(RaceManagerSystem& manager) override;
    const qevo::QeObjectTypeInfo* getType() const override { return &typeInfo; }
};

class RaceEndConditionOutOfTime final : public IRaceEndCondition {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "outoftime"
    explicit RaceEndConditionOutOfTime(RaceManagerSystem& owner);
    ~RaceEndConditionOutOfTime() override;
    void activate() override;   // listens to RACE_EVENT_PLAYER_FINISHED
    void deactivate() override;
    // False until the first finish; then true (and RACE_EVENT_PLAYER_DQ sent) at the deadline,
    // or at once on the host when no active human is left.
    bool test(RaceManagerSystem& manager) override;
    void reset() override;
    void clear() override;
    const qevo::QeObjectTypeInfo* getType() const override { return &typeInfo; }

    float timeLimit = 0.0f; // s after the first finish; set by the race-mode set-up
    bool triggered = false;
    float deadline = 0.0f;  // race time

private:
    void onPlayerFinished(const GameMessageHeader* record);
    RaceManagerSystem& owner;
    MessageSubscription finishedListener;
};

class RaceEndConditionLastManStanding final : public IRaceEndCondition {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "lastmanstanding"
    bool test(RaceManagerSystem& manager) override;
    const qevo::QeObjectTypeInfo* getType() const override { return &typeInfo; }
};

} // namespace game
