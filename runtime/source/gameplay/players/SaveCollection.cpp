// Save records and collections: names cut to their fixed fields, slot sizes, record look-up.
#include "gameplay/players/SaveCollection.h"

#include <cstdio>
#include <cstring>

using namespace qevo;

namespace game {

namespace {

// Holds the names and sizes by which records are grouped into one file. Texts go through this
// bounded copy, which cuts what does not fit, always terminates, and turns null into an empty
// string. A collection keeps plain pointers to its records and adds up their stored sizes to get
// the file's size.
void copyCut(char* to, size_t capacity, const char* from)
{
    snprintf(to, capacity, "%s", from != nullptr ? from : "");
}

} // namespace

SaveRecord::SaveRecord(const char* text)
{
    // snprintf stops at its terminator, so clearing first makes the bytes after a short name zero.
    memset(name, 0, sizeof(name));
    copyCut(name, sizeof(name), text);
}

SaveRecord::~SaveRecord() = default;

uint32_t SaveRecord::storedSizeOf(uint32_t payloadBytes)
{
    // Rounds up without adding to payloadBytes, which could overflow. 4096 bytes take one page and
    // 4132 in all, 4097 take two and 8232, and an empty payload takes the 32 header bytes alone.
    const uint32_t pages = payloadBytes / kPayloadPage + (payloadBytes % kPayloadPage != 0 ? 1 : 0);
    return kHeaderBytes + pages * kSlotPage;
}

uint32_t SaveRecord::getStoredSize() const
{
    return storedSizeOf(getSize(kSaveFormatVersion));
}

SaveCollection::SaveCollection(QeIAllocPool& pool, const char* collectionName, const char* folderName, const char* file)
    : records(pool)
{
    memset(name, 0, sizeof(name));
    copyCut(name, sizeof(name), collectionName);
    copyCut(folder, sizeof(folder), folderName);
    copyCut(fileName, sizeof(fileName), file);
    copyCut(title, sizeof(title), "lng_gametitle");
}

SaveCollection::~SaveCollection() = default;

QEerrno SaveCollection::addRecord(SaveRecord* record)
{
    // Duplicate names are accepted; findRecord then reaches only the earlier record.
    return record != nullptr ? records.pushBack(record) : qeSetErrno(QE_EINVAL);
}

SaveRecord* SaveCollection::findRecord(const char* text) const
{
    if (text == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < records.size(); ++i)
        if (strncmp(records[i]->getName(), text, kSaveNameBytes) == 0)
            return records[i];
    return nullptr;
}

SaveRecord* SaveCollection::getRecord(uint32_t index) const
{
    return index < records.size() ? records[index] : nullptr;
}

uint32_t SaveCollection::getRecordCount() const
{
    return records.size();
}

uint32_t SaveCollection::getStoredSize() const
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < records.size(); ++i)
        total += records[i]->getStoredSize();
    return total;
}

void SaveCollection::setFolderIndex(int32_t) {}

void SaveCollection::setFileName(const char* text)
{
    copyCut(fileName, sizeof(fileName), text);
}

void SaveCollection::setTitle(const char* text)
{
    copyCut(title, sizeof(title), text);
}

void SaveCollection::setFolder(const char* text)
{
    copyCut(folder, sizeof(folder), text);
}

GhostSaveCollection::GhostSaveCollection(QeIAllocPool& pool) : SaveCollection(pool, "Ghost", "Profile", "Profile") {}

void GhostSaveCollection::setFolderIndex(int32_t index)
{
    // Index 3 gives "Profile_3"; until the first call the folder is the constructor's plain
    // "Profile".
    char text[kSaveTextBytes];
    snprintf(text, sizeof(text), "%s_%d", "Profile", index);
    setFolder(text);
}

} // namespace game
