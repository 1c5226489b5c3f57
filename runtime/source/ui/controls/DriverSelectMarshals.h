// The driver-select screen's item line: "MarshalItemInfo", an option toggle over the content's
// buyable items whose text names the item, its cost and level, and whether the customisation
// manager's player has bought it. Update thread.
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
