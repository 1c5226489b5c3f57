// Value lists read from untrusted documents (text XML or BXML), then packed the way the
// package tool packs them.
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValuePackageBuilder.h"
#include "base/core/xml/QeXmlReader.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

// Every input packs into this same buffer, which is not cleared in between; its size caps the
// package.
alignas(16) static uint8_t g_package[1u << 20];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // Declared first so that it outlives the reader and the list, which both take it.
    qefuzz::FuzzHeap<(8u << 20)> heap;
    QeMemoryReadStream in(data, uint32_t(size));
    QeXmlReader reader(&in, &heap, 4096);
    QeValueList* list = QeValueList::create(heap);
    if (reader.open() == QE_OK) {
        QeXmlToken root;
        if (reader.nextTokenOfType(QE_XML_ELEMENT_START, &root) == QE_OK) {
            // The element is left whether or not the list could be read, and a list that failed is
            // not packed. No path returns early from here, so destroy() below is always reached.
            if (list->readXml(reader) == QE_OK) {
                QeMemoryStream out(g_package, sizeof(g_package));
                uint32_t packageSize = 0;
                qeBuildValuePackage(*list, heap, out, &packageSize);
            }
            reader.leaveElement();
        }
    }
    list->destroy();
    return 0;
}
