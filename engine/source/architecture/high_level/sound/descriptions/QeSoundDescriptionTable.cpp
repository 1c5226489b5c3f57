// Slot ranges per bank and the three description tables over them.
#include "architecture/high_level/sound/descriptions/QeSoundDescriptionTable.h"

#include "architecture/high_level/sound/descriptions/QeSoundEventDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundSampleDescription.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Maps bank ids and keys to pairs of bank index and item index over one shared slot array, and
// builds on that three tables that own sample, object and event descriptions. A bank is reserved
// first, then filled through place, and finally dropped by removeBank. Sample and event slots get
// empty descriptions at reserve time that place hands out, while object slots stay null until
// place stores a finished description. Removal takes keys out of the index and deletes
// descriptions before the slot table closes the gap, because the slot table itself does neither.
static const uint32_t kNoSlot = 0xFFFFFFFFu;
static const uint32_t kInitialRanges = 32;
static const uint32_t kMaxIndexedKeys = 1u << 24;

QeSoundSlotTable::QeSoundSlotTable(QeIAllocPool& allocator, uint32_t initialRanges)
    : ranges(allocator), slotArray(allocator), pool(&allocator), index(nullptr)
{
    ranges.reserve(initialRanges);
    // A constructor cannot return an error, so index may stay null when the allocation fails;
    // claim then answers QE_ENOMEM and findKey finds nothing.
    index = qeNewFromPool<QeSoundKeyIndex>(pool, allocator, 64u, kMaxIndexedKeys, 4.0f, true);
}

QeSoundSlotTable::~QeSoundSlotTable()
{
    qeDeleteFromPoolAndNull(pool, index);
}

// Every check and the index insert come before filled is raised, so a failed claim leaves the
// bank's next slot free and the output arguments unwritten.
QEerrno QeSoundSlotTable::claim(uint64_t bankAssetId, uint64_t key, uint16_t* bankIndex, uint16_t* itemIndex)
{
    const int32_t bank = findBank(bankAssetId);
    if (bank < 0)
        return qeSetErrno(QE_ENOENT);
    if (key == 0)
        return qeSetErrno(QE_EINVAL);
    if (index == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Different banks may hold the same key, so the run of equal keys is walked and just an entry
    // with this bank in its upper 16 bits counts as a duplicate.
    for (auto* node = index->find(key); node != index->end() && node->value.key == key; node = index->next(node))
        if ((node->value.value >> 16) == uint32_t(bank))
            return qeSetErrno(QE_EEXIST);
    QeSoundBankRange& range = ranges[uint32_t(bank)];
    // filled is both the number of used slots and the next free item index: a bank of 3 slots
    // hands out 0, 1 and 2, then fails here.
    if (range.filled >= range.slotCount)
        return qeSetErrno(QE_ENOMEM);
    // Bank 2, item 5 is stored as 0x00020005.
    if (index->insert(key, (uint32_t(bank) << 16) | range.filled) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    *bankIndex = uint16_t(bank);
    *itemIndex = range.filled++;
    return QE_OK;
}

// The bank index sits in the upper half of the packed value, so the smallest value belongs to the
// lowest bank: bank 1, item 9 (0x00010009) wins over bank 2, item 0 (0x00020000).
QEerrno QeSoundSlotTable::findKey(uint64_t key, uint16_t* bankIndex, uint16_t* itemIndex)
{
    uint32_t best = 0xFFFFFFFFu;
    for (auto* node = index != nullptr ? index->find(key) : nullptr; node != nullptr && node != index->end() && node->value.key == key;
         node = index->next(node))
        if (node->value.value < best)
            best = node->value.value;
    // All ones can serve as the mark for nothing found: a bank has at most 65535 slots, so an item
    // index ends at 65534 and no packed value reaches it.
    if (key == 0 || best == 0xFFFFFFFFu)
        return qeSetErrno(QE_ENOENT);
    *bankIndex = uint16_t(best >> 16);
    *itemIndex = uint16_t(best & 0xFFFF);
    return QE_OK;
}

// Erases this bank's entry and leaves the same key in other banks alone. claim lets a key into a
// bank once, so one erase is enough, and returning at once means the erased node is not used to
// step on. An absent key is ignored.
void QeSoundSlotTable::unindex(uint64_t key, uint16_t bankIndex)
{
    for (auto* node = index != nullptr ? index->find(key) : nullptr; node != nullptr && node != index->end() && node->value.key == key;
         node = index->next(node)) {
        if ((node->value.value >> 16) == bankIndex) {
            index->erase(node);
            return;
        }
    }
}

// Records of unloaded banks keep their asset id, so the loaded flag has to be tested as well.
int32_t QeSoundSlotTable::findBank(uint64_t bankAssetId) const
{
    for (uint32_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].bankAssetId == bankAssetId && ranges[i].loaded != 0)
            return int32_t(i);
    return -1;
}

QEerrno QeSoundSlotTable::reserve(uint64_t bankAssetId, uint32_t count)
{
    if (count == 0 || count > kMaxSlotsPerBank)
        return qeSetErrno(QE_EINVAL);
    int32_t reuse = -1;
    for (uint32_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].bankAssetId != bankAssetId)
            continue;
        if (ranges[i].loaded != 0)
            return qeSetErrno(QE_EEXIST);
        // An unloaded record of the same bank is taken over, which gives the bank its old index
        // back.
        reuse = int32_t(i);
    }
    // New slots go to the end of the array even when an old record is reused, so the order of
    // ranges in the array can differ from the order of bank indexes.
    const uint32_t first = slotArray.size();
    // The array grows before any record is written, so a failure here changes no range; if the new
    // record cannot be added, the growth is undone below.
    if (slotArray.resize(first + count, nullptr) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    const QeSoundBankRange range = {bankAssetId, first, uint16_t(count), 1, 0};
    if (reuse >= 0) {
        ranges[uint32_t(reuse)] = range;
    } else if (ranges.pushBack(range) != QE_OK) {
        slotArray.resize(first);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

// The result points into slotArray. reserve grows that array and remove shifts its contents, so
// fetch the pointer again after either call instead of keeping it.
void** QeSoundSlotTable::slotOf(uint16_t bankIndex, uint16_t itemIndex)
{
    if (bankIndex >= ranges.size())
        return nullptr;
    const QeSoundBankRange& range = ranges[bankIndex];
    if (range.loaded == 0 || itemIndex >= range.slotCount)
        return nullptr;
    return &slotArray[range.firstSlot + itemIndex];
}

// Closes the gap the bank leaves. With A in slots 0 to 2 and B in 3 to 4, removing A moves B's
// pointers to 0 and 1 and its firstSlot from 3 to 0. Item indexes count from firstSlot, so B's
// handles and indexed keys need no change. The descriptions must be deleted beforehand, since the
// pointers are overwritten or cut off here.
QEerrno QeSoundSlotTable::remove(uint64_t bankAssetId)
{
    const int32_t bank = findBank(bankAssetId);
    if (bank < 0)
        return qeSetErrno(QE_ENOENT);
    QeSoundBankRange& gone = ranges[uint32_t(bank)];
    const uint32_t first = gone.firstSlot, count = gone.slotCount;
    void** base = slotArray.begin();
    // Copying upwards reads each slot before a later step overwrites it.
    for (uint32_t i = first + count; i < slotArray.size(); ++i)
        base[i - count] = base[i];
    slotArray.resize(slotArray.size() - count);
    // Compares firstSlot rather than bank index, as a reused low index may own slots near the end.
    // Unloaded ranges are skipped so that their kNoSlot mark is not reduced.
    for (QeSoundBankRange& range : ranges)
        if (range.loaded != 0 && range.firstSlot > first)
            range.firstSlot -= count;
    // The asset id is left in place so that reserve can recognise the record when the bank
    // returns.
    gone.loaded = 0;
    gone.firstSlot = kNoSlot;
    gone.slotCount = 0;
    gone.filled = 0;
    return QE_OK;
}

// ---- Samples

QeSoundSampleDescriptionTableLocal::QeSoundSampleDescriptionTableLocal(QeIAllocPool& allocator)
    : pool(&allocator), slots(allocator, kInitialRanges)
{
}

// removeBank keeps the range record, so rangeCount does not shrink and the loop can go on by index
// while it removes.
QeSoundSampleDescriptionTableLocal::~QeSoundSampleDescriptionTableLocal()
{
    for (uint32_t bank = 0; bank < slots.rangeCount(); ++bank)
        if (slots.range(bank).loaded != 0)
            removeBank(slots.range(bank).bankAssetId);
}

QEerrno QeSoundSampleDescriptionTableLocal::reserve(uint64_t bankAssetId, uint32_t count)
{
    QEerrno err = slots.reserve(bankAssetId, count);
    if (err != QE_OK)
        return err;
    // findBank cannot give -1 here, as the range has just been reserved under this id.
    void** range = slots.slots(uint32_t(slots.findBank(bankAssetId)));
    for (uint32_t i = 0; i < count; ++i) {
        range[i] = qeNewFromPool<QeSoundSampleDescription>(pool);
        if (range[i] == nullptr) {
            // Cleans up a half-filled bank: slots not reached yet are still null, which removeBank
            // checks for before it reads a guid.
            removeBank(bankAssetId);
            return qeSetErrno(QE_ENOMEM);
        }
    }
    return QE_OK;
}

// The slot already holds a description from reserve; claim picks it and indexes the guid, and the
// caller fills in the rest through out. On failure neither out nor handle is written.
QEerrno QeSoundSampleDescriptionTableLocal::place(uint64_t bankAssetId, uint64_t guid, QeSoundSampleDescription** out,
                                                  QeSoundSampleHandle* handle)
{
    uint16_t bank = 0, item = 0;
    const QEerrno err = slots.claim(bankAssetId, guid, &bank, &item);
    if (err != QE_OK)
        return err;
    *out = static_cast<QeSoundSampleDescription*>(*slots.slotOf(bank, item));
    (*out)->guid = guid; // claimed: the slot's key is indexed until its bank goes
    handle->bankIndex = bank;
    handle->sampleIndex = item;
    return QE_OK;
}

QEerrno QeSoundSampleDescriptionTableLocal::findByGuid(uint64_t guid, QeSoundSampleHandle* handle)
{
    uint16_t bank = 0, item = 0;
    const QEerrno err = slots.findKey(guid, &bank, &item);
    if (err != QE_OK)
        return err;
    handle->bankIndex = bank;
    handle->sampleIndex = item;
    return QE_OK;
}

// The base table holds no descriptions, so every handle is reset and resolves to null.
QeSoundSampleDescription* QeSoundSampleDescriptionTable::resolve(QeSoundSampleHandle& handle)
{
    handle = QeSoundSampleHandle();
    return nullptr;
}

// A handle fails when its bank is not loaded, its item index is out of range, or its slot still
// holds an empty description. It is taken by reference so that a failed one can be reset for the
// caller.
QeSoundSampleDescription* QeSoundSampleDescriptionTableLocal::resolve(QeSoundSampleHandle& handle)
{
    void** slot = slots.slotOf(handle.bankIndex, handle.sampleIndex);
    QeSoundSampleDescription* sample = slot != nullptr ? static_cast<QeSoundSampleDescription*>(*slot) : nullptr;
    if (sample == nullptr || sample->isEmpty()) {
        handle = QeSoundSampleHandle();
        return nullptr;
    }
    return sample;
}

QEerrno QeSoundSampleDescriptionTableLocal::removeBank(uint64_t bankAssetId)
{
    const int32_t bank = slots.findBank(bankAssetId);
    if (bank < 0)
        return qeSetErrno(QE_ENOENT);
    void** range = slots.slots(uint32_t(bank));
    for (uint32_t i = 0; i < slots.range(uint32_t(bank)).slotCount; ++i) {
        QeSoundSampleDescription* sample = static_cast<QeSoundSampleDescription*>(range[i]);
        // Empty descriptions were not claimed and have no index entry. The guid is read from the
        // description, so this has to come before the delete.
        if (sample != nullptr && !sample->isEmpty())
            slots.unindex(sample->guid, uint16_t(bank));
        qeDeleteFromPool(pool, sample);
    }
    // Comes last, because range and slotCount above are no longer valid for this bank once the
    // slots are removed.
    return slots.remove(bankAssetId);
}

// ---- Sound objects

QeSoundObjectDescriptionTableLocal::QeSoundObjectDescriptionTableLocal(QeIAllocPool& allocator)
    : pool(&allocator), slots(allocator, 0)
{
}

QeSoundObjectDescriptionTableLocal::~QeSoundObjectDescriptionTableLocal()
{
    for (uint32_t bank = 0; bank < slots.rangeCount(); ++bank)
        if (slots.range(bank).loaded != 0)
            removeBank(slots.range(bank).bankAssetId);
}

QEerrno QeSoundObjectDescriptionTableLocal::reserve(uint64_t bankAssetId, uint32_t count)
{
    return slots.reserve(bankAssetId, count);
}

// The id is read from the description itself and serves as the key. Ownership passes in on success
// and failure alike, so after an error the caller must not touch the pointer again.
QEerrno QeSoundObjectDescriptionTableLocal::place(uint64_t bankAssetId, QeSoundObjectDescription* description,
                                                  QeSoundObjectDescriptionHandle* handle)
{
    uint16_t bank = 0, item = 0;
    const QEerrno err = slots.claim(bankAssetId, description->id, &bank, &item);
    if (err != QE_OK) {
        qeDeleteFromPool(pool, description);
        return err;
    }
    *slots.slotOf(bank, item) = description;
    handle->bankIndex = bank;
    handle->itemIndex = item;
    return QE_OK;
}

QEerrno QeSoundObjectDescriptionTableLocal::findById(uint32_t id, QeSoundObjectDescriptionHandle* handle)
{
    uint16_t bank = 0, item = 0;
    const QEerrno err = slots.findKey(id, &bank, &item);
    if (err != QE_OK)
        return err;
    handle->bankIndex = bank;
    handle->itemIndex = item;
    return QE_OK;
}

// A reserved slot stays null until place fills it, so such a handle is reset just like one into an
// unloaded bank.
QeSoundObjectDescription* QeSoundObjectDescriptionTableLocal::resolve(QeSoundObjectDescriptionHandle& handle)
{
    void** slot = slots.slotOf(handle.bankIndex, handle.itemIndex);
    QeSoundObjectDescription* description = slot != nullptr ? static_cast<QeSoundObjectDescription*>(*slot) : nullptr;
    if (description == nullptr || description->id == 0) {
        handle = QeSoundObjectDescriptionHandle();
        return nullptr;
    }
    return description;
}

QEerrno QeSoundObjectDescriptionTableLocal::removeBank(uint64_t bankAssetId)
{
    const int32_t bank = slots.findBank(bankAssetId);
    if (bank < 0)
        return qeSetErrno(QE_ENOENT);
    void** range = slots.slots(uint32_t(bank));
    for (uint32_t i = 0; i < slots.range(uint32_t(bank)).slotCount; ++i) {
        QeSoundObjectDescription* description = static_cast<QeSoundObjectDescription*>(range[i]);
        // Objects enter a slot through place, which has indexed their id, so a non-null pointer is
        // enough here; the other two tables must also test for empty descriptions.
        if (description != nullptr)
            slots.unindex(description->id, uint16_t(bank));
        qeDeleteFromPool(pool, description);
    }
    return slots.remove(bankAssetId);
}

// Makes the tuned value of every property the loaded one, for all descriptions in loaded banks.
// Unloaded banks are skipped because their firstSlot is kNoSlot and gives no usable slot pointer.
void QeSoundObjectDescriptionTableLocal::takeEditedValues()
{
    for (uint32_t bank = 0; bank < slots.rangeCount(); ++bank) {
        if (slots.range(bank).loaded == 0)
            continue;
        void** range = slots.slots(bank);
        for (uint32_t i = 0; i < slots.range(bank).slotCount; ++i) {
            QeSoundObjectDescription* held = static_cast<QeSoundObjectDescription*>(range[i]);
            for (uint32_t p = 0; held != nullptr && p < QE_SOUND_PROPERTY_COUNT; ++p)
                held->values[p].loaded = held->values[p].tuned;
        }
    }
}

// ---- Events

QeSoundEventDescriptionTableLocal::QeSoundEventDescriptionTableLocal(QeIAllocPool& allocator)
    : pool(&allocator), slots(allocator, kInitialRanges)
{
}

QeSoundEventDescriptionTableLocal::~QeSoundEventDescriptionTableLocal()
{
    for (uint32_t bank = 0; bank < slots.rangeCount(); ++bank)
        if (slots.range(bank).loaded != 0)
            removeBank(slots.range(bank).bankAssetId);
}

QEerrno QeSoundEventDescriptionTableLocal::reserve(uint64_t bankAssetId, uint32_t count)
{
    QEerrno err = slots.reserve(bankAssetId, count);
    if (err != QE_OK)
        return err;
    void** range = slots.slots(uint32_t(slots.findBank(bankAssetId)));
    for (uint32_t i = 0; i < count; ++i) {
        // The event is given the table's pool as its owner, so actions appended to it must be made
        // from that same pool.
        range[i] = qeNewFromPool<QeSoundEventDescription>(pool, *pool);
        if (range[i] == nullptr) {
            removeBank(bankAssetId);
            return qeSetErrno(QE_ENOMEM);
        }
    }
    return QE_OK;
}

QEerrno QeSoundEventDescriptionTableLocal::place(uint64_t bankAssetId, uint32_t id, QeSoundEventDescription** out)
{
    uint16_t bank = 0, item = 0;
    const QEerrno err = slots.claim(bankAssetId, id, &bank, &item);
    if (err != QE_OK)
        return err;
    QeSoundEventDescription* event = static_cast<QeSoundEventDescription*>(*slots.slotOf(bank, item));
    // Setting the id turns the reserved slot into a filled one for resolve. claim refuses key 0,
    // so a placed event cannot look empty.
    event->id = id;
    *out = event;
    return QE_OK;
}

QEerrno QeSoundEventDescriptionTableLocal::findEvent(uint32_t nameId, uint16_t* bankIndex, uint16_t* eventIndex)
{
    return slots.findKey(nameId, bankIndex, eventIndex);
}

// An event with id 0 is reserved but not placed and gives null. The indexes come by value, so
// unlike the handle versions nothing is reset for the caller.
QeSoundEventDescription* QeSoundEventDescriptionTableLocal::resolve(uint16_t bankIndex, uint16_t eventIndex)
{
    void** slot = slots.slotOf(bankIndex, eventIndex);
    QeSoundEventDescription* event = slot != nullptr ? static_cast<QeSoundEventDescription*>(*slot) : nullptr;
    return event != nullptr && event->id != 0 ? event : nullptr;
}

bool QeSoundEventDescriptionTableLocal::confirm(uint16_t bankIndex, uint16_t eventIndex)
{
    return resolve(bankIndex, eventIndex) != nullptr;
}

const char* QeSoundEventDescriptionTableLocal::getEventName(uint16_t bankIndex, uint16_t eventIndex)
{
    const QeSoundEventDescription* event = resolve(bankIndex, eventIndex);
    return event != nullptr ? event->debugName() : nullptr;
}

QEerrno QeSoundEventDescriptionTableLocal::removeBank(uint64_t bankAssetId)
{
    const int32_t bank = slots.findBank(bankAssetId);
    if (bank < 0)
        return qeSetErrno(QE_ENOENT);
    void** range = slots.slots(uint32_t(bank));
    for (uint32_t i = 0; i < slots.range(uint32_t(bank)).slotCount; ++i) {
        QeSoundEventDescription* event = static_cast<QeSoundEventDescription*>(range[i]);
        // An event still at id 0 was not placed and has no key in the index.
        if (event != nullptr && event->id != 0)
            slots.unindex(event->id, uint16_t(bank));
        qeDeleteFromPool(pool, event);
    }
    return slots.remove(bankAssetId);
}

// The table object comes from the general pool, while its slots, index and descriptions come from
// the descriptions pool. The two factories below split them the same way.
QeSoundManager* qeSoundMakeSampleDescriptionTable(const QeSoundManagerMakeArgs& args)
{
    return qeNewFromPool<QeSoundSampleDescriptionTableLocal>(args.general, *args.descriptions);
}

QeSoundManager* qeSoundMakeObjectDescriptionTable(const QeSoundManagerMakeArgs& args)
{
    return qeNewFromPool<QeSoundObjectDescriptionTableLocal>(args.general, *args.descriptions);
}

QeSoundManager* qeSoundMakeEventDescriptionTable(const QeSoundManagerMakeArgs& args)
{
    return qeNewFromPool<QeSoundEventDescriptionTableLocal>(args.general, *args.descriptions);
}

} // namespace qevo
