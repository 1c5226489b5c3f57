// Binary document reader on arbitrary bytes: every record is checked before use, so nothing
// reads past the input or the workspace and malformed records end in an error code.
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlBinaryReader.h"
#include "base/core/xml/QeXmlConvert.h"
#include "base/core/xml/QeXmlReader.h"
#include "QeFuzzHeap.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace qevo;

static const uint32_t kWorkspaces[] = {768, 2048, 120, 4096};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t control = data[0];
    ++data;
    --size;
    uint32_t workspace = kWorkspaces[control & 3];
    bool skip = (control & 4) == 0;

    // The input as a document body behind a valid header in the chosen byte order, so the
    // fuzzer spends its time on records rather than on the magic.
    std::vector<uint8_t> doc;
    doc.push_back((control & 8) ? 0 : 1);
    doc.insert(doc.end(), {'B', 'X', 'M', 'L'});
    doc.insert(doc.end(), data, data + size);

    static std::vector<uint8_t> out(1 << 22);
    qefuzz::FuzzHeap<(1u << 20), 64> pool;
    {
        QeMemoryReadStream in(doc.data(), uint32_t(doc.size()));
        QeXmlReader reader(&in, &pool, workspace);
        reader.setSkipComments(skip);
        if (reader.open() == QE_OK) {
            QeMemoryStream sink(out.data(), uint32_t(out.size()));
            qeXmlWriteTrace(reader, sink);
        }
    }
    {
        // The raw input, header included, through the binary reader on its own.
        QeMemoryReadStream in(data, uint32_t(size));
        QeXmlBinaryReader reader(&in, &pool, workspace);
        reader.setSkipComments(skip);
        if (reader.open() == QE_OK) {
            QeXmlToken token;
            QeTextValueReader pair;
            for (int i = 0; i < 64 && reader.nextToken(&token) != QE_EIO; ++i) {
                while (reader.nextAttribute(&pair) == QE_OK)
                    (void)strlen(pair.value);
                if (reader.leaveElement() != QE_OK)
                    break;
            }
            reader.close();
        }
    }
    // Every reader returned its memory.
    QeAllocPoolStats stats;
    pool.getStats(&stats);
    if (stats.liveCount != 0)
        __builtin_trap();
    return 0;
}
