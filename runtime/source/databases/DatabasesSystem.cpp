// The databases system: building and releasing the stores.
#include "databases/DatabasesSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "databases/CareerChampionship.h"

namespace game {

// Builds a fresh store and championship list on each game-values change and puts them at the head
// of two linked chains. The pool must be set by initialise first, since both builds draw from it
// and releaseAll returns the objects to it. Older links stay in the chains until shutdown or the
// destructor releases them.
const qevo::QeObjectTypeInfo DatabasesSystem::typeInfo("DatabasesSystem", "DatabasesSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_databasesSystemPools[] = {{"UPDATE", "DATABASES"}};
const GameSubsystemPools DatabasesSystem::pools = {s_databasesSystemPools, 1};
DatabasesSystem* DatabasesSystem::instance = nullptr;

DatabasesSystem::DatabasesSystem()
{
    instance = this;
}

DatabasesSystem::~DatabasesSystem()
{
    releaseAll();
    // A later instance may have taken over the pointer, and it must then stay.
    if (instance == this)
        instance = nullptr;
}

const qevo::QeObjectTypeInfo* DatabasesSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno DatabasesSystem::initialise()
{
    return takePools(pools, &pool);
}

void DatabasesSystem::onGameValuesChanged()
{
    if (pool == nullptr) {
        qevo::qeTraceChannel("GAME", "DatabasesSystem: no \"DATABASES\" pool, the content store is not built\n");
        return;
    }
    DatabaseStore* newStore = qevo::qeNewFromPool<DatabaseStore>(pool, *pool, texts);
    if (newStore == nullptr)
        return;
    // The list is built from the new store, so the store has to exist first.
    CareerChampionshipList* newList = qevo::qeNewFromPool<CareerChampionshipList>(pool, *pool, *newStore);
    newStore->older = store;
    store = newStore;
    // Without a new list the previous one stays current; the store it was built from is still
    // alive further down the chain.
    if (newList != nullptr) {
        newList->older = careerChampionships;
        careerChampionships = newList;
    }
    active = 1;
}

void DatabasesSystem::releaseAll()
{
    // Lists first: their event adapters point into the stores' entries.
    while (careerChampionships != nullptr) {
        // The link is read before the delete ends the object's life.
        CareerChampionshipList* older = careerChampionships->older;
        qevo::qeDeleteFromPool(pool, careerChampionships);
        careerChampionships = older;
    }
    while (store != nullptr) {
        DatabaseStore* older = store->older;
        qevo::qeDeleteFromPool(pool, store);
        store = older;
    }
}

qevo::QEerrno DatabasesSystem::shutdown()
{
    releaseAll();
    return qevo::QE_OK;
}

} // namespace game
