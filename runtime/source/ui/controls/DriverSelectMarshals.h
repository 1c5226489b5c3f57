// The driver-select screen's data sources. "UIMarshalDriverSelectGrid" keeps each local player's
// cursor over "driver_entries" and names, per cell, the players pointing at it, their drivers and
// their karts' team modifiers. "UIMarshalDriverSelectToggles" steps a local player's trio choice
// through that player's trio list, wrapping at both ends. "MarshalItemInfo" is an option toggle
// over the content's buyable items whose text names the item, its cost and level, and whether the
// customisation manager's player has bought it. Update thread.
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
}

namespace ui {

class CustomisationManager;
struct ManagerData;

// One local player as the grid sees it.
struct DriverGridPlayer {
    enum Device : uint8_t { kNoDevice, kPad, kKeyboard }; // a wheel counts as a pad
    Device device = kNoDevice;
};

// What the grid reads of the game; a missing hook answers "nothing".
struct DriverGridServices {
    void* context = nullptr;
    // False when no player has that local index (0-3).
    bool (*localPlayer)(void* context, int32_t localIndex, DriverGridPlayer* out) = nullptr;
    // The driver record's name key and record name, and its kart's "TeamModifier" key; null for
    // a record the content lacks.
    const char* (*driverNameKey)(void* context, int32_t driver) = nullptr;
    const char* (*driverRecordName)(void* context, int32_t driver) = nullptr;
    const char* (*teamModifierKey)(void* context, int32_t driver) = nullptr;
    const char* (*kartRecordName)(void* context, uint32_t kart) = nullptr;
    bool (*noPowerups)(void* context) = nullptr; // the current event's power-up table is "No Powerups"
    const char* (*localise)(void* context, const char* key) = nullptr; // null: no text
};
// The game module's: 22 without the game module.
qevo::QEerrno findDriverGridServices(DriverGridServices* out);

class UIMarshalDriverSelectGrid final : public QuadrantListSource {
public:
    static constexpr const char* kName = "UIMarshalDriverSelectGrid";
    static constexpr uint32_t kKartImages = 14;
    // 22 without the game module.
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setServices(const DriverGridServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override; // the driver entries
    // "player_id[k]", "driver[k]" and "modifier[k]" (k 0-3) of the row being read.
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    // "driver_head" of the row, "kart[0]" to "kart[13]" of the content.
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    int32_t driverAt(qevo::QeUIDataBinding& binding, int32_t row) const;
    int32_t selectionOf(int32_t localIndex);
    void playerIdText(uint32_t k, uint32_t row, char* out, uint32_t capacity);
    void modifierText(qevo::QeUIDataBinding& binding, uint32_t k, char* out, uint32_t capacity);

    DriverGridServices services;
};

// Bound to a trio choice; its items are the trios of the choice's quadrant.
class UIMarshalDriverSelectToggles final : public OptionToggleSource {
public:
    static constexpr const char* kName = "UIMarshalDriverSelectToggles";
    // 22 without the UI manager's record.
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setData(const ManagerData* given) { data = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    bool increment(qevo::QeUIDataBinding& binding) override;
    bool decrement(qevo::QeUIDataBinding& binding) override;
    // The "name" of the chosen trio's record in "trios".
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    bool step(qevo::QeUIDataBinding& binding, bool forward);
    const ManagerData* data = nullptr; // the UI manager's
};

struct ItemInfoServices {
    const game::DatabaseStore* store = nullptr;           // the buyable records; null none
    const CustomisationManager* customisation = nullptr;  // whose player's loadout marks bought items
};
// The game module's: 22 without the game module.
qevo::QEerrno findItemInfoServices(ItemInfoServices* out);

// "~item~ <name>  ~cost~ <cost>  ~level~ <level>", then " *BOUGHT* " for a bought item; false
// (out untouched) for an index outside the buyable items.
bool itemInfoText(const ItemInfoServices& services, int32_t item, char* out, uint32_t capacity);

class MarshalItemInfo final : public OptionToggleSource {
public:
    static constexpr const char* kName = "MarshalItemInfo";
    // Wrapping unless the layout says otherwise; 22 without the game module.
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setServices(const ItemInfoServices& given) { services = given; }
    uint32_t getItemCount(qevo::QeUIDataBinding& binding) override;
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    ItemInfoServices services;
};

} // namespace ui
