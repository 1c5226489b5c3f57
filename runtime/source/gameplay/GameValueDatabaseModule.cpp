// The game-value system: set-up and tear-down of the store around the game module's calls.
#include "gameplay/GameValueDatabaseModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeString.h"
#include "game_values/GameValueOverrides.h"
#include "gameplay/GameModule.h"
#include "base/core/QeConfig.h"
#include "tasks/modules/QeApplicationServices.h"

namespace game {

// Brings the game-value store up in stages and shuts it down again. The pool and the property
// registry reach the store in initialise, the asset system and workers in registerComponentTypes.
// onGameValuesChanged then marks the store ready and lays the configured overrides over it. The
// engine services have to be set before the first of these calls, since each stage reads them as
// they stand.
const qevo::QeObjectTypeInfo GameValueDatabaseModule::typeInfo("GameValueModule", "GameValueDatabaseModule",
                                                               &GameSubsystem::typeInfo);
static const GameSubsystemPool s_gameValuePools[] = {{"UPDATE", "GAME_VALUE_DB"}};
const GameSubsystemPools GameValueDatabaseModule::pools = {s_gameValuePools, 1};

const qevo::QeObjectTypeInfo* GameValueDatabaseModule::getType() const
{
    return &typeInfo;
}

qevo::QEerrno GameValueDatabaseModule::initialise()
{
    // Both names have to match the entry in s_gameValuePools above.
    qevo::QeIAllocPool* pool = findPool("UPDATE", "GAME_VALUE_DB");
    if (pool == nullptr)
        return qevo::qeSetErrno(qevo::QE_EFAULT);
    return database.initialise(pool, registry);
}

qevo::QEerrno GameValueDatabaseModule::registerComponentTypes()
{
    // Having no asset system counts as success: there is nothing to register the type with.
    if (assets == nullptr)
        return qevo::QE_OK;
    return database.registerAssetType(assets, workers);
}

void GameValueDatabaseModule::onGameValuesChanged()
{
    database.setReady();
    active = 1;
    // The run's overrides ("-tune") go over every load, since a reread brings the tuned values back.
    qevo::QeApplicationServices* application = owner != nullptr ? owner->getApplication() : nullptr;
    // The owner, application and configuration may each be null; the values then stay as loaded.
    const qevo::QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    qevo::QeFixedString<kOverrideBytes> overrides;
    // A failed read or an empty text applies nothing.
    if (config != nullptr && config->getText("Game.tune", overrides, "") == qevo::QE_OK && overrides.length() > 0)
        applyGameValueOverrides(database, overrides.c_str());
}

qevo::QEerrno GameValueDatabaseModule::shutdown()
{
    return database.shutdown();
}

} // namespace game
