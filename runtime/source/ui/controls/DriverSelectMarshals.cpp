// The item line of the driver-select screen. Bought flags are kept by position over every
// buyable record together, the same positions the bound index counts.
#include "ui/controls/DriverSelectMarshals.h"

#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "databases/BuyableDatabaseEntry.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "ui/CustomisationManager.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>

namespace ui {

namespace {

constexpr uint32_t kItemTextBytes = 256;

uint32_t unsignedValue(const game::GameValue* value)
{
    return value != nullptr ? uint32_t(value->asInt()) : 0;
}

bool boughtByCustomisationPlayer(const CustomisationManager* customisation, uint32_t item)
{
    const game::Player* player = customisation != nullptr ? customisation->getPlayer() : nullptr;
    const game::LoadoutComponent* loadout = player != nullptr ? player->getLoadout() : nullptr;
    bool bought = false;
    return loadout != nullptr && loadout->isBought(item, &bought) == qevo::QE_OK && bought;
}

} // namespace

qevo::QEerrno findItemInfoServices(ItemInfoServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    const game::DatabasesSystem* databases = game->getDatabases();
    ItemInfoServices services;
    services.store = databases != nullptr ? databases->getStore() : nullptr;
    *out = services;
    return qevo::QE_OK;
}

bool itemInfoText(const ItemInfoServices& services, int32_t item, char* out, uint32_t capacity)
{
    const game::DatabaseStore* store = services.store;
    if (store == nullptr || item < 0 || uint32_t(item) >= store->count(&game::BuyableDatabaseEntry::typeInfo))
        return false;
    const auto* record =
        static_cast<const game::BuyableDatabaseEntry*>(store->getAt(&game::BuyableDatabaseEntry::typeInfo, uint32_t(item)));
    if (record == nullptr)
        return false;
    std::snprintf(out, capacity, "~item~ %s  ~cost~ %u  ~level~ %u%s", record->getName(), unsignedValue(record->cost),
                  unsignedValue(record->level),
                  boughtByCustomisationPlayer(services.customisation, uint32_t(item)) ? " *BOUGHT* " : "");
    return true;
}

qevo::QEerrno MarshalItemInfo::configure(const qevo::QeUIPropertySet& settings)
{
    wrapping = true;
    OptionToggleSource::configure(settings);
    ItemInfoServices found;
    if (findItemInfoServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    services = found;
    return qevo::QE_OK;
}

uint32_t MarshalItemInfo::getItemCount(qevo::QeUIDataBinding&)
{
    return services.store != nullptr ? services.store->count(&game::BuyableDatabaseEntry::typeInfo) : 0;
}

void MarshalItemInfo::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t)
{
    const auto* item = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    char text[kItemTextBytes];
    if (item != nullptr && itemInfoText(services, *item, text, sizeof(text)))
        out.assign(text);
}

qevo::QEerrno MarshalItemInfo::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<MarshalItemInfo>(module, kName, made);
}

} // namespace ui
