// The bounded path list: fixed-size entries in a pool-backed array.
#include "architecture/low_level/storage/manager/QeBundlePathList.h"

#include "base/core/text/QeString.h"

#include <cstring>

namespace qevo {

QEerrno QeBundlePathList::pushBack(const char* path)
{
    Entry e;
    qeFixedStringCopy(e.text, kPathSize, path);
    const QEerrno err = paths.pushBack(e);
    return err == QE_OK ? QE_OK : qeSetErrno(err);
}

bool QeBundlePathList::contains(const char* path) const
{
    for (uint32_t i = 0; i < paths.size(); ++i)
        if (strncmp(paths[i].text, path, kPathSize - 1) == 0)
            return true;
    return false;
}

} // namespace qevo
