/*
 * Loads event tracks from a package's channel list into private copies, so the source data may go
 * away after the read. Reading first sizes an array with one entry per listed channel, then
 * fetches each channel's key count and two offsets, and finally copies its times and texts from
 * the data area. A bad channel leaves an empty track at its position, which keeps later indices in
 * line with the list. Running out of memory while tracks are being filled drops the whole set.
 */
#include "engine/systems/animation/keyframes/QeKeyframeEventTrackSet.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/animation/keyframes/QeKeyframePackageValues.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include <cstring>

namespace qevo {

static void freeTrack(QeIAllocPool& pool, QeKeyframeEventTrack& track)
{
    if (track.texts != nullptr) {
        for (uint32_t k = 0; k < track.keyCount; ++k) {
            // When a read stops inside the text loop, the texts it did not reach are still null
            // and are skipped here.
            if (track.texts[k] != nullptr)
                pool.deallocate(track.texts[k]);
        }
        pool.deallocate(track.texts);
    }
    if (track.times != nullptr)
        pool.deallocate(track.times);
    // Back to the empty state, so a later clear() over the same entry finds nothing to free twice.
    track = QeKeyframeEventTrack{0, nullptr, nullptr};
}

void QeKeyframeEventTrackSet::clear()
{
    if (tracks == nullptr)
        return;
    QeIAllocPool& pool = *qeKeyframePool();
    for (uint32_t i = 0; i < trackTotal; ++i)
        freeTrack(pool, tracks[i]);
    pool.deallocate(tracks);
    tracks = nullptr;
    trackTotal = 0;
}

// Copies one track's keys; 14 when they do not lie in the data, 12 when out of memory.
static QEerrno readTrack(QeIAllocPool& pool, const uint8_t* data, uint32_t dataSize, uint32_t keyCount,
                         uint32_t textOffset, uint32_t timesOffset, QeKeyframeEventTrack& track)
{
    // Sums are formed in 64 bits so that they cannot wrap: offset 0xFFFFFFFC with 2 keys gives
    // 0x100000004 and is rejected, where 32 bits would give 4 and pass.
    if (data == nullptr || uint64_t(timesOffset) + uint64_t(keyCount) * 4u > dataSize ||
        uint64_t(textOffset) + uint64_t(keyCount) * 4u > dataSize) // every text needs its length word
        return qeSetErrno(QE_EFAULT);
    if (keyCount == 0)
        return QE_OK;
    track.times = static_cast<float*>(pool.allocate(keyCount * 4u, 4));
    track.texts = static_cast<char**>(pool.allocate(keyCount * uint32_t(sizeof(char*)), 8));
    track.keyCount = keyCount;
    if (track.times == nullptr || track.texts == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memset(track.texts, 0, keyCount * sizeof(char*));
    memcpy(track.times, data + timesOffset, keyCount * 4u);
    // Texts have no offset table, so each position follows from the previous length. With texts of
    // 2 and 5 bytes starting at 16, the length words sit at 16 and 22; the second is unaligned,
    // hence the memcpy into length.
    uint64_t at = textOffset;
    for (uint32_t k = 0; k < keyCount; ++k) {
        uint32_t length;
        if (at + 4 > dataSize)
            return qeSetErrno(QE_EFAULT);
        memcpy(&length, data + at, 4);
        at += 4;
        if (at + length > dataSize)
            return qeSetErrno(QE_EFAULT);
        char* text = static_cast<char*>(pool.allocate(length + 1, 1));
        if (text == nullptr)
            return qeSetErrno(QE_ENOMEM);
        memcpy(text, data + at, length);
        text[length] = 0;
        track.texts[k] = text;
        at += length;
    }
    return QE_OK;
}

QEerrno QeKeyframeEventTrackSet::read(const QeValuePackage& package, uint32_t setOffset, const void* data,
                                      uint32_t dataSize)
{
    QeValueListBlock list;
    QEerrno err = qeKeyframeReadList(package, setOffset, "channels", &list);
    if (err != 0)
        return err;
    QeIAllocPool* pool = qeKeyframePool();
    uint64_t bytes = uint64_t(list.count) * sizeof(QeKeyframeEventTrack);
    // An empty list still asks for 8 bytes, so a null result here means failure and not zero
    // tracks.
    void* memory = pool != nullptr && bytes <= 0xFFFFFFF0u ? pool->allocate(bytes == 0 ? 8 : uint32_t(bytes), 8)
                                                           : nullptr;
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    clear();
    tracks = static_cast<QeKeyframeEventTrack*>(memory);
    trackTotal = list.count;
    // Entries must be empty before the loop below, because skipped channels stay as they are and
    // clear() walks all of them.
    for (uint32_t i = 0; i < trackTotal; ++i)
        tracks[i] = QeKeyframeEventTrack{0, nullptr, nullptr};

    QEerrno last = QE_OK;
    for (uint32_t i = 0; i < trackTotal; ++i) {
        uint32_t trackSet = 0;
        if ((err = qeKeyframeListSet(list, i, &trackSet)) != 0) {
            last = err;
            continue;
        }
        const char* name = nullptr; // read for its code only: tracks are found by position
        if ((err = qeKeyframeReadText(package, trackSet, "name", &name)) != 0)
            last = err;
        uint32_t keyCount = 0, textOffset = 0, timesOffset = 0;
        // Kept apart from err, which the next successful read would reset to 0. A failed name does
        // not count here, so such a track still gets its keys.
        QEerrno valueErr = QE_OK;
        if ((err = qeKeyframeReadU32(package, trackSet, "keycount", &keyCount)) != 0)
            valueErr = err;
        if ((err = qeKeyframeReadU32(package, trackSet, "keyptr", &textOffset)) != 0)
            valueErr = err;
        if ((err = qeKeyframeReadU32(package, trackSet, "timesptr", &timesOffset)) != 0)
            valueErr = err;
        if (valueErr != 0) {
            last = valueErr;
            continue;
        }
        err = readTrack(*pool, static_cast<const uint8_t*>(data), dataSize, keyCount, textOffset, timesOffset,
                        tracks[i]);
        // Unlike a range error, this ends the read at once and also frees the tracks already
        // loaded.
        if (err == QE_ENOMEM) {
            clear();
            return err;
        }
        if (err != 0) {
            qeTraceChannel("ANIM", "event track %u: %u keys outside the %u data bytes\n", i, keyCount, dataSize);
            // The failure may come after some texts were copied; freeing them leaves the track
            // with no keys instead of part of them.
            freeTrack(*pool, tracks[i]);
            last = err;
        }
    }
    return last;
}

} // namespace qevo
