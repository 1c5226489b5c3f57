// The content device.
#include "architecture/low_level/storage/devices/QeStorageDeviceContent.h"

#include "architecture/low_level/storage/files/QeContentFile.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageRequest.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// Makes content devices for the registry. The value 0 means that the type takes no overlay mounts.
class ContentType : public QeNamedRegistration {
public:
    ContentType() : QeNamedRegistration("content", 0) {}
    QeStorageDevice* create(const QeStorageMountDesc& desc) const override
    {
        // The cast holds because the registry picks this type by the name "content", so only a
        // QeContentMountDesc may return that name.
        const QeContentMountDesc& d = static_cast<const QeContentMountDesc&>(desc);
        if (d.pool == nullptr || d.contentManager == nullptr)
            return nullptr;
        return qeNewFromPool<QeStorageDeviceContent>(d.pool, d);
    }
};

// Constructing this object is what registers the type; it must stay static so that the entry lasts
// as long as the program.
ContentType s_contentType;

// A reader kept with a request whose read stopped at the end of the caller's buffer.
class KeptReader : public QeStorageAttachment {
public:
    // Takes over the open reader, which is deleted with this object unless readContinue has taken
    // it out before.
    KeptReader(QeIAllocPool* owner, QeContentFile* reader, uint64_t next) : pool(owner), file(reader), position(next) {}
    ~KeptReader() override { drop(); }
    void drop()
    {
        qeDeleteFromPool(pool, file);
        file = nullptr;
    }
    // Held here and not looked up through the device, so the reader can be freed from the request
    // alone; the pool must outlive that request.
    QeIAllocPool* pool;
    QeContentFile* file;
    uint64_t position; // just after the bytes read so far
};

} // namespace

QeContentMountDesc::QeContentMountDesc(QeIAllocPool* devicePool, QeContentManager* manager, uint32_t pathMode)
    : QeStorageMountDesc(devicePool), contentManager(manager), mode(pathMode)
{
}

const char* QeContentMountDesc::typeName() const
{
    // Must match the name ContentType registers exactly, as the lookup is case-sensitive.
    return "content";
}

QeStorageDeviceContent::QeStorageDeviceContent(const QeContentMountDesc& desc)
    : pool(desc.pool), contentManager(desc.contentManager), mode(desc.mode)
{
}

QeStorageDeviceContent::~QeStorageDeviceContent() = default;

// Splits a path into a content id and a path inside that content. If the part before the first
// slash parses as an id, the rest is the inner path; otherwise mode 1 takes the whole path as one
// in the base content, and other modes answer QE_EINVAL. In mode 1 "maps/a.bin", with "maps" no
// id, gives the base content and "maps\a.bin". inner must hold QE_STORAGE_PATH_SIZE characters.
QEerrno QeStorageDeviceContent::resolve(const char* path, QeContentId* id, char* inner) const
{
    const char* slash = strchr(path, '/');
    // An id with nothing after its slash does not count as a content path and falls through to the
    // mode check.
    if (slash != nullptr && slash[1] != '\0' &&
        QeContentId::parse(path, static_cast<uint32_t>(slash - path), id) == QE_OK) {
        qeStringCopy(inner, slash + 1, QE_STORAGE_PATH_SIZE);
    } else if (mode == 1) {
        *id = QeContentId::base();
        qeStringCopy(inner, path, QE_STORAGE_PATH_SIZE);
    } else {
        return QE_EINVAL;
    }
    // Later steps rely on this form: listDirectory looks only for backslashes when it cuts off the
    // name.
    qeStringReplaceChar(inner, '/', '\\');
    return QE_OK;
}

QEerrno QeStorageDeviceContent::cancel(QeStorageRequest*)
{
    return QE_OK; // jobs run at once: nothing is ever waiting to be cancelled
}

QEerrno QeStorageDeviceContent::cancelAll()
{
    return QE_OK;
}


void QeStorageDeviceContent::listDirectory(const char* pattern, QeDirectoryListing* listing,
                                           QeStorageRequest* request)
{
    QeContentId id;
    char inner[QE_STORAGE_PATH_SIZE];
    QEerrno err = resolve(pattern, &id, inner);
    if (err != QE_OK) {
        request->complete(err);
        return;
    }
    // Folder and name pattern ("*" when empty), the folder's final separator removed.
    char* cut = strrchr(inner, '\\');
    QePath folderPattern;
    if (cut != nullptr) {
        // An inner path of "maps\" has an empty name and becomes "maps\*", while "maps\*.bin"
        // comes out unchanged. Without any separator the inner path itself is the pattern.
        QePath name(cut + 1);
        *cut = '\0';
        folderPattern.assign(inner);
        folderPattern.append("\\");
        folderPattern.append(name.isEmpty() ? "*" : name.c_str());
    } else {
        folderPattern.assign(inner[0] != '\0' ? inner : "*");
    }
    QeContentListingRef handle;
    err = contentManager->openListing(folderPattern.c_str(), id, &handle);
    if (err != QE_OK) {
        request->complete(err);
        return;
    }
    char entry[QE_STORAGE_PATH_SIZE];
    bool isFolder = false;
    bool any = false;
    while ((err = contentManager->nextListing(handle.get(), entry, sizeof(entry), &isFolder)) == QE_OK) {
        err = isFolder ? listing->addFolder(entry) : listing->addFile(entry);
        if (err != QE_OK)
            break;
        any = true;
    }
    // QE_ENOENT is how the loop normally ends, when no entry is left. It turns into success once
    // something was added; other errors go through as they are, with the entries added so far left
    // in the listing.
    if (err == QE_ENOENT)
        err = any ? QE_OK : QE_ENOENT;
    request->complete(err);
}



void QeStorageDeviceContent::exists(const char* path, QeStorageRequest* request)
{
    QeContentId id;
    char inner[QE_STORAGE_PATH_SIZE];
    QEerrno err = resolve(path, &id, inner);
    if (err == QE_OK) {
        // Existence is tested by opening the file for reading, so the answer is the code that open
        // gives.
        QeContentFile file(contentManager, id, 0);
        err = file.open(inner, QE_FILE_READ);
        if (err == QE_OK)
            file.close();
    }
    request->complete(err);
}

// Takes ownership of an open file: each path either deletes it or hands it to a KeptReader, and
// completes the request once. For a 1000-byte file, offset 200, size 0 and a 512-byte buffer, 800
// bytes are wanted and 512 are read; the status is QE_EFBIG and the kept position is 712.
void QeStorageDeviceContent::readWith(QeContentFile* file, QeStorageBuffer buffer, uint64_t offset, uint32_t size,
                                      bool closeWhenDone, QeStorageRequest* request)
{
    uint64_t fileSize = file->getFileSize64();
    // Also catches an empty file, where even offset 0 is at the end, and keeps the subtraction
    // below from wrapping.
    if (offset >= fileSize) {
        qeDeleteFromPool(pool, file);
        request->complete(QE_ERANGE);
        return;
    }
    uint64_t bytes = fileSize - offset;
    if (size != 0 && size < bytes)
        bytes = size;
    QEerrno status = QE_OK;
    if (bytes > buffer.capacity) {
        bytes = buffer.capacity;
        status = QE_EFBIG;
    }
    uint32_t done = 0;
    // The read may still be running when it returns, so done and the final status count only after
    // the wait. The cast loses nothing, as bytes is at most the 32-bit capacity.
    QEerrno err = file->read(buffer.data, offset, static_cast<uint32_t>(bytes), &done, nullptr);
    if (err == QE_OK) {
        file->wait(QE_WAIT_INFINITE);
        err = file->getStatus();
    }
    // A real read error replaces QE_EFBIG, so a failed read never leaves a reader to continue
    // from.
    if (err != QE_OK)
        status = err;
    if (status == QE_EFBIG && !closeWhenDone) {
        KeptReader* kept = qeNewFromPool<KeptReader>(pool, pool, file, offset + done);
        if (kept != nullptr) {
            // Attached before completion, because readContinue may be waiting on this request and
            // looks for the reader as soon as it wakes. If the KeptReader could not be allocated,
            // the partial result is still reported but cannot be continued.
            request->setAttachment(kept, pool);
            request->complete(status, done);
            return;
        }
    }
    qeDeleteFromPool(pool, file);
    request->complete(status, done);
}

void QeStorageDeviceContent::read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size, uint32_t,
                                  bool closeWhenDone, QeStorageRequest* request)
{
    QeContentId id;
    char inner[QE_STORAGE_PATH_SIZE];
    QEerrno err = resolve(path, &id, inner);
    QeContentFile* file = err == QE_OK ? qeNewFromPool<QeContentFile>(pool, contentManager, id, 0u) : nullptr;
    if (err == QE_OK && file == nullptr)
        err = QE_ENOMEM;
    if (err != QE_OK) {
        request->complete(err);
        return;
    }
    err = file->open(inner, QE_FILE_READ);
    if (err != QE_OK) {
        qeDeleteFromPool(pool, file);
        request->complete(err);
        return;
    }
    // From here on readWith owns the file and completes the request.
    readWith(file, buffer, offset, size, closeWhenDone, request);
}

void QeStorageDeviceContent::readContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint64_t offset,
                                          bool absolute, uint32_t size, bool closeWhenDone, QeStorageRequest* request)
{
    // Blocks until the earlier read is finished, as its status decides everything: QE_OK means
    // nothing is left, QE_EFBIG means there is more, and other codes are passed on.
    QEerrno status = earlier->wait(QE_WAIT_INFINITE);
    if (status == QE_OK) {
        request->complete(QE_ERANGE); // everything was read already
        return;
    }
    if (status != QE_EFBIG) {
        request->complete(status);
        return;
    }
    // The cast relies on the earlier request having been run by this device, which attaches
    // nothing but a KeptReader.
    KeptReader* kept = static_cast<KeptReader*>(earlier->getAttachment());
    // A buffer smaller than the earlier result is refused before the reader is touched, so the
    // call can be repeated with a larger one.
    if (kept == nullptr || kept->file == nullptr || buffer.capacity < earlier->getResult()) {
        request->complete(QE_EINVAL);
        return;
    }
    QeContentFile* file = kept->file;
    // With a kept position of 712, a relative offset of 0 reads on from 712, while an absolute 0
    // starts the file again.
    uint64_t from = absolute ? offset : kept->position + offset;
    // A second continuation of the same earlier request now gets QE_EINVAL; the next one must name
    // the new request, which holds the reader if data is still left.
    kept->file = nullptr; // taken over by this job
    readWith(file, buffer, from, size, closeWhenDone, request);
}

void QeStorageDeviceContent::readAligned(const char* path, QeIAllocPool* bufferPool, uint32_t alignment, uint32_t,
                                         QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size, uint32_t,
                                         uint32_t extraBytes, QeStorageRequest* request)
{
    QeContentId id;
    char inner[QE_STORAGE_PATH_SIZE];
    QEerrno err = resolve(path, &id, inner);
    if (err != QE_OK) {
        request->complete(err);
        return;
    }
    QeContentFile file(contentManager, id, 0);
    err = file.open(inner, QE_FILE_READ);
    if (err != QE_OK) {
        request->complete(err);
        return;
    }
    uint64_t fileSize = file.getFileSize64();
    if (offset >= fileSize) {
        request->complete(QE_ERANGE);
        return;
    }
    uint64_t left = fileSize - offset;
    uint64_t bytes = size != 0 && size < left ? size : left;
    uint64_t unit = alignment != 0 ? alignment : 1;
    // Rounds up to whole alignment units, with 0 counting as 1: 1000 bytes plus 1 extra at
    // alignment 256 give 1024.
    uint64_t total = (bytes + extraBytes + unit - 1) / unit * unit;
    // Pool sizes and buffer capacities are 32-bit. As bytes is never above total, this check
    // covers the cast in the read below too.
    if (total > 0xFFFFFFFFu) {
        request->complete(QE_ERANGE);
        return;
    }
    void* block = bufferPool->allocate(static_cast<uint32_t>(total), alignment);
    if (block == nullptr) {
        request->complete(QE_ENOMEM);
        return;
    }
    *outBuffer = {block, static_cast<uint32_t>(total)};
    // outBuffer is already filled in, so the caller owns the block and must free it even when the
    // read fails.
    uint32_t done = 0;
    err = file.read(block, offset, static_cast<uint32_t>(bytes), &done, nullptr);
    if (err == QE_OK) {
        file.wait(QE_WAIT_INFINITE);
        err = file.getStatus();
    }
    request->complete(err, done < bytes ? done : bytes);
}









void QeStorageDeviceContent::getFileSize(const char* path, uint64_t* size, uint64_t* storedSize, uint64_t* roundedSize,
                                         QeStorageRequest* request)
{
    *size = *storedSize = *roundedSize = 0;
    QeContentId id;
    char inner[QE_STORAGE_PATH_SIZE];
    QEerrno err = resolve(path, &id, inner);
    if (err == QE_OK) {
        // The stored size equals the plain size here, and the rounded size goes up to a multiple
        // of 32768: 0 stays 0, 1 gives 32768, and 40000 gives 65536. If the path or the open
        // fails, all three remain 0.
        QeContentFile file(contentManager, id, 0);
        err = file.open(inner, QE_FILE_READ);
        if (err == QE_OK) {
            *size = *storedSize = file.getFileSize64();
            *roundedSize = (*size + 0x7FFF) & ~static_cast<uint64_t>(0x7FFF);
        }
    }
    request->complete(err);
}



} // namespace qevo
