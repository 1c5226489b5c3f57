// The game-value file ('GVDB'): little-endian, unaligned. A header of the layer key (u32) and the
// record count N (u32), then N records back to back: name hash (u32, djb2 of the dotted name),
// kind (u8), text length L (u32), L bytes of text and a zero byte. Only the hashes of names are
// stored. The reader checks every field against the file's size before it is used, so a record
// it gives is whole and its text terminated where the file says.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {

static const uint32_t kGameValueAssetType = 0x42445647; // 'G','V','D','B' in memory order
static const uint32_t kGameValueHeaderBytes = 8;
static const uint32_t kGameValueRecordBytes = 10; // a record without its text

struct GameValueRecord {
    uint32_t nameHash;
    uint8_t kind;
    uint32_t length;  // bytes of text, terminator not counted
    const char* text; // inside the file's bytes, terminated at text[length]
};

class GameValueRecordReader {
public:
    // 0, or 5 (traced) when the bytes cannot hold the header. The bytes must outlive the reader.
    qevo::QEerrno open(const void* data, uint32_t size);
    // 0 and the next record; 2 once all N records were given and nothing follows them; 5 (traced)
    // for a record that runs past the end, lacks its terminator or holds a zero inside its text,
    // and for bytes after the last record. After a 5 every call gives 5.
    qevo::QEerrno next(GameValueRecord* out);

    uint32_t getLayerKey() const { return layerKey; }
    uint32_t getRecordCount() const { return recordCount; }
    uint32_t getRecordsRead() const { return recordsRead; }

private:
    qevo::QEerrno fail(const char* what);

    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint32_t cursor = 0;
    uint32_t layerKey = 0;
    uint32_t recordCount = 0;
    uint32_t recordsRead = 0;
    bool failed = true; // until open succeeds
};

uint32_t gameValueHashName(const char* name); // djb2 over signed bytes, case kept

} // namespace game
