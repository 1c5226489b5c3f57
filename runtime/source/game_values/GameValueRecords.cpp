// The checked walk over a game-value file's records.
#include "game_values/GameValueRecords.h"

#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"

#include <cstring>

namespace game {

using qevo::QEerrno;

// Joining single bytes works at any alignment and gives the same number on machines of either byte
// order.
static uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t gameValueHashName(const char* name)
{
    return qevo::qeHashDjb2(name, strlen(name));
}

// The fields are reset before the size check, so a reader can be opened again after a failure, and
// a failed open reports a key and count of 0.
QEerrno GameValueRecordReader::open(const void* data, uint32_t dataSize)
{
    bytes = static_cast<const uint8_t*>(data);
    size = dataSize;
    cursor = kGameValueHeaderBytes;
    recordsRead = 0;
    layerKey = 0;
    recordCount = 0;
    failed = false;
    if (bytes == nullptr || size < kGameValueHeaderBytes)
        return fail("file shorter than its header");
    layerKey = readU32(bytes);
    recordCount = readU32(bytes + 4);
    return qevo::QE_OK;
}

QEerrno GameValueRecordReader::fail(const char* what)
{
    failed = true;
    qevo::qeTrace("GameValueData: %s at byte %u of %u (record %u of %u)\n", what, cursor, size, recordsRead, recordCount);
    return qevo::QE_EIO;
}

QEerrno GameValueRecordReader::next(GameValueRecord* out)
{
    if (failed)
        return qevo::QE_EIO;
    if (recordsRead == recordCount) {
        if (cursor != size)
            return fail("bytes after the last record");
        return qevo::QE_ENOENT;
    }
    // Sizes are compared as remainders, so no sum can wrap.
    const uint32_t left = size - cursor;
    if (left < kGameValueRecordBytes)
        return fail("record header cut short");
    const uint8_t* p = bytes + cursor;
    const uint32_t length = readU32(p + 5);
    // The 10 record bytes already include the terminator, so text[length] below is still inside
    // the file. With 14 bytes left, a text of 4 passes and its zero is the last byte.
    if (length > left - kGameValueRecordBytes)
        return fail("record text runs past the end");
    const char* text = reinterpret_cast<const char*>(p + 9);
    if (text[length] != '\0')
        return fail("record text without its terminator");
    if (memchr(text, 0, length) != nullptr)
        return fail("record text with a zero inside");
    // The record and the cursor change only after the checks above, so a refused record leaves
    // `out` untouched.
    out->nameHash = readU32(p);
    out->kind = p[4];
    out->length = length;
    out->text = text;
    cursor += kGameValueRecordBytes + length;
    ++recordsRead;
    return qevo::QE_OK;
}

} // namespace game
