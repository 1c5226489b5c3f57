// The kart-info entries and the single instance.
#include "databases/KartInfoDatabase.h"

#include "base/core/text/QeString.h"

namespace game {

// Keeps kart entries in a fixed array, where the order of the addEntry calls sets each index, and
// publishes the most recently constructed database through one static pointer.
static KartInfoDatabase* theInstance = nullptr;

KartInfoDatabase::KartInfoDatabase()
{
    theInstance = this;
}

KartInfoDatabase::~KartInfoDatabase()
{
    if (theInstance == this)
        theInstance = nullptr;
}

KartInfoDatabase* KartInfoDatabase::instance()
{
    return theInstance;
}

qevo::QEerrno KartInfoDatabase::addEntry(const char* handlingName, const char* teamModifierKey)
{
    if (count == kMaxEntries)
        return qevo::QE_ENOSPC;
    KartInfoDatabaseEntry& entry = entries[count];
    qevo::qeFixedStringCopy(entry.handlingName, KartInfoDatabaseEntry::kNameBytes, handlingName);
    qevo::qeFixedStringCopy(entry.teamModifierKey, KartInfoDatabaseEntry::kNameBytes, teamModifierKey);
    // The count rises after both names are written; the first entry lands at index 0 and the count
    // becomes 1.
    ++count;
    return qevo::QE_OK;
}

const KartInfoDatabaseEntry* KartInfoDatabase::findEntry(int index) const
{
    // With three entries, index 2 gives the last one, while -1 and 3 give null.
    return index >= 0 && static_cast<uint32_t>(index) < count ? &entries[index] : nullptr;
}

} // namespace game
