// The career's championships: each built from a championship template by name, with one event
// settings adapter per event template it names that the store holds; and the list of them, read
// from the collection "career.Championships" (record type "Championship"). Both are rebuilt with
// the store and live as long as it does.
#pragma once
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class DatabaseStore;
class RaceEventSettings;

class CareerChampionship {
public:
    // Reads the template of that metadata name from the game values and finds its events in
    // `store`; an event the store lacks is left out. Texts are cut to 31 characters.
    CareerChampionship(qevo::QeIAllocPool& allocator, const char* templateName, const DatabaseStore& store);
    virtual ~CareerChampionship(); // frees the events array; releaseEvents frees the adapters
    CareerChampionship(const CareerChampionship&) = delete;
    CareerChampionship& operator=(const CareerChampionship&) = delete;

    virtual const char* getName() const { return displayName; }
    virtual const char* getTextA() const { return textA; }
    virtual const char* getTextB() const { return textB; }
    virtual const RaceEventSettings* getEvent(uint32_t index) const; // null past the end
    virtual uint32_t getEventCount() const { return events.size(); }

    // Destroys every adapter (and its event-mode record) and empties the list.
    void releaseEvents();

private:
    qevo::QeIAllocPool* allocator;
    char displayName[32] = "";
    char textA[32] = "";
    char textB[32] = "";
    qevo::QeArray<RaceEventSettings*> events; // owned adapters, from allocator
};

class CareerChampionshipList {
public:
    // One championship per record, in order; a null entry where one could not be allocated; a
    // record the array cannot take is skipped (and its championship released).
    CareerChampionshipList(qevo::QeIAllocPool& allocator, const DatabaseStore& store);
    ~CareerChampionshipList(); // release()
    CareerChampionshipList(const CareerChampionshipList&) = delete;
    CareerChampionshipList& operator=(const CareerChampionshipList&) = delete;

    uint32_t size() const { return championships.size(); }
    CareerChampionship* getAt(uint32_t index) const; // null past the end
    // Releases every championship's events, destroys the championships, frees the array.
    void release();

    // The list built before this one; the databases system releases the chain at shutdown.
    CareerChampionshipList* older = nullptr;

private:
    qevo::QeIAllocPool* allocator;
    qevo::QeArray<CareerChampionship*> championships;
};

} // namespace game
