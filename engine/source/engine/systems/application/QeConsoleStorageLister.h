// The console's folder listing for file-path arguments, answered by the storage manager: one
// asynchronous listing at a time, its names read once it is done.
#pragma once
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageRequest.h"
#include "tasks/console/QeConsoleCompletion.h"

namespace qevo {

class QeStorageManager;

class QeConsoleStorageLister : public QeConsoleDirectoryLister {
public:
    QeConsoleStorageLister(QeStorageManager& storage, QeIAllocPool& pool);
    // A listing still running writes into this object: it is waited for.
    ~QeConsoleStorageLister() override;

    bool begin(const char* pattern) override;
    State poll() override;
    uint32_t folderCount() const override { return listing.folderCount(); }
    const char* folder(uint32_t index) const override { return listing.folder(index); }
    uint32_t fileCount() const override { return listing.fileCount(); }
    const char* file(uint32_t index) const override { return listing.file(index); }

private:
    QeStorageManager* storage;
    QeDirectoryListing listing;
    QeStorageRequestRef request;
};

} // namespace qevo
