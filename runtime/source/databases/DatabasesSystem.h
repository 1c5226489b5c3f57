// The game system that owns the content store ("DatabasesSystem"): on every game-values change
// it builds a fresh store and career championship list from the "DATABASES" pool and makes them
// current. Earlier ones stay alive, so entries other systems took from them stay valid; every
// one built is released at shutdown. Update thread only.
#pragma once
#include "databases/DatabaseStore.h"
#include "gameplay/base/GameSubsystem.h"

namespace game {

class CareerChampionshipList;

class DatabasesSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DatabasesSystem", parent GameSubsystem
    static const GameSubsystemPools pools;        // "DATABASES" of "UPDATE"
    const qevo::QeObjectTypeInfo* getType() const override;

    DatabasesSystem();
    ~DatabasesSystem() override; // releases what shutdown did not
    static DatabasesSystem* getInstance() { return instance; } // the newest one; null without

    // Where track entries find localised texts; set by the creator before values change.
    void setLocalisedTextLookup(const LocalisedTextLookup& lookup) { texts = lookup; }

    qevo::QEerrno initialise() override; // 14 (recorded) without the pool
    // Builds the store, then the list; without a pool nothing is built (traced).
    void onGameValuesChanged() override;
    qevo::QEerrno shutdown() override; // releases every store and list built; 0

    // The newest store and list; null before the first build.
    DatabaseStore* getStore() const { return store; }
    CareerChampionshipList* getCareerChampionshipList() const { return careerChampionships; }

private:
    void releaseAll();

    static DatabasesSystem* instance;
    qevo::QeIAllocPool* pool = nullptr;
    CareerChampionshipList* careerChampionships = nullptr; // owned; chains to the older ones
    DatabaseStore* store = nullptr;                        // owned; chains to the older ones
    LocalisedTextLookup texts = {nullptr, nullptr};
};

} // namespace game
