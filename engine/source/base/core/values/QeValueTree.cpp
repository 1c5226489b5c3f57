// Shared pieces of the value trees: the 16-byte name field and the interface's defaults.
#include "base/core/values/QeValueTree.h"

#include "base/core/text/QeStringUtil.h"

#include <cstring>

namespace qevo {

void QeValueName::set(const char* text)
{
    memset(words, 0, sizeof(words));
    qeStringCopy(reinterpret_cast<char*>(words), text, sizeof(words));
}

QeIValueTree::~QeIValueTree() = default;

QEerrno QeIValueTree::bindBlock(const QeBoundPackage&, uint32_t)
{
    return QE_OK;
}

} // namespace qevo
