// The description tables of the loaded banks (samples, sound objects, events). Each bank owns a
// range of slots, reserved once when its list's count is read; the ranges lie back to back in
// one slot array. A range's position in the range array is the bank index of every handle into
// the table and never changes: an unloaded bank's slots are removed but its range record stays,
// marked not loaded, and is reused if the bank loads again, so handles into other banks stay
// valid across an unload. Update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;
class QeSoundEventDescription;
class QeSoundObjectDescription;
class QeSoundSampleDescription;
struct QeSoundSampleHandle;

struct QeSoundBankRange {
    uint64_t bankAssetId;
    uint32_t firstSlot; // all ones while not loaded
    uint16_t slotCount;
    uint8_t loaded;
    uint16_t filled; // slots fill in order and empty only with their bank: the first empty one
};

// Ranges and slots; a slot holds a description pointer of the table's kind (or null). The ids
// (or guids) of the filled slots are indexed, so placing and finding cost one probe, not a walk.
class QeSoundSlotTable {
public:
    static constexpr uint32_t kMaxSlotsPerBank = 65535;

    QeSoundSlotTable(QeIAllocPool& pool, uint32_t initialRanges);
    ~QeSoundSlotTable();
    QeSoundSlotTable(const QeSoundSlotTable&) = delete;
    QeSoundSlotTable& operator=(const QeSoundSlotTable&) = delete;

    // The next empty slot of the bank for key: 2 no loaded range, 22 key 0, 17 key already in
    // the bank, 12 no slot left (or the index is full).
    QEerrno claim(uint64_t bankAssetId, uint64_t key, uint16_t* bankIndex, uint16_t* itemIndex);
    // The key in the loaded bank of lowest index; 2 when none has it.
    QEerrno findKey(uint64_t key, uint16_t* bankIndex, uint16_t* itemIndex);
    // Forgets the key of a slot whose bank is being removed.
    void unindex(uint64_t key, uint16_t bankIndex);

    // 22 for 0 or more than 65535 slots, 17 when the bank is loaded; 12 out of memory. The new
    // slots are null.
    QEerrno reserve(uint64_t bankAssetId, uint32_t count);
    // The loaded range's bank index, or -1.
    int32_t findBank(uint64_t bankAssetId) const;
    // The slot of a handle, or null when the bank index or item index is out of range or the
    // bank is not loaded.
    void** slotOf(uint16_t bankIndex, uint16_t itemIndex);
    // Removes the bank's slots (after the caller has destroyed what they hold); 2 when the bank
    // is not loaded.
    QEerrno remove(uint64_t bankAssetId);
    uint32_t rangeCount() const { return ranges.size(); }
    const QeSoundBankRange& range(uint32_t bankIndex) const { return ranges[bankIndex]; }
    void** slots(uint32_t bankIndex) { return slotArray.begin() + ranges[bankIndex].firstSlot; }

private:
    typedef QeHashMap<uint64_t, uint32_t, QeHashKeyTraits<uint64_t>> QeSoundKeyIndex;

    QeArray<QeSoundBankRange> ranges;
    QeArray<void*> slotArray;
    QeIAllocPool* pool;
    QeSoundKeyIndex* index; // key -> bank index << 16 | item index; a run per key
};

class QeSoundSampleDescriptionTableLocal : public QeSoundSampleDescriptionTable {
public:
    explicit QeSoundSampleDescriptionTableLocal(QeIAllocPool& pool);
    ~QeSoundSampleDescriptionTableLocal() override;

    // Reserves the bank's range and an empty description in every slot.
    QEerrno reserve(uint64_t bankAssetId, uint32_t count);
    // The first empty slot of the bank's range: 2 no range, 22 guid 0, 17 guid present, 12 full.
    QEerrno place(uint64_t bankAssetId, uint64_t guid, QeSoundSampleDescription** out, QeSoundSampleHandle* handle);
    // First match in bank order; 2 when absent.
    QEerrno findByGuid(uint64_t guid, QeSoundSampleHandle* handle);
    // Null (and the handle made invalid) for a stale handle.
    QeSoundSampleDescription* resolve(QeSoundSampleHandle& handle) override;
    QeSoundSampleDescriptionTableLocal* bankTable() override { return this; }
    QEerrno removeBank(uint64_t bankAssetId);
    QeSoundSlotTable& table() { return slots; }

private:
    QeIAllocPool* pool;
    QeSoundSlotTable slots;
};

class QeSoundObjectDescriptionTableLocal : public QeSoundObjectDescriptionTable {
public:
    explicit QeSoundObjectDescriptionTableLocal(QeIAllocPool& pool);
    ~QeSoundObjectDescriptionTableLocal() override;

    QEerrno reserve(uint64_t bankAssetId, uint32_t count);
    // Takes the description (made from pool) into the first empty slot: 2 no range, 22 id 0,
    // 17 id present, 12 full; on failure the description is destroyed.
    QEerrno place(uint64_t bankAssetId, QeSoundObjectDescription* description, QeSoundObjectDescriptionHandle* handle);
    QEerrno findById(uint32_t id, QeSoundObjectDescriptionHandle* handle);
    QeSoundObjectDescription* resolve(QeSoundObjectDescriptionHandle& handle) override;
    QeSoundObjectDescriptionTableLocal* bankTable() override { return this; }
    QEerrno removeBank(uint64_t bankAssetId);
    void takeEditedValues() override;
    QeIAllocPool& descriptionPool() { return *pool; }
    QeSoundSlotTable& table() { return slots; }

private:
    QeIAllocPool* pool;
    QeSoundSlotTable slots;
};

class QeSoundEventDescriptionTableLocal : public QeSoundEventDescriptionTable {
public:
    explicit QeSoundEventDescriptionTableLocal(QeIAllocPool& pool);
    ~QeSoundEventDescriptionTableLocal() override;

    QEerrno reserve(uint64_t bankAssetId, uint32_t count);
    // 2 no range, 22 id 0, 17 id present, 12 full.
    QEerrno place(uint64_t bankAssetId, uint32_t id, QeSoundEventDescription** out);
    QEerrno findEvent(uint32_t nameId, uint16_t* bankIndex, uint16_t* eventIndex) override;
    bool confirm(uint16_t bankIndex, uint16_t eventIndex) override;
    const char* getEventName(uint16_t bankIndex, uint16_t eventIndex) override;
    QeSoundEventDescription* resolve(uint16_t bankIndex, uint16_t eventIndex) override;
    QeSoundEventDescriptionTableLocal* bankTable() override { return this; }
    QEerrno removeBank(uint64_t bankAssetId);
    QeIAllocPool& descriptionPool() { return *pool; }
    QeSoundSlotTable& table() { return slots; }

private:
    QeIAllocPool* pool;
    QeSoundSlotTable slots;
};

QeSoundManager* qeSoundMakeSampleDescriptionTable(const QeSoundManagerMakeArgs& args);
QeSoundManager* qeSoundMakeObjectDescriptionTable(const QeSoundManagerMakeArgs& args);
QeSoundManager* qeSoundMakeEventDescriptionTable(const QeSoundManagerMakeArgs& args);

} // namespace qevo
