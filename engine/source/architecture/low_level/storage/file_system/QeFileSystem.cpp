// The file-system interface's two bodies.
#include "architecture/low_level/storage/file_system/QeFileSystem.h"

namespace qevo {

QeFileSystem::~QeFileSystem() = default;

QEerrno QeFileSystem::stop()
{
    return QE_OK;
}

} // namespace qevo
