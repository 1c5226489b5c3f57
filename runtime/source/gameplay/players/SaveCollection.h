// What the save system stores: named records (SaveRecord) grouped into collections
// (SaveCollection) that are written and read as one cloud file each, and the signed-in user whose
// id marks every record (SaveUserInfo).
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {
class QeStream;
}

namespace game {

// Results of the storage operations; the save system turns them into prompts.
enum SaveResult : uint32_t {
    kSaveOk = 0,
    kSaveWriteFailed = 2,
    kSaveBadData = 3,       // short file, unknown record, checksum, or the record's own read
    kSaveNoFile = 9,
    kSaveOtherOwner = 10,   // written by another platform user
    kSaveUnsupported = 12,  // a record version this program cannot read
    kSaveNoBuffer = 12,     // the "SAVE" pool could not give the file's buffer
};

constexpr uint32_t kSaveNameBytes = 16;    // 15 characters and a terminator
constexpr uint32_t kSaveTextBytes = 260;   // folders and the root: 259 characters
constexpr uint32_t kSaveTitleBytes = 128;
constexpr uint32_t kSaveFormatVersion = 1; // written; 0 is read too

class SaveRecord {
public:
    static constexpr uint32_t kHeaderBytes = 32;
    static constexpr uint32_t kPayloadPage = 4096; // each started page of payload ...
    static constexpr uint32_t kSlotPage = 4100;    // ... reserves this much of the slot

    explicit SaveRecord(const char* name); // cut to 15 characters
    virtual ~SaveRecord();

    // The payload through `out` (positioned after the header); non-zero on failure.
    virtual uint32_t write(int32_t platformIndex, qevo::QeStream& out, void* playerContext) = 0;
    // The payload of format `version` from `in`; non-zero on failure.
    virtual uint32_t read(int32_t platformIndex, qevo::QeStream& in, void* playerContext, uint32_t version) = 0;
    // The payload's size in bytes in format `version`.
    virtual uint32_t getSize(uint32_t version) const = 0;
    // Update thread, after a load read every record of the collection: what follows from the
    // data read, before the requester hears the completion. Nothing by default.
    virtual void onLoaded(int32_t platformIndex, void* playerContext)
    {
        (void)platformIndex;
        (void)playerContext;
    }

    // Header and slot of the current format: 32 + ceil(P / 4096) x 4100.
    uint32_t getStoredSize() const;
    static uint32_t storedSizeOf(uint32_t payloadBytes);
    const char* getName() const { return name; }

private:
    char name[kSaveNameBytes];
};

// The request a collection is being served for, set by the save system; carried, not read here.
struct SaveRequestContext {
    int32_t platformIndex = -1;
    int32_t quadrantIndex = -1;
    void* playerContext = nullptr;
    uint8_t flag = 0;
    int32_t mode = 0;
    uint32_t displayNumber = 0; // shown in prompts
};

class SaveCollection {
public:
    // Records live in `pool`; the collection does not own them.
    SaveCollection(qevo::QeIAllocPool& pool, const char* name, const char* folder, const char* fileName);
    virtual ~SaveCollection();

    virtual qevo::QEerrno addRecord(SaveRecord* record);
    // The first record added whose name equals the first 16 bytes at `name`; null when none.
    virtual SaveRecord* findRecord(const char* name) const;
    virtual SaveRecord* getRecord(uint32_t index) const;
    virtual uint32_t getRecordCount() const;
    // The file's exact size: the sum of the records' stored sizes.
    virtual uint32_t getStoredSize() const;
    // Which profile's folder a per-profile collection uses; the profile collection has one folder.
    virtual void setFolderIndex(int32_t index);

    const char* getName() const { return name; }
    const char* getFolder() const { return folder; }
    const char* getFileName() const { return fileName; }
    const char* getTitle() const { return title; }
    void setFileName(const char* text);
    void setTitle(const char* text);

    SaveRequestContext context;

protected:
    void setFolder(const char* text);

private:
    char name[kSaveNameBytes];
    char folder[kSaveTextBytes];
    char fileName[kSaveNameBytes];
    char title[kSaveTitleBytes];
    qevo::QeArray<SaveRecord*> records;
};

// The "Ghost" collection: one file per ghost, in the folder of the profile it belongs to.
class GhostSaveCollection : public SaveCollection {
public:
    explicit GhostSaveCollection(qevo::QeIAllocPool& pool);
    void setFolderIndex(int32_t index) override; // "Profile_<index>"
};

// The signed-in user every record is marked with, read once.
struct SaveUserInfo {
    uint32_t ownerLow = 0;
    uint32_t ownerHigh = 0;
    uint8_t firstLoadNoticeShown = 0;
    char root[kSaveTextBytes] = "gamedata";

    void setOwner(uint64_t platformUserId)
    {
        ownerLow = uint32_t(platformUserId);
        ownerHigh = uint32_t(platformUserId >> 32);
    }
};

} // namespace game
