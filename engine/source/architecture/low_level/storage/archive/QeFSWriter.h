// Builds archive volumes (main or patch) in the layout QeFSIndex reads: the signed or plain
// index, then the stored blocks of every file (plain, raw deflate or AES). For the content
// tools and tests; the game only reads volumes. One volume file holds the index and the data.
#pragma once
#include "architecture/low_level/storage/archive/QeFSFormat.h"
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeArchiveSigner;
class QeIAllocPool;

struct QeFSWriterDesc {
    uint32_t blockSize;     // bytes per block; a multiple of 32768
    int32_t deflateLevel;   // 1 to 9; 0 stores every block plain
    bool patch;             // a patch volume: every folder list ends with a chain-link entry
    const char* keyText;    // 64 hexadecimal characters: the index and AES block key
    const char* volumeName; // name of the volume file as the index lists it ("win_000.qfs")
};
QeFSWriterDesc qeFSWriterDefaults();

// Per-file choices for addFile.
enum : uint32_t {
    QE_FS_WRITE_ENCRYPT = 1,  // blocks stored AES-enciphered
    QE_FS_WRITE_STORE = 2,    // blocks stored plain, never deflated
    QE_FS_WRITE_EXTERNAL = 4, // entry flagged as living outside the archive
};

class QeFSWriter {
public:
    QeFSWriter(QeIAllocPool& pool, const QeFSWriterDesc& desc);
    ~QeFSWriter();
    QeFSWriter(const QeFSWriter&) = delete;
    QeFSWriter& operator=(const QeFSWriter&) = delete;

    // Adds a file; `data` stays the caller's and must live until build. Components are joined
    // by "/" (or "\"); names are kept as given and compared without regard to ASCII case.
    // 17 when the path is already a file or folder; 22 for an empty component, a path of
    // QE_FS_PATH_CHARS characters or more, or a component that is already a file; 12 on memory.
    QEerrno addFile(const char* path, const void* data, uint32_t size, uint32_t flags);

    // Builds the volume: signed with `signer`, or plain (unsigned) when it is null.
    // 22 for a bad description or no files; 12 on memory; the signer's code.
    QEerrno build(const QeArchiveSigner* signer);
    const uint8_t* volumeData() const { return volume.size() != 0 ? &volume[0] : nullptr; }
    uint32_t volumeSize() const { return volume.size(); }
    uint32_t indexSize() const { return indexBytes; }

    struct Item {
        uint32_t name;       // offset in names
        uint32_t parent;     // item number; 0 is the invisible top folder
        uint32_t firstChild; // 0: none
        uint32_t next;       // 0: none
        uint32_t flags;      // QE_FS_WRITE_* plus folder
        const uint8_t* data;
        uint32_t size;
        uint32_t entry;      // entry number, set by build
    };

private:
    QEerrno addTop();
    QEerrno findOrAdd(uint32_t parent, const char* name, uint32_t length, bool folder, uint32_t* item);
    QEerrno encodeBlocks(const Item& item, uint32_t* firstBlock, bool* encoded);
    QEerrno appendData(const uint8_t* bytes, uint32_t n);

    QeIAllocPool* pool;
    QeFSWriterDesc desc;
    char keyText[65];
    char volumeName[QE_FS_PATH_CHARS];
    QeArray<Item> items;
    QeArray<char> names;
    QeArray<uint32_t> order;  // items in entry order
    QeArray<uint32_t> blocks; // pairs {cumulative stored size, encoding}
    QeArray<uint8_t> data;    // stored blocks, in entry order
    QeArray<uint8_t> volume;
    uint8_t* scratch;         // one block's encoding room
    uint32_t indexBytes;
};

} // namespace qevo
