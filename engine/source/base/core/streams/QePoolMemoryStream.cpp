// Pool-backed memory stream loaded from a file.
#include "base/core/streams/QePoolMemoryStream.h"

#include "base/core/streams/QeCrtFileStream.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

// Fills one pool block with a whole file's bytes plus zero padding and hands it to the inherited
// read side. loadFile keeps the block in a local pointer and sets data, blockSize and position
// only after the read has succeeded, so a failed load leaves the stream empty. clear undoes that,
// and both close and the destructor go through it.
QePoolMemoryStream::QePoolMemoryStream(QeIAllocPool* ownerPool) : pool(ownerPool)
{
}

QePoolMemoryStream::~QePoolMemoryStream()
{
    clear();
}

QEerrno QePoolMemoryStream::close()
{
    clear();
    return QE_OK;
}

void QePoolMemoryStream::clear()
{
    if (data != nullptr)
        pool->deallocate(data);
    data = nullptr;
    blockSize = 0;
    position = 0;
}

QEerrno QePoolMemoryStream::loadFile(const char* path, uint32_t extraBytes)
{
    clear();
    QeCrtFileStream file;
    QEerrno err = file.open(path, QeCrtFileStream::ModeRead);
    if (err != QE_OK)
        return err;
    uint32_t fileSize = file.size();
    // The sum is taken in 64 bits because a wrapped 32-bit total would allocate a block smaller
    // than the file.
    if (uint64_t(fileSize) + extraBytes > UINT32_MAX) {
        file.close();
        return QE_ENOMEM;
    }
    uint32_t total = fileSize + extraBytes;
    if (total == 0) {
        file.close();
        return QE_OK;
    }
    uint8_t* block = static_cast<uint8_t*>(pool->allocate(total, 1));
    if (block == nullptr) {
        file.close();
        return QE_ENOMEM;
    }
    memset(block + fileSize, 0, extraBytes);
    err = file.readExact(block, fileSize);
    file.close();
    if (err != QE_OK) {
        pool->deallocate(block);
        return QE_EOVERFLOW;
    }
    data = block;
    blockSize = total;
    position = 0;
    return QE_OK;
}

} // namespace qevo
