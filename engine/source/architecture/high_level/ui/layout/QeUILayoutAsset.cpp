// Layout asset data.
#include "architecture/high_level/ui/layout/QeUILayoutAsset.h"

#include "architecture/high_level/ui/layout/QeUIDocument.h"

namespace qevo {

// Opens the data as a document straight into package, and records in hasContent whether package
// may be read.
QEerrno QeUILayoutAsset::bind(const void* data, uint32_t size)
{
    const QEerrno err = qeUIOpenDocument(data, size, &package);
    hasContent = err == QE_OK;
    return err;
}

} // namespace qevo
