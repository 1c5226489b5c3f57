// Read-only memory stream whose block comes from a pool and is filled from a file with one
// read. The stream owns the block and returns it to the pool on clear, close or destruction.
#pragma once
#include "base/core/streams/QeMemoryStream.h"

namespace qevo {

class QeIAllocPool;

class QePoolMemoryStream : public QeMemoryReadStream {
public:
    explicit QePoolMemoryStream(QeIAllocPool* pool);
    ~QePoolMemoryStream() override;

    QEerrno close() override; // clear

    // Loads the whole file plus extraBytes zero bytes after it (callers pass 1 to get a
    // terminated text). The file stream's code when it cannot be opened; 12 when the pool
    // fails; 84 for a short read. A block held before is released first.
    QEerrno loadFile(const char* path, uint32_t extraBytes);
    void clear();

private:
    QeIAllocPool* pool;
};

} // namespace qevo
