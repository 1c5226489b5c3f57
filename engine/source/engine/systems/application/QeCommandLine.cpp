// Command-line store over an allocate-only pool.
#include "engine/systems/application/QeCommandLine.h"

#include <cstring>

namespace qevo {

QeCommandLine::QeCommandLine() : storage(storageBytes, STORAGE_BYTES, QeAllocDesc("unknown")), arguments(storage)
{
    arguments.setAlignment(alignof(char*));
    arguments.reserve(RESERVED_ARGUMENTS);
}

QeCommandLine::~QeCommandLine()
{
    clear();
}

QEerrno QeCommandLine::setArguments(uint32_t count, const char* const* texts)
{
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = texts[i] != nullptr ? texts[i] : "";
        size_t length = strlen(text);
        if (length >= STORAGE_BYTES)
            return qeSetErrno(QE_ENOMEM);
        char* copy = static_cast<char*>(storage.allocate(uint32_t(length) + 1, 1));
        if (copy == nullptr)
            return qeSetErrno(QE_ENOMEM);
        memcpy(copy, text, length + 1);
        if (arguments.pushBack(copy) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

const char* QeCommandLine::getArgument(uint32_t index) const
{
    return index < arguments.size() ? arguments[index] : nullptr;
}

void QeCommandLine::clear()
{
    // The array's block lives in the storage too: drop it before the reset, then take the
    // reserved room again so the store stays usable.
    arguments.setCapacity(0, QE_NO_MAXIMUM);
    storage.reset();
    arguments.reserve(RESERVED_ARGUMENTS);
}

} // namespace qevo
