// The time-trial results panel's two controls. "UITimeTrialResultsControl" follows the race's
// time-trial laps and, on "activate", compares the best with the stored best of the session's
// entry and with the event track's medal targets. "TTPostBstLap" publishes the session's best
// lap (the leaderboard entry) behind the busy popup and reports how the write went. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}
namespace game {
class IxonetManager;
class PlayerSystem;
class RaceSessionState;
struct TimeTrialTargets;
} // namespace game

namespace ui {

class PopupManager;

// What the two controls reach of the game; each null while absent.
struct TimeTrialServices {
    game::RaceSessionState* session = nullptr;   // the net race coordinator's
    const game::IxonetManager* online = nullptr; // the online-service manager
    game::PlayerSystem* players = nullptr;       // whose lead profile keeps the best lap
    PopupManager* popups = nullptr;
    // The medal targets of the current championship's current event's track; false when a link
    // is missing.
    bool (*eventTargets)(void* context, game::TimeTrialTargets* out) = nullptr;
    void* eventTargetsContext = nullptr;
};
// The game module's: 22 without the game module.
qevo::QEerrno findTimeTrialServices(TimeTrialServices* out);

// The time-trial popups.
enum TimeTrialPopup : int32_t { kPopupPublishingBestLap = 67 };

class TimeTrialResultsControl final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TimeTrialResultsControl", short "UITimeTrialResultsControl"
    static constexpr uint32_t kTag = qevo::qeFourCC("TTRC");
    static constexpr uint64_t kNoLap = ~uint64_t(0);
    explicit TimeTrialResultsControl(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~TimeTrialResultsControl() override; // both subscriptions cancelled
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate": "new_fastest" for a lap below a stored best, then at most one medal highlight.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // Takes the services and subscribes TIMETRIALLAP and RACE_FLOW_INITIALISE on the bus.
    void configure(const TimeTrialServices& services);
    uint64_t getBestLapTime() const { return bestLapTime; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void onLap(const game::GameMessageHeader* record);
    void onRaceInitialise(const game::GameMessageHeader*) { bestLapTime = kNoLap; }
    void cancelSubscriptions();
    void judgeBestLap();

    TimeTrialServices services;
    uint64_t bestLapTime = kNoLap; // ms
    game::MessageSubscription laps;
    game::MessageSubscription raceStarts;
    bool subscribed = false;
};

class TimeTrialPostBestLap final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TimeTrialPostBestLap", short "TTPostBstLap"
    static constexpr uint32_t kTag = qevo::qeFourCC("TTPB");
    explicit TimeTrialPostBestLap(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~TimeTrialPostBestLap() override; // the busy popup goes with it
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module; the control starts disabled.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "query_online_checks", "activate", "retry" and "deactivate".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // While enabled: once the online-service manager is idle and the publish is over, the popup
    // closes, the control disables and "finished" or "leaderboard_write_failed" is emitted.
    void update(float frameTime) override;
    void configure(const TimeTrialServices& services);
    bool hasBusyPopup() const { return busyPopup != 0; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void queryOnlineChecks();
    void publish();
    void closeBusyPopup();

    TimeTrialServices services;
    uint32_t busyPopup = 0; // the popup entry's handle; 0 none
    bool checkRequested = false;
};

} // namespace ui
