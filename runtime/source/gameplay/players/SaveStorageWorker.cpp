// Save files: slots filled and checked, whole files written and read through the platform's
// cloud in one call each.
#include "gameplay/players/SaveStorageWorker.h"

#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeBufferedStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "platform/steam/SteamApi.h"

#include <cstring>

using namespace qevo;

namespace game {

namespace {

// Header fields: offsets within a slot.
constexpr uint32_t kNameAt = 0;
// The name fills bytes 0 to 15, so the four words sit at 16, 20, 24 and 28 and the payload starts
// right behind them. Moving any of them makes files already stored unreadable.
constexpr uint32_t kCrcAt = 16;
constexpr uint32_t kVersionAt = 20;
constexpr uint32_t kOwnerLowAt = 24;
constexpr uint32_t kOwnerHighAt = 28;

constexpr uint32_t kStreamBufferBytes = 4096;
constexpr uint32_t kFileAlignment = 16;

// Built from single bytes, so neither the host's byte order nor the slot's alignment matters:
// bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t load32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void store32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

// The file's buffer from the "SAVE" pool for the length of one operation.
class FileBuffer {
public:
    // An empty collection still asks for one byte, so a null pointer can only mean that the
    // allocation failed.
    FileBuffer(QeIAllocPool& from, uint32_t size) : pool(from), bytes(static_cast<uint8_t*>(from.allocate(size == 0 ? 1 : size, kFileAlignment))) {}
    ~FileBuffer()
    {
        if (bytes != nullptr)
            pool.deallocate(bytes);
    }
    // A copy would hand the same bytes back to the pool twice.
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    uint8_t* get() const { return bytes; }

private:
    QeIAllocPool& pool;
    uint8_t* bytes;
};

} // namespace

SaveStorageWorker::SaveStorageWorker(QeIAllocPool& savePool, SaveUserInfo& owner, steam::ISteamRemoteStorage* cloud)
    : pool(savePool), user(owner), storage(cloud), collections(savePool)
{
    setUp();
}

void SaveStorageWorker::formPath(char (&path)[kPathBytes]) const
{
    // `current` must be set; both callers test it before they come here.
    const char* const parts[] = {user.root, "/", current->getFolder(), "/", current->getFileName()};
    size_t used = 0;
    // Once 259 characters are in, the remaining parts add nothing, which keeps the last byte free
    // for the terminator.
    for (const char* part : parts)
        for (; *part != 0 && used + 1 < sizeof(path); ++part)
            path[used++] = *part;
    path[used] = 0;
}

uint32_t SaveStorageWorker::writeCollection()
{
    if (current == nullptr)
        return kSaveWriteFailed;
    // The slots are laid end to end in this buffer, so the collection's size has to be the sum of
    // its records' stored sizes.
    const uint32_t total = current->getStoredSize();
    FileBuffer file(pool, total);
    if (file.get() == nullptr)
        return kSaveNoBuffer;
    memset(file.get(), 0, total); // spare slot bytes carry nothing, and are written as zeros
    uint32_t offset = 0;
    for (uint32_t i = 0; i < current->getRecordCount(); ++i) {
        SaveRecord* record = current->getRecord(i);
        const uint32_t result = writeRecord(record, file.get() + offset);
        if (result != kSaveOk)
            return result; // nothing written: the stored file stays as it was
        offset += record->getStoredSize();
    }
    char path[kPathBytes];
    formPath(path);
    // The file goes out only after every record has been serialised. Without a platform the
    // records still write into the buffer, and the result is kSaveWriteFailed.
    if (storage == nullptr || !storage->FileWrite(path, file.get(), int32_t(total)))
        return kSaveWriteFailed;
    return kSaveOk;
}

uint32_t SaveStorageWorker::writeRecord(SaveRecord* record, uint8_t* slot)
{
    if (record == nullptr)
        return kSaveWriteFailed;
    const uint32_t payload = record->getSize(kSaveFormatVersion);
    QeMemoryStream memory(slot, record->getStoredSize());
    // The payload goes in first and the header last, because the header's CRC is taken over the
    // finished payload.
    if (memory.skip(SaveRecord::kHeaderBytes) != QE_OK)
        return kSaveWriteFailed;
    uint8_t staging[kStreamBufferBytes];
    QeBufferedWriteStream out(&memory, staging, sizeof(staging));
    const int32_t platformIndex = current != nullptr ? current->context.platformIndex : -1;
    void* playerContext = current != nullptr ? current->context.playerContext : nullptr;
    if (record->write(platformIndex, out, playerContext) != 0)
        return kSaveWriteFailed;
    // Up to 4096 bytes may still sit in the staging buffer. They must reach the slot before the
    // CRC below reads it.
    if (out.flush() != QE_OK)
        return kSaveWriteFailed;
    // Covers the size the record declares, not the bytes it wrote. With 100 declared and 90
    // written, the last 10 count as the zeros writeCollection put there.
    store32(slot + kCrcAt, qeCrc32(slot + SaveRecord::kHeaderBytes, payload));
    store32(slot + kVersionAt, kSaveFormatVersion);
    store32(slot + kOwnerLowAt, user.ownerLow);
    store32(slot + kOwnerHighAt, user.ownerHigh);
    memset(slot + kNameAt, 0, kSaveNameBytes);
    memcpy(slot + kNameAt, record->getName(), strlen(record->getName()));
    return kSaveOk;
}

uint32_t SaveStorageWorker::checkOwner(const uint8_t* header) const
{
    return load32(header + kOwnerLowAt) == user.ownerLow && load32(header + kOwnerHighAt) == user.ownerHigh ? kSaveOk
                                                                                                            : kSaveOtherOwner;
}

uint32_t SaveStorageWorker::checkRecord(const SaveRecord* record, const uint8_t* slot, uint32_t available) const
{
    if (record == nullptr || available < SaveRecord::kHeaderBytes)
        return kSaveBadData;
    // Tested before the CRC, since the payload size of a format newer than this code is not known.
    const uint32_t version = load32(slot + kVersionAt);
    if (version > kSaveFormatVersion)
        return kSaveUnsupported;
    // An older payload is read with its own size, yet must lie within the slot and the file.
    const uint64_t payload = record->getSize(version);
    // Summed in 64 bits: a payload size of 0xFFFFFFF0 plus the 32 header bytes would wrap to 16 in
    // 32 bits and pass the range test.
    const uint64_t end = SaveRecord::kHeaderBytes + payload;
    if (end > record->getStoredSize() || end > available)
        return kSaveBadData;
    if (qeCrc32(slot + SaveRecord::kHeaderBytes, size_t(payload)) != load32(slot + kCrcAt))
        return kSaveBadData;
    // The owner comes last, so a damaged slot is reported as damaged and not as someone else's.
    return checkOwner(slot);
}

uint32_t SaveStorageWorker::readRecord(SaveRecord* record, const uint8_t* slot)
{
    // The slot's own version goes to the record, which reads an older layout by it; the stream
    // ends where that version's payload ends.
    const uint32_t version = load32(slot + kVersionAt);
    QeMemoryReadStream memory(slot + SaveRecord::kHeaderBytes, record->getSize(version));
    uint8_t staging[kStreamBufferBytes];
    QeBufferedReadStream in(&memory, staging, sizeof(staging));
    const int32_t platformIndex = current != nullptr ? current->context.platformIndex : -1;
    void* playerContext = current != nullptr ? current->context.playerContext : nullptr;
    return record->read(platformIndex, in, playerContext, version) == 0 ? kSaveOk : kSaveBadData;
}

uint32_t SaveStorageWorker::readFile(const uint8_t* file, uint32_t size)
{
    if (current == nullptr)
        return kSaveBadData;
    const uint32_t total = current->getStoredSize();
    if (size < total)
        return kSaveBadData;
    // Every slot first: a file damaged anywhere leaves every record as it was.
    for (int pass = 0; pass < 2; ++pass) {
        // Both passes walk the same slots: the first only checks, the second reads.
        uint32_t offset = 0;
        while (offset < total) {
            const uint8_t* slot = file + offset;
            const uint32_t available = total - offset;
            // The lookup below reads the name field, so that many bytes must be left.
            if (available < kSaveNameBytes)
                return kSaveBadData;
            SaveRecord* record = current->findRecord(reinterpret_cast<const char*>(slot + kNameAt));
            // An unknown name gives a null record, which checkRecord refuses in the first pass;
            // the step below and the second pass can therefore use it. A record that fails to read
            // in the second pass leaves those before it already changed.
            const uint32_t result = pass == 0 ? checkRecord(record, slot, available) : readRecord(record, slot);
            if (result != kSaveOk)
                return result;
            offset += record->getStoredSize(); // the current format's slot, whatever the slot's version
        }
    }
    return kSaveOk;
}

uint32_t SaveStorageWorker::readCollection()
{
    if (current == nullptr)
        return kSaveBadData;
    const uint32_t total = current->getStoredSize();
    FileBuffer file(pool, total);
    if (file.get() == nullptr)
        return kSaveNoBuffer;
    char path[kPathBytes];
    formPath(path);
    if (storage == nullptr)
        return kSaveNoFile;
    // A whole read answers alone; only a short one asks whether there is a file at all.
    const bool whole = total > 0 && storage->FileRead(path, file.get(), int32_t(total)) == int32_t(total);
    if (!whole && !storage->FileExists(path))
        return kSaveNoFile;
    // An empty collection whose file exists passes through, and readFile then succeeds with
    // nothing to read.
    if (!whole && total > 0)
        return kSaveBadData;
    return readFile(file.get(), total);
}

} // namespace game
