// The profile components' fields, through the binary reader and writer in little-endian order.
#include "game_event_structure/ProfileComponents.h"

#include "base/core/streams/QeBinaryReader.h"
#include "base/core/streams/QeBinaryWriter.h"
#include "base/core/streams/QeStream.h"

#include <cstring>

namespace game {

using qevo::QE_OK;
using qevo::QEerrno;
using qevo::QeBinaryReader;
using qevo::QeBinaryWriter;
using qevo::QeStream;

// --- ProfileIndexMap

ProfileIndexMap::ProfileIndexMap(uint32_t capacity)
    : capacity(capacity < kMaxCapacity ? capacity : kMaxCapacity)
{
}

// Linear scan of the first `count` entries. The pointer leads into `entries`, so set() and
// addCount() can change the value in place; an erase() may shift another pair under it.
const uint32_t* ProfileIndexMap::find(uint32_t index) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].index == index)
            return &entries[i].value;
    return nullptr;
}

// True means the index is in the map afterwards, even when `replace` is false and its old value
// was kept. False comes back only for a new index in a full map.
bool ProfileIndexMap::set(uint32_t index, uint32_t value, bool replace)
{
    if (uint32_t* present = const_cast<uint32_t*>(find(index))) {
        if (replace) {
            // Must run before the overwrite, as it needs the old value. Unsigned wraparound
            // handles a decrease: going from 5 to 2 adds 2^32 - 3, which lowers the total by 3.
            total += value - *present;
            *present = value;
        }
        return true;
    }
    // Tested after the lookup, so a full map still accepts changes to the indices it holds.
    if (count == capacity)
        return false;
    entries[count++] = Entry{index, value};
    total += value;
    return true;
}

bool ProfileIndexMap::addCount(uint32_t index, uint32_t n)
{
    if (uint32_t* present = const_cast<uint32_t*>(find(index))) {
        *present += n;
        total += n;
        return true;
    }
    // The index is known to be absent here, so the replace flag has no effect; the call is false
    // when the map is full.
    return set(index, n, false);
}

bool ProfileIndexMap::erase(uint32_t index)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].index == index) {
            total -= entries[i].value;
            // Closing the gap by shifting keeps the insertion order that indexAt() and valueAt()
            // expose. For the last entry the length is 0 and nothing moves.
            memmove(&entries[i], &entries[i + 1], (count - i - 1) * sizeof(Entry));
            --count;
            return true;
        }
    }
    return false;
}

// An absent index and a stored 0 look the same here; contains() tells them apart.
uint32_t ProfileIndexMap::valueOf(uint32_t index) const
{
    const uint32_t* value = find(index);
    return value != nullptr ? *value : 0;
}

// The pairs go through the stream as one block, each word packed little-endian on its own.
static void store32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value), at[1] = uint8_t(value >> 8), at[2] = uint8_t(value >> 16), at[3] = uint8_t(value >> 24);
}

static uint32_t load32(const uint8_t* at)
{
    // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by
    // 24 would not fit a signed int.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The size depends on the capacity and not on the count, so an empty map of 92 takes the same 736
// bytes as a full one and later fields keep their offsets.
QEerrno ProfileIndexMap::write(QeBinaryWriter& out) const
{
    uint8_t block[kMaxCapacity * 8];
    for (uint32_t i = 0; i < capacity; ++i) {
        const Entry entry = i < count ? entries[i] : Entry{kEmpty, kEmpty};
        store32(block + 8 * i, entry.index);
        store32(block + 8 * i + 4, entry.value);
    }
    return out.getStream()->write(block, capacity * 8);
}

// Merges the pairs into what the map already holds; nothing is cleared first. The whole block is
// read before the first insert, so a failed read leaves the map as it was. If the block repeats an
// index, the last pair wins with `replace` and the first without.
QEerrno ProfileIndexMap::read(QeBinaryReader& in, bool replace)
{
    uint8_t block[kMaxCapacity * 8];
    QEerrno err = in.getStream()->readExact(block, capacity * 8);
    if (err != QE_OK)
        return err;
    for (uint32_t i = 0; i < capacity; ++i) {
        const uint32_t index = load32(block + 8 * i);
        // The index alone marks padding, so kEmpty cannot serve as a real index: its pair would be
        // written but dropped on load.
        if (index != kEmpty)
            set(index, load32(block + 8 * i + 4), replace);
    }
    return QE_OK;
}

// --- Unlockables

void UnlockablesProfileComponent::reset()
{
    for (ProfileIndexMap& map : maps)
        map.clear();
    selectedSlogan = selectedBanner = -1;
}

bool UnlockablesProfileComponent::add(uint32_t kind, uint32_t index)
{
    // The kind is tested first, so a bad one never indexes `maps`. The result is also true for an
    // entry that was already there, so it does not tell a new unlock from an old one.
    return kind < kKinds && maps[kind].set(index, 1, false);
}

bool UnlockablesProfileComponent::addCount(uint32_t kind, uint32_t index, uint32_t n)
{
    return kind < kKinds && maps[kind].addCount(index, n);
}

bool UnlockablesProfileComponent::setBadgeCount(uint32_t badge, uint32_t n)
{
    // Replaces the count, where addCount() would add to it.
    return maps[kBadges].set(badge, n, true);
}

bool UnlockablesProfileComponent::erase(uint32_t kind, uint32_t index)
{
    return kind < kKinds && maps[kind].erase(index);
}

uint32_t UnlockablesProfileComponent::valueOf(uint32_t kind, uint32_t index) const
{
    return kind < kKinds ? maps[kind].valueOf(index) : 0;
}

// A short write or read is the profile record's size check to find, so these give 0.
QEerrno UnlockablesProfileComponent::write(QeStream& stream) const
{
    QeBinaryWriter out(&stream);
    QEerrno err = QE_OK;
    // Kinds are saved by position with no tag, so their order is the format: seven maps of 736
    // bytes, then the two selections, 5160 bytes in all. The first failure skips the rest, and a
    // selection of -1 is stored as 0xFFFFFFFF.
    for (uint32_t kind = 0; kind < kKinds && err == QE_OK; ++kind)
        err = maps[kind].write(out);
    if (err == QE_OK)
        err = out.writeU32(uint32_t(selectedSlogan));
    if (err == QE_OK)
        out.writeU32(uint32_t(selectedBanner));
    return QE_OK;
}

QEerrno UnlockablesProfileComponent::read(QeStream& stream)
{
    QeBinaryReader in(&stream);
    QEerrno err = QE_OK;
    // Without replace, an entry already in memory keeps its value over the loaded one, so a load
    // that should mirror the file needs reset() first.
    for (uint32_t kind = 0; kind < kKinds && err == QE_OK; ++kind)
        err = maps[kind].read(in, false);
    if (err == QE_OK)
        err = in.readS32(&selectedSlogan);
    if (err == QE_OK)
        in.readS32(&selectedBanner);
    return QE_OK;
}

// --- Career

void ChampionshipRecord::reset()
{
    // Only the positions and the current event start over. The best position and the lock are left
    // alone, so replaying a championship does not cost the player either.
    for (Event& event : events)
        for (int32_t& position : event.positions)
            position = kNoPosition;
    currentEvent = 0;
}

// A smaller number is the better finish, so the stored value can only go down here.
void ChampionshipRecord::lowerBestPosition(int32_t position)
{
    if (position < bestPosition)
        bestPosition = position;
}

QEerrno ChampionshipRecord::write(QeBinaryWriter& out) const
{
    uint8_t block[kSaveSize];
    // Only column 0 of each event is saved; the other columns live in memory alone. The best
    // position follows the events, and the lock byte comes straight after it with no padding.
    for (uint32_t e = 0; e < kEvents; ++e)
        store32(block + 4 * e, uint32_t(events[e].positions[0]));
    store32(block + 4 * kEvents, uint32_t(bestPosition));
    block[4 * kEvents + 4] = locked;
    return out.getStream()->write(block, kSaveSize);
}

QEerrno ChampionshipRecord::read(QeBinaryReader& in)
{
    uint8_t block[kSaveSize];
    // The block is read whole before any field changes, so a failed read leaves the record
    // untouched.
    const QEerrno err = in.getStream()->readExact(block, kSaveSize);
    if (err != QE_OK)
        return err;
    for (uint32_t e = 0; e < kEvents; ++e)
        events[e].positions[0] = int32_t(load32(block + 4 * e));
    bestPosition = int32_t(load32(block + 4 * kEvents));
    locked = block[4 * kEvents + 4];
    return QE_OK;
}

CareerProfileComponent::CareerProfileComponent()
{
    for (uint32_t i = 0; i < kChampionships; ++i) {
        // reset() sets neither the index nor the lock, so both are given here.
        records[i].index = int32_t(i);
        records[i].reset();
        records[i].locked = i == 0 ? 0 : 1;
    }
}

// Naming the championship that is already current restarts it too, so call this to begin a run and
// not to look a record up; getRecord() does that without changes.
void CareerProfileComponent::setCurrentChampionship(uint32_t index)
{
    if (index >= kChampionships)
        return;
    current = index;
    records[current].reset();
}

QEerrno CareerProfileComponent::write(QeStream& stream) const
{
    QeBinaryWriter out(&stream);
    QEerrno err = QE_OK;
    // A record's place in the sequence is its only identity in the save, as its index is not
    // written.
    for (uint32_t i = 0; i < kChampionships && err == QE_OK; ++i)
        err = records[i].write(out);
    return err;
}

QEerrno CareerProfileComponent::read(QeStream& stream)
{
    QeBinaryReader in(&stream);
    QEerrno err = QE_OK;
    for (uint32_t i = 0; i < kChampionships && err == QE_OK; ++i)
        err = records[i].read(in);
    return err;
}

// --- CustomChampionship

CustomChampionshipRecord::CustomChampionshipRecord()
{
    reset();
}

// Returns the slot filled, or -1 when all kEvents are taken.
int32_t CustomChampionshipRecord::appendEvent(const char* name)
{
    const uint32_t slot = getEventCount();
    if (slot == kEvents)
        return -1;
    ChampionshipRecord::Event& event = events[slot];
    // Zeroing the whole name and copying at most kNameBytes - 1 characters guarantees a
    // terminator, which strncpy alone does not for a long name. It also clears what an earlier
    // event left in the slot, since write() saves every name byte. A null name gives an empty one.
    memset(event.name, 0, sizeof(event.name));
    if (name != nullptr)
        strncpy(event.name, name, kNameBytes - 1);
    for (int32_t& position : event.positions)
        position = ChampionshipRecord::kNoPosition;
    eventCount = slot + 1;
    // The revision goes up when the event list changes: on append, remove, clear and load.
    // Positions, the best position and reset() do not move it.
    ++revision;
    return int32_t(slot);
}

bool CustomChampionshipRecord::removeEvent(uint32_t event)
{
    const uint32_t count = getEventCount();
    if (event >= count)
        return false;
    // Later events move down one slot with their names and positions. Removing event 1 of 4 moves
    // events 2 and 3 to slots 1 and 2, then slot 3 is cleared and the count becomes 3.
    memmove(&events[event], &events[event + 1], (count - event - 1) * sizeof(events[0]));
    events[count - 1] = {};
    eventCount = count - 1;
    ++revision;
    return true;
}

void CustomChampionshipRecord::clearEvents()
{
    // The slots keep their old contents, which write() still saves; appendEvent() wipes each one
    // as it is used again.
    eventCount = 0;
    currentEvent = 0;
    ++revision;
}

void CustomChampionshipRecord::reset()
{
    // Starts the same championship over: the event list, names and best position stay.
    for (ChampionshipRecord::Event& event : events)
        for (int32_t& position : event.positions)
            position = ChampionshipRecord::kNoPosition;
    currentEvent = 0;
}

int32_t CustomChampionshipRecord::getPosition(uint32_t event, uint32_t column) const
{
    // 0 stands for an event outside the list or a bad column, which is distinct from asking for a
    // listed event that holds kNoPosition.
    return event < getEventCount() && column < kColumns ? events[event].positions[column] : 0;
}

void CustomChampionshipRecord::setPosition(uint32_t event, uint32_t column, int32_t position)
{
    // Bounded by the slots and not by the listed events. A position set past the end of the list
    // reads back as 0, and appendEvent() overwrites it when the slot is filled.
    if (event < kEvents && column < kColumns)
        events[event].positions[column] = position;
}

void CustomChampionshipRecord::lowerBestPosition(int32_t position)
{
    if (position < bestPosition)
        bestPosition = position;
}

QEerrno CustomChampionshipRecord::write(QeStream& stream) const
{
    uint8_t block[kSaveSize];
    uint8_t* at = block;
    // Every slot is written, listed or not, which keeps the size fixed. Per event that is the raw
    // name bytes and then all columns; the count, the current event and the best position close
    // the block. The revision is not saved.
    for (const ChampionshipRecord::Event& event : events) {
        memcpy(at, event.name, kNameBytes);
        at += kNameBytes;
        for (int32_t position : event.positions) {
            store32(at, uint32_t(position));
            at += 4;
        }
    }
    store32(at, eventCount);
    store32(at + 4, currentEvent);
    store32(at + 8, uint32_t(bestPosition));
    return stream.write(block, kSaveSize);
}

QEerrno CustomChampionshipRecord::read(QeStream& stream)
{
    uint8_t block[kSaveSize];
    // Nothing is changed until the full block has arrived, so a failed read keeps the present
    // championship and its revision.
    const QEerrno err = stream.readExact(block, kSaveSize);
    if (err != QE_OK)
        return err;
    const uint8_t* at = block;
    for (ChampionshipRecord::Event& event : events) {
        memcpy(event.name, at, kNameBytes);
        event.name[kNameBytes - 1] = '\0'; // a name without its terminator ends at the slot
        at += kNameBytes;
        for (int32_t& position : event.positions) {
            position = int32_t(load32(at));
            at += 4;
        }
    }
    eventCount = load32(at);
    currentEvent = load32(at + 4);
    bestPosition = int32_t(load32(at + 8));
    ++revision;
    return QE_OK;
}

// --- Achievements

QEerrno AchievementsProfileComponent::write(QeStream& stream) const
{
    QeBinaryWriter out(&stream);
    progress.write(out);
    return QE_OK;
}

QEerrno AchievementsProfileComponent::read(QeStream& stream)
{
    QeBinaryReader in(&stream);
    // With replace, a loaded value wins over the one in memory, unlike the unlock maps.
    progress.read(in, true);
    return QE_OK;
}

void AchievementsProfileComponent::addCollectedAwards(uint32_t awarded)
{
    // The collector's bit for achievement 19 + k.
    static const uint8_t kCollectorBit[kCollectedCount] = {8, 3, 0, 6, 2, 7, 4, 9, 10, 1, 5};
    // An absent entry gives 0, so the first award starts from an empty bit set. With `awarded` =
    // 5, k = 0 sets bit 8 and k = 2 sets bit 0, storing 257 for achievements 19 and 21.
    uint32_t bits = progress.valueOf(kCollectorAchievement);
    const uint32_t stored = bits;
    for (uint32_t k = 0; k < kCollectedCount; ++k)
        if ((awarded & (1u << k)) != 0)
            bits |= 1u << kCollectorBit[k];
    // Skipping an unchanged value also avoids inserting an entry of 0 when nothing has been
    // awarded.
    if (bits != stored)
        progress.set(kCollectorAchievement, bits, true);
}

// --- Experience

uint32_t ExperienceProfileComponent::getTrophyCount(uint32_t type) const
{
    return type >= 1 && type <= kTrophyTypes ? trophies[type - 1] : 0;
}

void ExperienceProfileComponent::reset()
{
    for (uint32_t& count : trophies)
        count = 0;
    lastTrio = lastDriver = 0;
    best.clear();
}

// Keeps each championship counted under its best type only. Silver followed by gold in the same
// championship raises the gold count and lowers the silver one; a later bronze or second gold
// changes nothing.
void ExperienceProfileComponent::addTrophy(int32_t championship, int32_t type)
{
    if (championship == -1 || type == -1)
        return;
    const uint32_t newType = uint32_t(type);
    const uint32_t oldType = best.valueOf(uint32_t(championship));
    // contains() is needed because valueOf() also gives 0 for a championship with no trophy yet.
    if (best.contains(uint32_t(championship)) && newType <= oldType)
        return;
    // Stored before the counters move, so a new championship refused by a full map leaves the
    // counts unchanged.
    if (!best.set(uint32_t(championship), newType, true))
        return;
    // A type read from a file may name no counter; a counter never goes below 0.
    if (newType >= 1 && newType <= kTrophyTypes)
        ++trophies[newType - 1];
    // On a championship's first trophy oldType is 0, so no count is taken away.
    if (oldType >= 1 && oldType <= kTrophyTypes && trophies[oldType - 1] > 0)
        --trophies[oldType - 1];
}

QEerrno ExperienceProfileComponent::write(QeStream& stream) const
{
    QeBinaryWriter out(&stream);
    // This order is the format: three counts, the trio and the driver in 20 bytes, then 32 pairs,
    // 276 bytes in all.
    const uint32_t words[5] = {trophies[0], trophies[1], trophies[2], uint32_t(lastTrio), uint32_t(lastDriver)};
    for (uint32_t word : words)
        if (out.writeU32(word) != QE_OK)
            return QE_OK;
    best.write(out);
    return QE_OK;
}

QEerrno ExperienceProfileComponent::read(QeStream& stream)
{
    QeBinaryReader in(&stream);
    // The words are gathered first, so a stream that ends among them leaves the counts and the
    // last choices as they were.
    uint32_t words[5];
    for (uint32_t& word : words)
        if (in.readU32(&word) != QE_OK)
            return QE_OK;
    // Copies the first three words only. The counts are taken from the save and not recomputed
    // from the best trophies read below.
    memcpy(trophies, words, sizeof(trophies));
    lastTrio = int32_t(words[3]);
    lastDriver = int32_t(words[4]);
    best.read(in, true);
    return QE_OK;
}

// --- GameOptions

QEerrno GameOptionsProfileComponent::write(QeStream& stream) const
{
    QeBinaryWriter out(&stream);
    // Written field by field because the struct's own layout has padding: 1 + 4 + 4 + 1 + 4 + 1 +
    // 1 gives the 16 bytes of getSaveSize(). read() must follow the same order.
    QEerrno err = out.writeU8(forceFeedback);
    if (err == QE_OK)
        err = out.writeF32(audioLevels[0]);
    if (err == QE_OK)
        err = out.writeF32(audioLevels[1]);
    if (err == QE_OK)
        err = out.writeU8(audioFlag);
    if (err == QE_OK)
        err = out.writeF32(brightness);
    if (err == QE_OK)
        err = out.writeU8(voiceChat);
    if (err == QE_OK)
        err = out.writeU8(pushToTalk);
    return err;
}

QEerrno GameOptionsProfileComponent::read(QeStream& stream)
{
    QeBinaryReader in(&stream);
    QEerrno err = in.readU8(&forceFeedback);
    if (err == QE_OK)
        err = in.readF32(&audioLevels[0]);
    if (err == QE_OK)
        err = in.readF32(&audioLevels[1]);
    if (err == QE_OK)
        err = in.readU8(&audioFlag);
    if (err == QE_OK)
        err = in.readF32(&brightness);
    if (err == QE_OK)
        err = in.readU8(&voiceChat);
    if (err == QE_OK)
        err = in.readU8(&pushToTalk);
    return err;
}

// --- Loadout

LoadoutComponent::LoadoutComponent()
{
    // 0 is a valid item number, so an empty slot needs -1.
    for (int32_t& slot : slots)
        slot = -1;
}

QEerrno LoadoutComponent::getSlot(uint32_t category, int32_t* item) const
{
    if (category >= kCategories)
        return qevo::QE_ENOENT;
    *item = slots[category];
    return QE_OK;
}

// Only the category is checked. The item is stored as given, with no look at the bought flags, so
// that decision is the caller's.
QEerrno LoadoutComponent::setSlot(uint32_t category, int32_t item)
{
    if (category >= kCategories)
        return qevo::QE_ENOENT;
    slots[category] = item;
    return QE_OK;
}

// Item 37 is bit 5 of word 1. For an item out of range `bought` is not written, so check the
// result before using it.
QEerrno LoadoutComponent::isBought(uint32_t item, bool* bought) const
{
    if (item >= kItems)
        return qevo::QE_ENOENT;
    *bought = (boughtWords[item / 32] >> (item % 32) & 1u) != 0;
    return QE_OK;
}

QEerrno LoadoutComponent::setBought(uint32_t item)
{
    if (item >= kItems)
        return qevo::QE_ENOENT;
    // Setting a flag twice changes nothing, and no method here clears a single one; read()
    // replaces both words.
    boughtWords[item / 32] |= 1u << (item % 32);
    return QE_OK;
}

QEerrno LoadoutComponent::write(QeStream& stream) const
{
    QeBinaryWriter out(&stream);
    // Seven slots take 28 bytes, then the flags of items 0 to 31 and of 32 to 63 take 4 each.
    for (int32_t slot : slots)
        out.writeU32(uint32_t(slot));
    QEerrno err = out.writeU32(boughtWords[0]);
    if (err == QE_OK)
        err = out.writeU32(boughtWords[1]);
    return err;
}

QEerrno LoadoutComponent::read(QeStream& stream)
{
    QeBinaryReader in(&stream);
    for (int32_t& slot : slots)
        in.readS32(&slot);
    QEerrno err = in.readU32(&boughtWords[0]);
    if (err == QE_OK)
        err = in.readU32(&boughtWords[1]);
    return err;
}

} // namespace game
