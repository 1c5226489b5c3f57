// The application's copy of the command line. The texts and the pointer array share 2048
// bytes of storage held inside the object, so storing arguments never touches the heap; what
// does not fit is refused. Written once at start-up on the main thread, read-only afterwards.
#pragma once
#include <cstdint>

#include "base/core/containers/QeArray.h"
#include "base/core/QeErrno.h"
#include "base/core/memory/QeMemoryAllocOnly.h"

namespace qevo {

class QeCommandLine {
public:
    static constexpr uint32_t STORAGE_BYTES = 2048;
    static constexpr uint32_t RESERVED_ARGUMENTS = 16;

    QeCommandLine();
    ~QeCommandLine();
    QeCommandLine(const QeCommandLine&) = delete;
    QeCommandLine& operator=(const QeCommandLine&) = delete;

    // Copies each text with its terminator in order: 0, or 12 at the first text (or array
    // growth) that does not fit; the texts before it stay.
    QEerrno setArguments(uint32_t count, const char* const* texts);
    uint32_t getArgumentCount() const { return arguments.size(); }
    const char* getArgument(uint32_t index) const; // null when index >= count
    void clear(); // releases every text

private:
    alignas(16) uint8_t storageBytes[STORAGE_BYTES];
    QeMemoryAllocOnly storage; // over storageBytes
    QeArray<char*> arguments;  // in storage
};

} // namespace qevo
