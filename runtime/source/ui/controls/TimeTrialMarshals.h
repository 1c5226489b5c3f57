// The time-trial track list's marshals: "ui::TimeTrialFastestLapMarshal" gives local player 0's
// best lap per kart class on the selected track, "ui::TimeTrialTimeMarshal" the track's medal
// targets; both are bound to the chosen track's index, as the list writes it. "MarshalTimeTrial" is the list itself,
// one cursor a quadrant over the playable tracks, and "TimeTrialResultsMarshal" the in-race panel's
// session best against the event track's targets. Update thread.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "ui/controls/DataSourceFamilies.h"
#include "ui/controls/TimeTrialControls.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class DatabaseStore;
class PlayerSystem;
} // namespace game

namespace ui {

struct ManagerData;

struct TimeTrialListServices {
    game::PlayerSystem* players = nullptr;      // null: the internal-error text
    const game::DatabaseStore* store = nullptr; // the track collection
    const ManagerData* data = nullptr;          // the playable tracks
};
// The game module's: 22 without the game module.
qevo::QEerrno findTimeTrialListServices(TimeTrialListServices* out);

// "mm:ss.hh" of a time in milliseconds.
void timeTrialTimeText(uint64_t milliseconds, char* out, uint32_t capacity);
// "50cc", "100cc" or "150cc" (any other field: the first class) of track `track`: the best lap
// of local player 0, "--:--.--" without one or outside the 3 classes and 20 tracks.
void fastestLapText(const TimeTrialListServices& services, uint32_t field, int32_t track, char* out, uint32_t capacity);

class TimeTrialFastestLapMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "ui::TimeTrialFastestLapMarshal";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const TimeTrialListServices& given) { services = given; }
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    TimeTrialListServices services;
};

class TimeTrialTimeMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "ui::TimeTrialTimeMarshal";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const TimeTrialListServices& given) { services = given; }
    // "gold", "silver", "bronze" of the selected track.
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    TimeTrialListServices services;
};

// Bound to a 32-bit track index (as "time_trial_track_index"); choosing a row writes its track.
class MarshalTimeTrial final : public QuadrantListSource {
public:
    static constexpr const char* kName = "MarshalTimeTrial";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // 22 without the game module
    void setServices(const TimeTrialListServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    // "name", "description", "gold", "silver", "bronze" of the bound track.
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    // "flag" of the row being read; "image" of the selected row (the row being read outside the list).
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    // "flag" shows on a row of the list; every other field shows.
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    void onSelectionChanged(qevo::QeUIDataBinding& binding, int32_t index) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    TimeTrialListServices services;
};

// Follows the race's time-trial laps: the last lap is the session's fastest shown.
class TimeTrialResultsMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "TimeTrialResultsMarshal";
    static constexpr int64_t kNoLap = -1;
    ~TimeTrialResultsMarshal() override; // both subscriptions cancelled
    // 22 without the game module; subscribes TIMETRIALLAP and RACE_FLOW_INITIALISE.
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setServices(const TimeTrialServices& given);
    // "player_name"; with an event, "session_fastest", "gold_target", "silver_target", "bronze_target".
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    int64_t getSessionFastest() const { return sessionFastest; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    void onLap(const game::GameMessageHeader* record);
    void onRaceInitialise(const game::GameMessageHeader*) { sessionFastest = kNoLap; }
    void cancelSubscriptions();

    TimeTrialServices services;
    int64_t sessionFastest = kNoLap; // ms
    game::MessageSubscription laps;
    game::MessageSubscription raceStarts;
    bool subscribed = false;
};

} // namespace ui
