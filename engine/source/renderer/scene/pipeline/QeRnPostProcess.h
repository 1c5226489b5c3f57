// A post-process the pipeline script declares: a name, the description resource it runs and the
// renames of the description's region names. Lives in the scene manager's post-process map; its
// mapping records are its own copy, from the record's allocator, freed with the record. The
// programs built from it belong to the post-process system. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/text/QeString.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

// One rename: a region name of the description and the name it takes here (31 characters each).
struct QeRnPostProcessMapping {
    char key[32];
    char value[32];
};

struct QeRnPostProcess {
    QeFixedString32 name;
    QeIAllocPool* allocator = nullptr;
    QeFixedString32 description;
    uint32_t mappingCount = 0;
    QeRnPostProcessMapping* mappings = nullptr; // mappingCount records from allocator
    void* mainProgram = nullptr;                // built by the post-process system
    void* bypassProgram = nullptr;

    QeRnPostProcess() = default;
    ~QeRnPostProcess();
    QeRnPostProcess(const QeRnPostProcess&) = delete;
    QeRnPostProcess& operator=(const QeRnPostProcess&) = delete;

    // Copies the description name and the count records; 12 (nothing changed) when the copy
    // cannot be allocated.
    QEerrno setup(const char* descriptionName, const QeRnPostProcessMapping* records, uint32_t count);
};

} // namespace qevo
