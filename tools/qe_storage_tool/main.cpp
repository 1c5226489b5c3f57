// qe_storage_tool: reads the loose data folders through the whole storage stack (storage
// manager, "FileStream" devices, file stream thread, block file system), as the engine does.
//   qe_storage_tool --loose <dir> cat <path>     prints the file (data_win/'s copy when present)
//   qe_storage_tool --loose <dir> ls <pattern>   lists names, folders first with a final "/"
//   qe_storage_tool --volume <dir> cat|ls ...    the same from <dir>/win_000.qfs (volume mode)
// <dir> holds data/ and optionally data_win/, or the volume. Exit status 0 on success, 1 on failure.
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeMemorySystem.h"
#include "engine/systems/services/QeApplicationStorage.h"

#include <cstdio>
#include <cstring>

using namespace qevo;

static int usage()
{
    fprintf(stderr, "usage: qe_storage_tool --loose|--volume <dir> cat <path>\n"
                    "       qe_storage_tool --loose|--volume <dir> ls <pattern>\n");
    return 2;
}

static int cat(QeStorageManager& manager, QeIAllocPool& pool, const char* path)
{
    QeStorageBuffer buffer = {nullptr, 0};
    QeStorageRequestRef request = manager.requestRead(path, &pool, &buffer, 0, 0, 2, 0, 16);
    if (!request) {
        fprintf(stderr, "qe_storage_tool: no request for %s\n", path);
        return 1;
    }
    QEerrno status = request->wait(QE_WAIT_INFINITE);
    int result = 0;
    if (status != QE_OK) {
        fprintf(stderr, "qe_storage_tool: cannot read %s (error %d)\n", path, static_cast<int>(status));
        result = 1;
    } else if (fwrite(buffer.data, 1, request->getResult(), stdout) != request->getResult()) {
        result = 1;
    }
    pool.deallocate(buffer.data);
    return result;
}

static int list(QeStorageManager& manager, QeIAllocPool& pool, const char* pattern)
{
    QeDirectoryListing listing(pool);
    QeStorageRequestRef request = manager.listDirectory(pattern, &listing);
    QEerrno status = request ? request->wait(QE_WAIT_INFINITE) : QE_ENOMEM;
    if (status != QE_OK) {
        fprintf(stderr, "qe_storage_tool: cannot list %s (error %d)\n", pattern, static_cast<int>(status));
        return 1;
    }
    for (uint32_t i = 0; i < listing.folderCount(); ++i)
        printf("%s/\n", listing.folder(i));
    for (uint32_t i = 0; i < listing.fileCount(); ++i)
        printf("%s\n", listing.file(i));
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 5 || (strcmp(argv[1], "--loose") != 0 && strcmp(argv[1], "--volume") != 0))
        return usage();
    bool isCat = strcmp(argv[3], "cat") == 0;
    if (!isCat && strcmp(argv[3], "ls") != 0)
        return usage();

    QeMemorySystem pool(QeAllocDesc("IXO_STORAGE"));
    QeApplicationStorageDesc desc;
    qeDefaultApplicationStorageDesc(&desc);
    desc.storagePool = &pool;
    desc.scratchPool = &pool;
    desc.rootFolder = argv[2];
    desc.useVolumeFile = strcmp(argv[1], "--volume") == 0;
    QeApplicationStorage storage(&pool);
    QEerrno err = storage.setUp(desc);
    if (err != QE_OK) {
        fprintf(stderr, "qe_storage_tool: storage set-up failed (error %d)\n", static_cast<int>(err));
        return 1;
    }
    QeStorageManager& manager = *storage.getStorageManager();
    int result = isCat ? cat(manager, pool, argv[4]) : list(manager, pool, argv[4]);
    storage.tearDown();
    return result;
}
