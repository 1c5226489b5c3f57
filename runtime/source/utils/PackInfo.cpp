// Pack descriptions: every step must succeed and the document must close cleanly, so a trailing
// malformed part refuses the pack too.
#include "utils/PackInfo.h"

#include "base/core/QeTrace.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"

namespace game {

using namespace qevo;

// The elements are sought in a fixed order and the first failure ends the walk. The outputs may
// already be partly written by then, so the caller must discard them when this returns false.
static bool readDescription(QeXmlReader& reader, uint32_t* version, char* assetGroup)
{
    QeXmlToken token;
    QeTextValueReader attribute;
    if (reader.findNamedToken(QE_XML_ELEMENT_START, "content", &token) != QE_OK)
        return false;
    if (reader.findNamedToken(QE_XML_ELEMENT_START, "requirements", &token) != QE_OK)
        return false;
    int32_t value = 0;
    if (reader.findAttribute("version", &attribute) != QE_OK || attribute.readInt(&value) != QE_OK)
        return false;
    *version = uint32_t(value);
    if (reader.leaveElement() != QE_OK)
        return false;
    if (reader.findNamedToken(QE_XML_ELEMENT_START, "gvdb", &token) != QE_OK)
        return false;
    if (reader.findAttribute("assetgroup", &attribute) != QE_OK || attribute.value == nullptr ||
        attribute.value[0] == '\0')
        return false;
    // Copied out before the reader moves on; a longer name is cut to fit the caller's 64 bytes.
    qeStringCopy(assetGroup, attribute.value, kPackAssetGroupBytes);
    return reader.leaveElement() == QE_OK;
}

bool parsePackInfo(const void* data, uint32_t size, QeIAllocPool& pool, char* assetGroup)
{
    assetGroup[0] = '\0';
    QeMemoryReadStream stream(data, size);
    QeXmlReader reader(&stream, &pool, 768);
    if (reader.open() != QE_OK)
        return false;
    // Starts above the accepted range, so a description that fails before its version is read
    // shows 4294967295 in the trace.
    uint32_t version = ~0u;
    const bool read = readDescription(reader, &version, assetGroup);
    // Closed even after a failed read, and before the results are combined, so no early exit can
    // skip it.
    const bool closed = reader.close() == QE_OK;
    // A negative version fails here too: -1 was converted to 4294967295, which is above 1.
    if (!read || !closed || version > 1) {
        qeTrace("DLC: pack description refused (version %u)\n", version);
        // The name may have been filled in before the version or the close was rejected.
        assetGroup[0] = '\0';
        return false;
    }
    return true;
}

} // namespace game
