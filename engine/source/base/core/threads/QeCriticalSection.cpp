// Critical section over the platform's, held inline.
#include "base/core/threads/QeCriticalSection.h"

#include "platform/win32/W32CriticalSection.h"

#include <new>

namespace qevo {

// The header sees only a forward declaration, so this stops the build if the 40 reserved bytes no
// longer match the platform type.
static_assert(sizeof(w32::CriticalSection) == 40, "QeCriticalSection::storage must hold the section");

// Placement new allocates nothing: section points into this object, so a bytewise copy would point
// at the source's storage.
QeCriticalSection::QeCriticalSection() : section(new (storage) w32::CriticalSection)
{
    w32::initializeCriticalSection(section);
}

QeCriticalSection::~QeCriticalSection()
{
    // No delete belongs here, since the memory is part of this object.
    w32::deleteCriticalSection(section);
}

void QeCriticalSection::lock()
{
    w32::enterCriticalSection(section);
}

QEerrno QeCriticalSection::unlock()
{
    w32::leaveCriticalSection(section);
    return QE_OK;
}

} // namespace qevo
