// Small controls that let layouts follow and drive the race: "UITimerControl" counts down with
// whole-second ticks, "SingleFireControl" turns repeated triggers into one "fire" per reset,
// "Racing" reports the race state and the restart and force-pause messages, and
// "RaceFlowMessage" sends or hears the race's begin message. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}

namespace ui {

class TimerControl final : public qevo::QeUINodeBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TimerControl", short "UITimerControl", parent UIBase
    static constexpr uint32_t kTag = qevo::qeFourCC("TIME");
    static constexpr int32_t kDefaultTickEndingCutoff = 5;
    static constexpr float kDefaultDuration = 10.0f; // s
    explicit TimerControl(qevo::QeUIOwner* owner) : QeUINodeBase(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "reset" runs the signal's float "duration" (10 s without one); "stop" ends silently.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // Each whole second passed: "tick" while the new whole second is above the cutoff, else
    // "end_tick"; at 0 "time_out_expired".
    void update(float frameTime) override;
    // The whole seconds left.
    bool getDisplayText(qevo::QeUIString& out) const override;
    void setTickEndingCutoff(int32_t cutoff) { tickEndingCutoff = cutoff; }
    float getRemaining() const { return remaining; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    int32_t tickEndingCutoff = kDefaultTickEndingCutoff;
    float remaining = 0.0f; // s
};

class SingleFireControl final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SingleFireControl"
    static constexpr uint32_t kTag = qevo::qeFourCC("SFCN");
    explicit SingleFireControl(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "reset" arms; "trigger" while armed emits "fire" and disarms.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    bool armed = false;
};

// "start" puts the front end's blurred backdrop up, "stop" takes it down; in the front end the
// environment fades it. Needs no game module: the environment system is found at each signal.
class Blur final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Blur"
    static constexpr uint32_t kTag = qevo::qeFourCC("BLUR");
    typedef void (*BlurSwitch)(bool on);
    explicit Blur(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void setSwitch(BlurSwitch given) { switchBlur = given; } // null: the environment system's
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    BlurSwitch switchBlur = nullptr;
};

// The race flow's state as the layouts query it: 0 inactive, 1 starting, 2 running, 3 finished.
struct RacingServices {
    int32_t (*raceState)(void* context) = nullptr; // null: no race (inactive)
    void* raceStateContext = nullptr;
};
// The game module's race flow; 22 without the game module.
qevo::QEerrno findRacingServices(RacingServices* out);

class Racing final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Racing"
    static constexpr uint32_t kTag = qevo::qeFourCC("RACE");
    static constexpr int32_t kRaceFinished = 3;
    explicit Racing(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~Racing() override; // the subscriptions cancelled
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module; subscribes RACE_FLOW_RESTART and RACE_FORCE_PAUSE.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "query": "query_inactive", "query_starting", "query_running", "query_finished" or
    // "query_unknown".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // While enabled, "finished" in every frame once the race has finished.
    void update(float frameTime) override;
    void configure(const RacingServices& given);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    int32_t raceState() const;
    void onRestart(const game::GameMessageHeader*);
    void onForcePause(const game::GameMessageHeader*);
    void cancelSubscriptions();

    RacingServices services;
    game::MessageSubscription restarts;
    game::MessageSubscription forcePauses;
    bool subscribed = false;
};

class RaceFlowMessageControl final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceFlowMessageControl", short "RaceFlowMessage"
    static constexpr uint32_t kTag = qevo::qeFourCC("RFMC");
    static constexpr uint32_t kNameBytes = 16;
    explicit RaceFlowMessageControl(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~RaceFlowMessageControl() override; // stops listening
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "messageToSend" and "messageToHear": a value of 0 names "begin_race", anything else nothing.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "send" sends the begin message when that is the message to send, then "sent" in every case;
    // "listen" and "unlisten" follow the message to hear, whose arrival emits "received".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void setMessages(const char* toSend, const char* toHear);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void onHeard(const game::GameMessageHeader*);
    void stopListening();

    char messageToSend[kNameBytes] = {};
    char messageToHear[kNameBytes] = {};
    game::MessageSubscription heard;
    bool listening = false;
};

} // namespace ui
