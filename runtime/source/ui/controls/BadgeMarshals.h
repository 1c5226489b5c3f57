// The badge-like elements of the career, championship and playlist screens, and the browser of a
// player's slogans and banners. "ui::BadgeMarshal" names the location, championship and playlist
// badges, ribbons, trophies and names from the current event structure, the chosen championship
// ("champ_lookup") and the playlist row of its bound list selection; it keeps nothing.
// "PlayerUnlockablesMarshal" steps its bound list selection within "min" and "max" and names the
// slogan or banner picture of the selected item. Update thread.
#pragma once
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace qevo {
class QeSelection;
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class DatabaseStore;
}
namespace network {
struct Playlist;
}

namespace ui {

struct ManagerData;

// The current event structure's badge texts.
enum StructureBadgeText : uint32_t {
    kStructureLocationBadge = 0, // "LocationBadges.<location>" of the current event's track
    kStructureBadgeA,            // "Championship_Badges.%i_a"
    kStructureBadgeB,            // "Championship_Badges.%i_b"
    kStructureTrophy,
    kStructureTitle,     // the first name line
    kStructureSubtitle,  // the second name line
    kStructureEventTrack, // the current event's track's name key
};

// What the badges reach of the game; a missing hook or source answers "nothing".
struct BadgeServices {
    const ManagerData* data = nullptr;          // "champ_lookup"
    const game::DatabaseStore* store = nullptr; // tracks and championship templates
    void* context = nullptr;
    // One of the structure's texts into `out`; false without an event structure.
    bool (*structureText)(void* context, StructureBadgeText which, char* out, uint32_t capacity) = nullptr;
    // The trophy picture of championship `index` for the lead player's career.
    void (*trophyName)(void* context, int32_t index, char* out, uint32_t capacity) = nullptr;
    // The offered playlist ids: their number and the id at `index` (any-playlist id first).
    uint32_t (*playlistCount)(void* context) = nullptr;
    uint32_t (*playlistId)(void* context, uint32_t index) = nullptr;
    const network::Playlist* (*playlist)(void* context, uint32_t id) = nullptr; // null: none
    const char* (*localise)(void* context, const char* key) = nullptr;            // null: no text
};
// The game module's: 22 without the game module.
qevo::QEerrno findBadgeServices(BadgeServices* out);

class BadgeMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "ui::BadgeMarshal";
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override; // always 0
    void setServices(const BadgeServices& given) { services = given; }
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    // The flag fields; every other field keeps its value.
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    uint32_t playlistRowId(qevo::QeUIDataBinding& binding, bool selectedIndex, uint32_t* row) const;

    BadgeServices services;
};

class PlayerUnlockablesMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "PlayerUnlockablesMarshal";
    // "min", "max" (absent keeps the previous) and "format"; 22 without the game module.
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setStore(const game::DatabaseStore* given) { store = given; }
    void setRange(int32_t low, int32_t high)
    {
        minimum = low;
        maximum = high;
    }
    bool increment(qevo::QeUIDataBinding& binding) override; // true when the selection moved
    bool decrement(qevo::QeUIDataBinding& binding) override;
    bool setIndex(qevo::QeUIDataBinding& binding, uint32_t index) override; // clamped to the range
    // "slogan", "banner", "banner_light" of the selected item.
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    bool moveTo(qevo::QeSelection& selection, int64_t index) const;

    const game::DatabaseStore* store = nullptr;
    int32_t minimum = INT32_MIN;
    int32_t maximum = INT32_MAX;
    char format[32] = "%d";
};

} // namespace ui
