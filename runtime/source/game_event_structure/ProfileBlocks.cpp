// The profile's save blocks; fields go through the stream little-endian, one at a time.
#include "game_event_structure/ProfileBlocks.h"

#include "game_event_structure/StatsTable.h"

#include "base/core/streams/QeStream.h"

#include <cstring>

namespace game {

using qevo::QEerrno;
using qevo::QeStream;

// An unsigned field of `bytes` bytes (4 or 8), little-endian.
static QEerrno writeField(QeStream& stream, uint64_t value, uint32_t bytes)
{
    // Eight bytes is the largest field the buffer holds. The lowest byte goes first: 0x0102 in 4
    // bytes becomes 02 01 00 00.
    uint8_t out[8];
    for (uint32_t i = 0; i < bytes; ++i)
        out[i] = uint8_t(value >> (8 * i));
    return stream.write(out, bytes);
}

static QEerrno readField(QeStream& stream, uint32_t bytes, uint64_t* out)
{
    uint8_t in[8];
    QEerrno err = stream.readExact(in, bytes);
    // On a failed read the caller's value is left as it was.
    if (err != qevo::QE_OK)
        return err;
    uint64_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        value |= uint64_t(in[i]) << (8 * i);
    *out = value;
    return qevo::QE_OK;
}

static QEerrno writeFloat(QeStream& stream, float value)
{
    uint32_t bits;
    // The bit pattern is copied, not converted, so the float comes back exactly as it was saved.
    memcpy(&bits, &value, 4);
    return writeField(stream, bits, 4);
}

static QEerrno readFloat(QeStream& stream, float* out)
{
    uint64_t bits = 0;
    QEerrno err = readField(stream, 4, &bits);
    if (err == qevo::QE_OK) {
        const uint32_t word = uint32_t(bits);
        memcpy(out, &word, 4);
    }
    return err;
}

float DifficultyProfileBlock::getRaceModeValue(uint32_t mode) const
{
    return mode < kRaceModes ? data.mode[mode] : 0.0f;
}

void DifficultyProfileBlock::setRaceModeValue(uint32_t mode, float value)
{
    if (mode < kRaceModes)
        data.mode[mode] = value;
}

QEerrno DifficultyProfileBlock::write(QeStream& stream) const
{
    // Global, history, then the modes: read relies on this same order. The first error ends the
    // writing.
    QEerrno err = writeFloat(stream, data.global);
    if (err == qevo::QE_OK)
        err = writeFloat(stream, data.history);
    for (uint32_t i = 0; i < kRaceModes && err == qevo::QE_OK; ++i)
        err = writeFloat(stream, data.mode[i]);
    return err;
}

QEerrno DifficultyProfileBlock::read(QeStream& stream)
{
    // Everything is read into a local array first, so a stream that ends early never leaves the
    // record half old and half new; it goes back to the defaults instead.
    float fields[2 + kRaceModes];
    for (float& field : fields) {
        QEerrno err = readFloat(stream, &field);
        if (err != qevo::QE_OK) {
            setDefaults();
            return err;
        }
    }
    data.global = fields[0];
    data.history = fields[1];
    // Copies the whole mode array, so kRaceModes must cover every element of it.
    memcpy(data.mode, fields + 2, sizeof(data.mode));
    return qevo::QE_OK;
}

// The saved tables, in save order.
static const uint32_t kSavedStatsTables[4] = {1, 2, 3, 5};

StatsProfileBlock::StatsProfileBlock(ProfileStatsTable* const tables[6])
{
    // Picks tables by the saved numbers, so saved[3] is tables[5]; tables 0 and 4 are never saved.
    for (uint32_t i = 0; i < 4; ++i)
        saved[i] = tables[kSavedStatsTables[i]];
}

StatsProfileBlock::StatsProfileBlock()
{
    // All six tables are made, including the two that are not saved. The definition is
    // dereferenced unchecked, so each of the six consecutive ids needs one.
    for (uint32_t i = 0; i < 6; ++i)
        owned[i] = new StatsTable(*statsDefinitionOf(kStatsRacePersonal + i));
    for (uint32_t i = 0; i < 4; ++i)
        saved[i] = owned[kSavedStatsTables[i]];
}

StatsProfileBlock::~StatsProfileBlock()
{
    // Only the owned array is deleted; saved merely points at some of the same tables.
    for (StatsTable* table : owned)
        delete table;
}

QEerrno StatsProfileBlock::write(QeStream& stream) const
{
    QEerrno result = qevo::QE_OK;
    for (ProfileStatsTable* table : saved) {
        if (table == nullptr)
            continue;
        QEerrno err = table->write(stream);
        // A failure does not stop the remaining tables from being written; the last error is the
        // one returned.
        if (err != qevo::QE_OK)
            result = err;
    }
    return result;
}

QEerrno StatsProfileBlock::read(QeStream& stream)
{
    for (ProfileStatsTable* table : saved) {
        if (table == nullptr)
            continue;
        QEerrno err = table->read(stream);
        if (err != qevo::QE_OK) {
            // One failed table resets all the saved ones, including those already read, so loaded
            // and default statistics are not mixed.
            for (ProfileStatsTable* reset : saved)
                if (reset != nullptr)
                    reset->setDefaults();
            return err;
        }
    }
    return qevo::QE_OK;
}

uint32_t StatsProfileBlock::getSaveSize() const
{
    uint32_t size = 0;
    // Leaves out null tables just as write does, so the size matches the tables written.
    for (ProfileStatsTable* table : saved)
        if (table != nullptr)
            size += table->getSaveSize();
    return size;
}

void TimeTrialProfileBlock::setDefaults()
{
    for (uint32_t i = 0; i < kEntries; ++i)
        saved[i] = unsaved[i] = kNoTime;
}

QEerrno TimeTrialProfileBlock::getEntry(uint32_t table, uint32_t index, uint64_t* out) const
{
    // The bounds keep table * 20 + index within 0 to 59; table 2, index 19 is the last entry.
    if (table > 2 || index > 19)
        return qevo::QE_EINVAL;
    *out = saved[table * 20 + index];
    return qevo::QE_OK;
}

void TimeTrialProfileBlock::setEntry(uint32_t number, uint32_t low, uint32_t high)
{
    // Replaces the saved time without comparing, unlike reportTime, and leaves the unsaved one
    // alone. The halves join as high * 2^32 + low.
    if (number < kEntries)
        saved[number] = uint64_t(high) << 32 | low;
}

QEerrno TimeTrialProfileBlock::reportTime(uint32_t kartClass, uint32_t track, uint64_t milliseconds)
{
    if (kartClass > 2 || track > 19)
        return qevo::QE_EINVAL;
    const uint32_t number = kartClass * 20 + track;
    // The two times are compared separately, as they can differ: with 60000 saved and 65000
    // unsaved, a report of 61000 changes only the unsaved one. An equal time changes nothing.
    if (milliseconds < saved[number])
        saved[number] = milliseconds;
    if (milliseconds < unsaved[number])
        unsaved[number] = milliseconds;
    return qevo::QE_OK;
}

QEerrno TimeTrialProfileBlock::write(QeStream& stream) const
{
    // Only the saved times go out, 8 bytes each, with no count in front, so read expects exactly
    // kEntries of them.
    for (uint64_t entry : saved) {
        QEerrno err = writeField(stream, entry, 8);
        if (err != qevo::QE_OK)
            return err;
    }
    return qevo::QE_OK;
}

QEerrno TimeTrialProfileBlock::read(QeStream& stream)
{
    uint64_t entries[kEntries];
    for (uint64_t& entry : entries) {
        QEerrno err = readField(stream, 8, &entry);
        if (err != qevo::QE_OK) {
            // A failed read resets the unsaved times as well, whereas a successful one leaves them
            // as they are.
            setDefaults();
            return err;
        }
    }
    memcpy(saved, entries, sizeof(saved));
    return qevo::QE_OK;
}

} // namespace game
