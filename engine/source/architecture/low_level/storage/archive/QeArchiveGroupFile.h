// A volume file of an archive spread over numbered part files of one fixed size, read as one
// address space: a read at an offset of the volume file becomes a read of one part file, or of
// two consecutive ones when it crosses a part boundary. Part files are named after the volume
// file with its extension replaced by ".%03u", in the volume file's folder. Used by one thread
// at a time (the file stream's, through the archive file system); no lock of its own.
#pragma once
#include "architecture/low_level/storage/files/QeStorageFile.h"
#include "architecture/low_level/storage/manager/QeStoragePath.h"

#include <cstdint>

namespace qevo {

class QeFSIndex;

class QeArchiveGroupFile : public QeStorageFile {
public:
    // index: gives the volume files, their bases and the part size (not owned). inner: the two
    // files the group opens and reads in turn (not owned). defaultPartSize: used when the index
    // gives none.
    QeArchiveGroupFile(const QeFSIndex* index, QeStorageFile* inner0, QeStorageFile* inner1, uint32_t defaultPartSize);
    ~QeArchiveGroupFile() override;

    // Waits for the inner reads with what is left of `milliseconds`: 0 when both are done (the
    // first inner failure otherwise), 60 with everything left in flight.
    QEerrno wait(uint32_t milliseconds) override;
    QEerrno tryWait() override;
    QeHandle getHandle() const override; // none
    bool sameHandle(const QeHandle& handle) const override;
    // path: a folder ending in "\" or "/" and the volume file's name as the index lists it;
    // 1 when open, 2 when the name is no volume file of the index.
    QEerrno open(const char* path, uint32_t flags) override;
    QEerrno getSize(uint32_t* size) override;
    // offset: in the volume file. 1 not open, 16 while reads are in flight, 22 for a range
    // before the volume file's base or longer than two parts, or an inner file's code.
    QEerrno read(void* buffer, uint64_t offset, uint32_t size, uint32_t* bytesRead, QeSyncObject* extraWait) override;
    QEerrno close() override;
    QEerrno cancel() override;
    void setCancelObject(QeSyncObject* object) override;
    QeSyncObject* getCancelObject() override;
    QEerrno hint(uint64_t offset, uint32_t size) override;

    // The path of part `part` (folder, name pattern); false when it does not fit.
    bool partPath(uint32_t part, char* out) const;
    uint32_t getVolumeFile() const { return volumeFile; }
    uint32_t getReadsInFlight() const { return readsInFlight; }

private:
    void closeInFlight();

    const QeFSIndex* index;
    QeStorageFile* inner[2];
    char name[QE_STORAGE_PATH_SIZE];   // the volume file's name without its extension
    char folder[QE_STORAGE_PATH_SIZE]; // up to and including the last separator
    uint32_t volumeFile;
    uint32_t openFlags;
    bool opened;
    uint32_t readsInFlight;
    uint32_t bytesRead[2];
    uint32_t* bytesReadOut;
    uint32_t defaultPartSize;
};

} // namespace qevo
