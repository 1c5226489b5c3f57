// The development shortcut from the title into a race ("SkipFE"): with "UI.skipFE" set it answers
// "yes" to "activate", and once the intro has started it brings up the race's file groups one
// at a time, then makes the local players, picks the dev_single mode, defines its race from the
// "UI.skipFE..." settings (track, mode, laps, score, class) and writes them to the race manager
// too before it emits "skip_fe_finished". Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {
class QeConfig;
class QeUIModule;
} // namespace qevo
namespace game {
class FileManager;
class GameEventStructureFacade;
class PlayerSystem;
class RaceManagerSystem;
} // namespace game

namespace ui {

class MenuDevices;

// The "UI.skipFE..." settings, with their defaults.
struct SkipFESettings {
    static constexpr uint32_t kWorldBytes = 64;
    bool skip = false;
    int32_t players = 1;
    char world[kWorldBytes] = "track_germany";
    uint32_t raceMode = 0;      // index of the race-mode names
    int32_t scoreToWin = 10000;
    int32_t laps = 2;
    int32_t teamMode = 0;       // 0 to 4
    int32_t kartClass = 2;      // 0, 1, 2 for 50, 100, 150 cc
};
// Every key's value or default; the others are left at their defaults without "UI.skipFE".
void readSkipFESettings(const qevo::QeConfig& config, SkipFESettings* out);
// "UI.skipFENumTeams": 2 gives 1, 3 gives 2, 4 gives 3, 6 gives 4, anything else 0.
int32_t skipFETeamMode(int32_t teams);
// "UI.skipFECC": 50 gives 0, 100 gives 1, any other value 2.
int32_t skipFEKartClass(int32_t cc);

// What the shortcut works on; any may be null, which skips the steps that need it.
struct SkipFEServices {
    game::FileManager* files = nullptr;
    game::PlayerSystem* players = nullptr;
    game::RaceManagerSystem* race = nullptr;
    game::GameEventStructureFacade* events = nullptr;
    const MenuDevices* devices = nullptr; // null: no device, so players take none
};

class SkipFE final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SkipFE", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("SKIP");
    // The groups brought up in this order before the race settings are applied.
    static constexpr int32_t kRaceGroups[] = {0, 1, 3, 4, 5};
    explicit SkipFE(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The game module's services and the application's settings; 22 without the game module.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    void configure(const SkipFEServices& services, const SkipFESettings& settings);
    bool isPolling() const { return polling; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    // True once every race group is loaded; else the first unloaded one is started.
    bool bringUpRaceGroups();
    void applySettings();
    void addLocalPlayers();
    void selectWorldEvent(); // the dev_single race of the settings
    void writeRaceSettings();

    SkipFEServices services;
    SkipFESettings settings;
    bool polling = false;
};

} // namespace ui
