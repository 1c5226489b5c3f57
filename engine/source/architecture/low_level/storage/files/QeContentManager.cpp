// The content manager: content ids, their folders and the overlapped service of content files.
#include "architecture/low_level/storage/files/QeContentManager.h"

#include "base/core/text/QeStringUtil.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32File.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace qevo {

// Maps a content id to a folder and runs unbuffered overlapped reads and listings beneath it.
// classify sorts ids into four classes; openFile and openListing use the class to pick the base
// folder or a pack's folder, then hand out a counted record from a fixed pool. A read goes through
// openFile, readFile and waitFile, and the record's event doubles as its busy flag, so one record
// carries one read at a time. Base content opens only after initialise or setBaseFolder has filled
// the base folder. packLock covers the pack list and changes to the base folder, while initLock
// serialises initialise.
static constexpr uint32_t kRecordSlots = 32;
static constexpr uint32_t kListingSlots = 4;

QeContentId QeContentId::make(const char* text, int32_t value)
{
    QeContentId id;
    qeStringCopy(id.name, text, sizeof(id.name));
    id.number = value;
    return id;
}

QeContentId QeContentId::base()
{
    return make("0", 0);
}

QeContentId QeContentId::none()
{
    return make("", -1);
}

// Name and number are both derived from the value, so 3 gives the name "3" and 26 would give "1a".
// Eight hexadecimal digits and the terminator fit easily in the 16 bytes.
QeContentId QeContentId::fixed(int32_t value)
{
    char text[16];
    snprintf(text, sizeof(text), "%x", static_cast<unsigned>(value));
    return make(text, value);
}

bool QeContentId::isNone() const
{
    return name[0] == '\0' && number == -1;
}

bool QeContentId::operator==(const QeContentId& other) const
{
    return number == other.number && strcmp(name, other.name) == 0;
}

// The number is padded to eight digits so that parse can split the text without a separator: name
// "3" with number 3 becomes "000000033".
void QeContentId::format(char* out, uint32_t size) const
{
    snprintf(out, size, "%08x%s", static_cast<unsigned>(number), name);
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QEerrno QeContentId::parse(const char* text, uint32_t length, QeContentId* out)
{
    // The lower bound is tested before the subtraction, which would otherwise wrap. Lengths 8 to
    // 39 pass: 8 leaves an empty name, and 39 leaves 31 characters plus the terminator, filling
    // the 32-byte name.
    if (text == nullptr || length < 8 || length - 8 > 31)
        return qeSetErrno(QE_EINVAL);
    // Accumulates unsigned so that all 32 bits can be used; "ffffffff" becomes -1 after the cast,
    // matching what format prints for -1. The output id is untouched if a digit is bad.
    uint32_t value = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        int d = hexDigit(text[i]);
        if (d < 0)
            return qeSetErrno(QE_EINVAL);
        value = value * 16 + static_cast<uint32_t>(d);
    }
    out->number = static_cast<int32_t>(value);
    memcpy(out->name, text + 8, length - 8);
    out->name[length - 8] = '\0';
    return QE_OK;
}

QeContentFileRecord::QeContentFileRecord(QeIAllocPool* pool)
    : owningPool(pool), valid(false), fileSize(0), file(nullptr), event(false, true), byteCount(nullptr)
{
    // The platform structure is built in raw storage inside the record, so it stays at one address
    // for as long as a running read needs it.
    new (overlapped.bytes) w32::Overlapped();
}

QeContentFileRecord::~QeContentFileRecord()
{
    if (file != nullptr)
        w32::closeFile(file);
}

// The record was placed in a pool block, so it is destroyed by hand rather than with delete. The
// pool pointer is copied first because the member is gone once the destructor has run.
void QeContentFileRecord::recycle()
{
    QeIAllocPool* pool = owningPool;
    this->~QeContentFileRecord();
    pool->deallocate(this);
}

QeContentListingRecord::QeContentListingRecord(QeIAllocPool* pool)
    : owningPool(pool), valid(false), started(false), find(nullptr)
{
    pattern[0] = '\0';
}

QeContentListingRecord::~QeContentListingRecord()
{
    if (find != nullptr)
        w32::findClose(find);
}

void QeContentListingRecord::recycle()
{
    QeIAllocPool* pool = owningPool;
    this->~QeContentListingRecord();
    pool->deallocate(this);
}

QeContentManager::QeContentManager(QeIAllocPool* owner, QeIAllocPool* records, QeIAllocPool* listings)
    : initialised(false), lastFlag(0), pool(owner),
      recordPool(records, kRecordSlots, sizeof(QeContentFileRecord), "CONTENT_FILES"),
      listingPool(listings, kListingSlots, sizeof(QeContentListingRecord), "CONTENT_LISTINGS"), packs(*owner),
      state(0), done(false, true), lastResult(QE_OK)
{
    // Fills all four slots with the default handler, so getRetryHandler returns null only for a
    // class of 4 or more.
    for (QeIoRetryHandler*& h : retryHandlers)
        h = qeDefaultIoRetryHandler();
    baseFolder[0] = '\0';
    oneFolder[0] = '\0';
}

QeContentManager::~QeContentManager() = default;

QEerrno QeContentManager::run()
{
    if (state != 0)
        return QE_EINVAL;
    char path[QE_STORAGE_PATH_SIZE];
    uint32_t n = w32::getModuleFileName(path, sizeof(path));
    // A length that reaches the end of the buffer is treated as a truncated path and refused.
    if (n == 0 || n >= sizeof(path) - 1)
        return QE_EIO;
    w32::pathRemoveFileSpec(path);
    packLock.lock();
    // A folder already given through setBaseFolder is kept; the executable's folder only fills an
    // empty one.
    if (baseFolder[0] == '\0')
        strcpy(baseFolder, path);
    packLock.unlock();
    initialised = true;
    return QE_OK;
}

// Runs the search on the calling thread, bracketed by resetting and setting the done event that
// waitResult waits on. A failed run leaves initialised false, so the call may be repeated; after a
// success it returns QE_EALREADY.
QEerrno QeContentManager::initialise(uint8_t flag)
{
    initLock.lock();
    if (initialised) {
        initLock.unlock();
        return qeSetErrno(QE_EALREADY);
    }
    if (done.tryWait() != QE_OK) {
        initLock.unlock();
        return qeSetErrno(QE_EBUSY);
    }
    done.reset();
    lastFlag = flag;
    state = 0;
    lastResult = run();
    done.set();
    initLock.unlock();
    return lastResult;
}

QEerrno QeContentManager::waitResult(QEerrno* result, uint32_t timeout)
{
    QEerrno err = done.wait(timeout);
    if (err == QE_OK)
        *result = lastResult;
    return err;
}

QEerrno QeContentManager::setBaseFolder(const char* folder)
{
    if (folder == nullptr || strlen(folder) >= QE_STORAGE_PATH_SIZE)
        return qeSetErrno(QE_ENAMETOOLONG);
    packLock.lock();
    strcpy(baseFolder, folder);
    packLock.unlock();
    return QE_OK;
}

// Both name and number must match a reserved id, so name "1" with number 2 is classed as a pack.
// The none id also lands in the pack class, which is why openFile, openListing and addPack test
// isNone separately.
uint32_t QeContentManager::classify(const QeContentId& id) const
{
    if (id == QeContentId::base())
        return QE_CONTENT_BASE;
    if (id == QeContentId::fixed(1))
        return QE_CONTENT_ONE;
    if (id == QeContentId::fixed(3))
        return QE_CONTENT_THREE;
    return QE_CONTENT_PACK;
}

const QeContentManager::Pack* QeContentManager::findPack(const QeContentId& id) const
{
    for (const Pack& p : packs)
        if (p.id == id)
            return &p;
    return nullptr;
}

const char* QeContentManager::getFolder(const QeContentId& id)
{
    switch (classify(id)) {
    case QE_CONTENT_BASE: return baseFolder;
    case QE_CONTENT_ONE: return oneFolder[0] != '\0' ? oneFolder : nullptr;
    case QE_CONTENT_THREE: return nullptr;
    default: break;
    }
    packLock.lock();
    const Pack* p = findPack(id);
    const char* folder = p != nullptr ? p->folder : nullptr;
    packLock.unlock();
    return folder;
}

// Returns -1 for an id outside the pack class and 0 for a pack that is not listed, so 0 alone does
// not prove that the pack exists.
int32_t QeContentManager::getPackValue(const QeContentId& id)
{
    if (classify(id) != QE_CONTENT_PACK)
        return -1;
    packLock.lock();
    const Pack* p = findPack(id);
    int32_t value = p != nullptr ? p->value : 0;
    packLock.unlock();
    return value;
}

uint32_t QeContentManager::packCount()
{
    packLock.lock();
    uint32_t n = packs.size();
    packLock.unlock();
    return n;
}

QEerrno QeContentManager::getPackId(uint32_t index, QeContentId* out)
{
    packLock.lock();
    QEerrno err = QE_OK;
    if (index >= packs.size())
        err = qeSetErrno(QE_ERANGE);
    else
        *out = packs[index].id;
    packLock.unlock();
    return err;
}

QEerrno QeContentManager::addPack(const char* folder, int32_t value, const char* name, int32_t number)
{
    if (folder == nullptr || strlen(folder) >= QE_STORAGE_PATH_SIZE || name == nullptr || strlen(name) > 31)
        return qeSetErrno(QE_EINVAL);
    Pack p;
    strcpy(p.folder, folder);
    p.value = value;
    p.id = QeContentId::make(name, number);
    // Refuses the none id and the reserved ids, such as name "0" with number 0, since classify
    // would never send a lookup for a reserved id to the pack list.
    if (classify(p.id) != QE_CONTENT_PACK || p.id.isNone())
        return qeSetErrno(QE_EINVAL);
    packLock.lock();
    // The duplicate test and the append share one lock hold, so two threads adding the same id
    // cannot both succeed.
    QEerrno err = findPack(p.id) != nullptr ? qeSetErrno(QE_EEXIST) : packs.pushBack(p);
    packLock.unlock();
    return err;
}

QeIoRetryHandler* QeContentManager::getRetryHandler(uint32_t contentClass)
{
    return contentClass < 4 ? retryHandlers[contentClass] : nullptr;
}

void QeContentManager::setRetryHandler(uint32_t contentClass, QeIoRetryHandler* handler)
{
    if (contentClass < 4)
        retryHandlers[contentClass] = handler != nullptr ? handler : qeDefaultIoRetryHandler();
}

// The folder of a content that may hold files; 22 otherwise. Pack-list lock taken inside.
static bool joinPath(const char* folder, const char* path, char* out)
{
    // snprintf returns the length the whole text needs, so a result equal to the buffer size
    // already means that a character was lost to the terminator.
    return snprintf(out, QE_STORAGE_PATH_SIZE, "%s\\%s", folder, path) < static_cast<int>(QE_STORAGE_PATH_SIZE);
}

QEerrno QeContentManager::openFile(const char* path, const QeContentId& id, QeContentFileRef* out)
{
    out->reset();
    uint32_t cls = classify(id);
    if (id.isNone() || cls == QE_CONTENT_ONE || cls == QE_CONTENT_THREE)
        return qeSetErrno(QE_EINVAL);
    char full[QE_STORAGE_PATH_SIZE];
    // The folder is looked up and copied into the full path under one lock hold, so a concurrent
    // setBaseFolder cannot change the text halfway through the join.
    packLock.lock();
    const char* folder = cls == QE_CONTENT_BASE ? baseFolder : nullptr;
    if (cls == QE_CONTENT_PACK) {
        const Pack* p = findPack(id);
        folder = p != nullptr ? p->folder : nullptr;
    }
    bool fits = folder != nullptr && folder[0] != '\0' && joinPath(folder, path, full);
    packLock.unlock();
    if (folder == nullptr || folder[0] == '\0')
        return qeSetErrno(QE_EINVAL);
    if (!fits)
        return qeSetErrno(QE_ENAMETOOLONG);

    // The slot is taken before the file is opened, so with all 32 records in use the call ends in
    // QE_EMFILE without touching the disk.
    void* memory = recordPool.allocate(sizeof(QeContentFileRecord), alignof(QeContentFileRecord));
    if (memory == nullptr)
        return qeSetErrno(QE_EMFILE);
    // From here the counted reference owns the record: an early return drops it, and recycle
    // closes any opened file and gives the slot back.
    QeContentFileRef record(new (memory) QeContentFileRecord(&recordPool));
    if (record->event.getHandle() == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Unbuffered access on Windows requires read offsets, lengths and buffer addresses to be
    // aligned to the volume's sector size; callers of readFile must keep to that.
    record->file = w32::createFile(full, w32::kGenericRead, w32::kFileShareRead, w32::kOpenExisting,
                                   w32::kFileFlagOverlapped | w32::kFileFlagNoBuffering);
    if (record->file == nullptr) {
        QEerrno err = qeStorageErrnoFromWin32(w32::getLastError());
        // A failed open must not come back as success or as a cancellation, so those two mappings
        // become QE_EIO.
        return qeSetErrno(err == QE_OK || err == QE_ECANCELED ? QE_EIO : err);
    }
    if (!w32::getFileSizeEx(record->file, &record->fileSize))
        return qeSetErrno(QE_EIO);
    record->valid = true;
    *out = record;
    return QE_OK;
}

QEerrno QeContentManager::readFile(QeContentFileRecord* record, void* buffer, uint64_t offset, uint32_t length,
                                   uint32_t* byteCount)
{
    if (record == nullptr || !record->valid)
        return qeSetErrno(QE_EINVAL);
    // The event is set while the record is idle, so a failed tryWait means the previous read is
    // still running and its overlapped structure must not be reused.
    if (record->event.tryWait() != QE_OK)
        return qeSetErrno(QE_EBUSY);
    w32::Overlapped* ov = record->overlapped.get();
    ov->offset = offset;
    ov->event = record->event.getHandle();
    if (record->event.reset() != QE_OK)
        return qeSetErrno(QE_EIO);
    record->byteCount = byteCount;
    if (byteCount != nullptr)
        *byteCount = 0;
    if (w32::readFile(record->file, buffer, length, nullptr, ov))
        return QE_OK;
    QEerrno err = qeStorageErrnoFromWin32(w32::getLastError());
    // An error that maps to QE_OK counts as a started read; its outcome is collected later by
    // waitFile.
    if (err == QE_OK)
        return QE_OK;
    if (err == QE_ECANCELED)
        err = QE_EIO;
    // No read was started, so nothing else would set the event again; without this the record
    // would answer QE_EBUSY from then on.
    record->event.set();
    return qeSetErrno(err);
}

QEerrno QeContentManager::waitFile(QeContentFileRecord* record, QEerrno* result, QeSyncObject* const* extra,
                                   uint32_t count, int32_t* index, uint32_t timeout)
{
    if (record == nullptr || !record->valid)
        return qeSetErrno(QE_EINVAL);
    QeSyncObject* objects[QE_MAX_WAIT_OBJECTS];
    if (count + 1 > QE_MAX_WAIT_OBJECTS)
        return qeSetErrno(QE_EDOM);
    for (uint32_t i = 0; i < count; ++i)
        objects[i] = extra[i];
    // The read's event goes last so that the extra objects keep the caller's indices. With two
    // extras, a fired value of 1 is reported as index 1, while 2 is the read itself and becomes
    // -1.
    objects[count] = &record->event;
    uint32_t fired = 0;
    QEerrno err = qeWaitForMultiple(objects, count + 1, timeout, false, &fired);
    // The read is left running on a timeout, so the caller can wait again, and its buffer must
    // stay alive until then.
    if (err == QE_ETIMEDOUT || err == QE_ECANCELED)
        return err;
    if (err != QE_OK)
        return qeSetErrno(QE_EPERM);
    // When an extra object ends the wait, *result is not written and the read may still be
    // running.
    if (fired < count) {
        *index = static_cast<int32_t>(fired);
        return QE_OK;
    }
    *index = -1;
    uint32_t n = 0;
    *result = w32::getOverlappedResult(record->file, record->overlapped.get(), &n, true)
                  ? QE_OK
                  : qeStorageErrnoFromWin32(w32::getLastError());
    // The count is stored for failed reads too, so the address given to readFile must stay valid
    // until the read has been collected here.
    if (record->byteCount != nullptr)
        *record->byteCount = n;
    return QE_OK;
}

// Only requests the cancellation; the record stays busy until its event is set, so the outcome
// still has to be collected with waitFile.
QEerrno QeContentManager::cancelFile(QeContentFileRecord* record)
{
    if (record == nullptr || !record->valid)
        return qeSetErrno(QE_EINVAL);
    w32::cancelIo(record->file);
    return QE_OK;
}

QEerrno QeContentManager::openListing(const char* pattern, const QeContentId& id, QeContentListingRef* out)
{
    out->reset();
    uint32_t cls = classify(id);
    if (cls == QE_CONTENT_ONE || cls == QE_CONTENT_THREE)
        return qeSetErrno(QE_ENXIO);
    char full[QE_STORAGE_PATH_SIZE];
    packLock.lock();
    const char* folder = cls == QE_CONTENT_BASE ? baseFolder : nullptr;
    if (cls == QE_CONTENT_PACK) {
        const Pack* p = findPack(id);
        folder = p != nullptr ? p->folder : nullptr;
    }
    bool fits = folder != nullptr && folder[0] != '\0' && joinPath(folder, pattern, full);
    packLock.unlock();
    if (folder == nullptr || folder[0] == '\0' || id.isNone())
        return qeSetErrno(QE_EINVAL);
    if (!fits)
        return qeSetErrno(QE_ENAMETOOLONG);
    void* memory = listingPool.allocate(sizeof(QeContentListingRecord), alignof(QeContentListingRecord));
    if (memory == nullptr)
        return qeSetErrno(QE_EMFILE);
    QeContentListingRef listing(new (memory) QeContentListingRecord(&listingPool));
    // Only the full pattern is stored here. The search itself starts in the first nextListing
    // call, so a missing folder is reported there and not by openListing.
    strcpy(listing->pattern, full);
    listing->valid = true;
    *out = listing;
    return QE_OK;
}

QEerrno QeContentManager::nextListing(QeContentListingRecord* listing, char* name, uint32_t size, bool* isFolder)
{
    if (listing == nullptr || !listing->valid)
        return qeSetErrno(QE_EINVAL);
    w32::FindData data;
    bool found;
    // The first call both opens the search and yields its first entry; later calls advance the
    // same search handle.
    if (!listing->started) {
        listing->started = true;
        listing->find = w32::findFirstFile(listing->pattern, &data);
        found = listing->find != nullptr;
    } else {
        found = listing->find != nullptr && w32::findNextFile(listing->find, &data);
    }
    if (!found) {
        uint32_t error = w32::getLastError();
        // A pattern that matches nothing gives the same QE_ENOENT as running off the end of the
        // list, and neither sets the error number.
        if (error == w32::kErrorFileNotFound || error == w32::kErrorNoMoreFiles || listing->find != nullptr)
            return QE_ENOENT;
        return qeSetErrno(qeStorageErrnoFromWin32(error));
    }
    qeStringCopy(name, data.name, size);
    *isFolder = (data.attributes & w32::kFileAttributeDirectory) != 0;
    return QE_OK;
}

} // namespace qevo
