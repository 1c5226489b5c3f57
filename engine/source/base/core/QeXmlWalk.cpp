/*
 * Finds an attribute by name, searching from the first one; null if the search fails.
 */
#include "base/core/QeXmlWalk.h"

#include "base/core/QeTextValueReader.h"

namespace qevo {

const char* qeXmlAttribute(QeIXmlReader& reader, const char* name)
{
    QeTextValueReader pair;
    reader.firstAttribute();
    return reader.findAttribute(name, &pair) == QE_OK ? pair.value : nullptr;
}

} // namespace qevo
