// Career championships over the store's event templates.
#include "databases/CareerChampionship.h"

#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabaseValueReads.h"
#include "databases/EventDatabaseEntry.h"
#include "databases/RaceEventSettings.h"
#include "game_values/GameValueCollection.h"

namespace game {

// Turns career records into playable championships. CareerChampionshipList reads the championship
// names in record order and builds one CareerChampionship per name; each copies its template's
// texts and wraps the event templates it finds in the store in adapters. The store must therefore
// hold its events before a list is built. Destroying a championship frees only its array, so
// releaseEvents has to run first, as the list does wherever it deletes one.
CareerChampionship::CareerChampionship(qevo::QeIAllocPool& pool, const char* templateName, const DatabaseStore& store)
    : allocator(&pool), events(pool)
{
    GameValueCollection templates("championships", "ChampionshipTemplate");
    bool found = false;
    const GameValueCollection record = templates.findRecord(templateName != nullptr ? templateName : "", &found);
    // An unknown or null name leaves a valid championship with empty texts and no events.
    if (!found)
        return;
    qevo::qeStringCopy(displayName, databaseText(record, "Name"), sizeof(displayName));
    qevo::qeStringCopy(textA, databaseText(record, "text_a"), sizeof(textA));
    qevo::qeStringCopy(textB, databaseText(record, "text_b"), sizeof(textB));
    GameValueCollection references = record.getSubCollection("EventReference");
    const int count = databaseRecordCount(references, kMaxDatabaseReferences);
    for (int i = 0; i < count; ++i) {
        const char* name = databaseText(references.getRecord(i), "Event");
        const EventDatabaseEntry* event =
            static_cast<const EventDatabaseEntry*>(store.find(&EventDatabaseEntry::typeInfo, name));
        // A skipped event leaves no gap: with references A, B, C and B not in the store, A is
        // event 0 and C is event 1.
        if (event == nullptr)
            continue;
        RaceEventSettings* settings = qevo::qeNewFromPool<DatabaseEventSettings>(&pool, pool, *event);
        // An adapter the array refuses has no other owner, so it is deleted here.
        if (settings != nullptr && events.pushBack(settings) != qevo::QE_OK)
            qevo::qeDeleteFromPool(&pool, settings);
    }
}

CareerChampionship::~CareerChampionship() = default;

const RaceEventSettings* CareerChampionship::getEvent(uint32_t index) const
{
    return index < events.size() ? events.begin()[index] : nullptr;
}

void CareerChampionship::releaseEvents()
{
    // The array holds bare pointers, so clearing it alone would lose the adapters.
    for (uint32_t i = 0; i < events.size(); ++i)
        qevo::qeDeleteFromPool(allocator, events.begin()[i]);
    events.clear();
}

CareerChampionshipList::CareerChampionshipList(qevo::QeIAllocPool& pool, const DatabaseStore& store)
    : allocator(&pool), championships(pool)
{
    GameValueCollection career("career.Championships", "Championship");
    const int count = databaseRecordCount(career, kMaxDatabaseRecords);
    for (int i = 0; i < count; ++i) {
        const char* name = databaseText(career.getRecord(i), "ChampionshipReference");
        CareerChampionship* championship = qevo::qeNewFromPool<CareerChampionship>(&pool, pool, name, store);
        // A null championship is pushed too, which keeps later entries at the index of their
        // career record. Callers of getAt must expect null inside the range as well as past it.
        if (championships.pushBack(championship) != qevo::QE_OK && championship != nullptr) {
            championship->releaseEvents();
            qevo::qeDeleteFromPool(&pool, championship);
        }
    }
}

CareerChampionshipList::~CareerChampionshipList()
{
    release();
}

CareerChampionship* CareerChampionshipList::getAt(uint32_t index) const
{
    return index < championships.size() ? championships.begin()[index] : nullptr;
}

void CareerChampionshipList::release()
{
    for (uint32_t i = 0; i < championships.size(); ++i) {
        CareerChampionship* championship = championships.begin()[i];
        if (championship == nullptr)
            continue;
        // The adapters go first, because deleting the championship drops the array that is the
        // only way to reach them.
        championship->releaseEvents();
        qevo::qeDeleteFromPool(allocator, championship);
    }
    // Emptying the array lets the destructor call release again after an explicit release without
    // deleting anything twice.
    championships.setCapacity(0, qevo::QE_NO_MAXIMUM);
}

} // namespace game
