// The championship select screen: "ui::CustomChampionshipGrid" picks a track for a custom event
// or one of the career's preset championships (its "custom" property says which), and
// "CustomTypeToggle" switches the screen between the two. Accepting a track makes it the single
// event of the lead player's custom championship with the default rules; accepting an unlocked
// preset makes it every career's current championship. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "base/core/values/QeValueType.h"
#include "ui/controls/GameControl.h"

#include <cstdint>

namespace qevo {
class QeSelection;
class QeUIModule;
} // namespace qevo
namespace game {
class CustomChampionship;
class PlayerSystem;
} // namespace game

namespace ui {

struct ManagerData;

// What the grid reaches of the game; each null while absent.
struct ChampionshipGridServices {
    ManagerData* data = nullptr;             // "champ_lookup", "event_lookup", "custom_championship_type"
    game::PlayerSystem* players = nullptr;   // the lead's custom championship, every player's career
    qevo::QeSelection* trackSelection = nullptr; // the event structure's track list
    const int32_t* kartClass = nullptr;      // the game's current kart class
    // The track at `index` of the track list: its name and default lap count; false for none.
    bool (*trackAt)(void* context, uint32_t index, const char** name, int32_t* laps) = nullptr;
    // The lead player's own championship; null without one.
    game::CustomChampionship* (*leadChampionship)(void* context) = nullptr;
    void* context = nullptr;
};
// The game module's: 22 without the game module.
qevo::QEerrno findChampionshipGridServices(ChampionshipGridServices* out);

// What a press on a preset championship did.
enum class PresetPress : uint32_t {
    unavailable, // no lead player: nothing changed
    noCareer,    // the lead has no career: nothing changed
    locked,      // the lead's record of the championship is locked or absent: nothing changed
    accepted,    // every player's career is on the championship, "event_lookup" 0, the type preset
};
// The press on "champ_lookup" of `data`: the lead's record decides; accepted, it becomes the
// current championship of every occupied slot's career below the player count.
PresetPress pressPresetChampionship(ManagerData& data, game::PlayerSystem& players);

class CustomChampionshipGrid final
    : public GameControl<CustomChampionshipGrid, qevo::QeUIGrid, qevo::qeFourCC("CCGD")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CustomChampionshipGrid", short "ui::CustomChampionshipGrid"
    // The default rules of an event made from a track.
    static constexpr int32_t kDefaultRaceMode = 0;
    static constexpr int32_t kDefaultGridOrder = 3; // none
    static constexpr int32_t kDefaultDamage = 0;
    static constexpr const char* kDefaultPowerups = "Standard";
    using GameControl::GameControl;
    // The grid's properties, then "custom"; 22 without the game module.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // The grid's signals, then "reset" and "refresh".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // A custom grid makes the track's event; a preset grid accepts an unlocked championship and
    // refuses a locked one ("invalid_move", false).
    bool onItemPressed() override;
    void configure(const ChampionshipGridServices& given) { services = given; }
    void setCustom(bool on) { custom = on; }

private:
    void refresh();
    void makeCustomEvent();
    bool acceptPreset();

    ChampionshipGridServices services;
    bool custom = false;
};

// "custom" when the bound type steps to 0, "preset" at 1.
class CustomTypeToggle final : public GameControl<CustomTypeToggle, qevo::QeUIToggle, qevo::qeFourCC("CUTG")> {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CustomTypeToggle", parent UIToggle
    using GameControl::GameControl;
    void onStepped(qevo::QeUIDataBinding& binding) override;
};

} // namespace ui
