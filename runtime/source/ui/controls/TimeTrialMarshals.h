// The time-trial track list's marshals: "ui::TimeTrialFastestLapMarshal" gives local player 0's
// best lap per kart class on the selected track, "ui::TimeTrialTimeMarshal" the track's medal
// targets. Both are bound to the track list's selection. Update thread.
#pragma once
#include "ui/controls/DataSourceFamilies.h"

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

struct TimeTrialListServices {
    game::PlayerSystem* players = nullptr;      // null: the internal-error text
    const game::DatabaseStore* store = nullptr; // the track collection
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

} // namespace ui
