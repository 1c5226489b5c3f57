// The result of a directory listing: two sorted sets of names, folders and files, each name at
// most 259 characters and present once. Names are copied into the listing's pool.
#pragma once
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeDirectoryListing {
public:
    explicit QeDirectoryListing(QeIAllocPool& pool);
    ~QeDirectoryListing();
    QeDirectoryListing(const QeDirectoryListing&) = delete;
    QeDirectoryListing& operator=(const QeDirectoryListing&) = delete;

    void clear();
    // 0 (also when the name is present already), 63 for a name of 260 characters or more,
    // 22 for an empty one, 12 when the pool refuses.
    QEerrno addFolder(const char* name);
    QEerrno addFile(const char* name);

    uint32_t folderCount() const { return folders.size(); }
    uint32_t fileCount() const { return files.size(); }
    const char* folder(uint32_t index) const { return folders[index]; } // byte-wise ascending
    const char* file(uint32_t index) const { return files[index]; }
    bool hasFolder(const char* name) const;
    bool hasFile(const char* name) const;
    bool isEmpty() const { return folders.isEmpty() && files.isEmpty(); }

private:
    QEerrno add(QeArray<char*>& set, const char* name);
    void freeAll(QeArray<char*>& set);

    QeIAllocPool* pool;
    QeArray<char*> folders;
    QeArray<char*> files;
};

} // namespace qevo
