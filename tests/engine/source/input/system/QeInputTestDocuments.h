// Reading action-map documents from text in the input tests.
#pragma once
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "input/system/QeInputSystem.h"

#include <cstring>

namespace qetest {

// Wraps a null-terminated text in a memory stream and an XML reader on the system's pool, then
// hands it to one of two read calls. With locked set, lastIndex is not written; otherwise a null
// lastIndex is replaced by a local.
inline qevo::QEerrno readActionMapText(qevo::QeInputSystem& system, const char* text, uint32_t* lastIndex = nullptr,
                                       bool locked = false)
{
    qevo::QeMemoryReadStream stream(text, uint32_t(strlen(text)));
    qevo::QeXmlReader reader(&stream, &system.getPool(), 2048);
    uint32_t ignored = 0;
    return locked ? system.readActionMapsLocked(reader)
                  : system.readActionMaps(reader, lastIndex != nullptr ? lastIndex : &ignored);
}

} // namespace qetest
