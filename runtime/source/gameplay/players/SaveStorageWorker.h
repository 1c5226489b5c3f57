// The four storage operations of the save threads: a collection written to or read from its cloud
// file, and one record written into or checked and read from its slot. A file holds the
// collection's records back to back, each a 32-byte header (name, CRC-32 of the payload, format
// version, the owner's two id words, little-endian) and the payload in a slot of 4100 bytes per
// started 4096. Reads check every slot before any record reads, so a damaged file changes
// nothing.
#pragma once
#include "gameplay/players/SaveCollection.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}
namespace steam {
class ISteamRemoteStorage;
}

namespace game {

class SaveStorageWorker {
public:
    static constexpr uint32_t kPathBytes = 260; // 259 characters and a terminator

    // `storage` may be null (no platform): writes give 2, reads 9.
    SaveStorageWorker(qevo::QeIAllocPool& savePool, const SaveUserInfo& user, steam::ISteamRemoteStorage* storage);

    void setCollection(SaveCollection* collection) { current = collection; }
    SaveCollection* getCollection() const { return current; }

    uint32_t writeCollection();
    uint32_t readCollection();
    // `slot` holds the record's stored size.
    uint32_t writeRecord(SaveRecord* record, uint8_t* slot);
    // Checks the slot (`available` bytes from it to the file's end) without reading it; the
    // record is the one the slot's name found (null when none).
    uint32_t checkRecord(const SaveRecord* record, const uint8_t* slot, uint32_t available) const;
    // Checks the slot, then lets the record read its payload.
    uint32_t readRecord(SaveRecord* record, const uint8_t* slot, uint32_t available);
    uint32_t checkOwner(const uint8_t* header) const;

    // The current collection's records from a whole file's bytes: every slot checked first, then
    // read. Bytes past the collection's size are ignored; fewer give 3.
    uint32_t readFile(const uint8_t* file, uint32_t size);
    // "root/folder/file name", cut to 259 characters.
    void formPath(char (&path)[kPathBytes]) const;

private:
    qevo::QeIAllocPool& pool;
    const SaveUserInfo& user;
    steam::ISteamRemoteStorage* storage;
    SaveCollection* current = nullptr;
};

} // namespace game
