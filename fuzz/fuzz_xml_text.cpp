// Text XML reader on arbitrary bytes: no crash, no read past the input, no hang. A document
// the text reader accepts must convert to the binary form, in both byte orders, and read back
// with the identical token trace.
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlConvert.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlTextReader.h"
#include "QeFuzzHeap.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace qevo;

// Splits the input into two setup bytes, a document and a trailing script, and takes the text
// reader's token trace as the reference. If that succeeds, the document is converted to binary in
// each byte order and traced again, and a difference traps through check. Whether or not the text
// was accepted, poke then drives a form-detecting reader with the script, and last the pool must
// have no live allocations.
static void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

static const uint32_t kWorkspaces[] = {768, 2048, 200, 4096};

// Trace of the input read by the text reader itself (no form detection).
static std::vector<uint8_t> textTrace(QeIAllocPool& pool, const uint8_t* data, size_t size, uint32_t workspace, bool skip,
                                      QEerrno* result)
{
    QeMemoryReadStream in(data, uint32_t(size));
    QeXmlTextReader reader(&in, &pool, workspace);
    reader.setSkipComments(skip);
    // Shared by all runs to avoid a large allocation each time; the caller therefore gets a copy
    // of the bytes written, not a view.
    static std::vector<uint8_t> out(1 << 22);
    QeMemoryStream sink(out.data(), uint32_t(out.size()));
    *result = reader.open();
    if (*result == QE_OK)
        *result = qeXmlWriteTrace(reader, sink);
    return std::vector<uint8_t>(out.data(), out.data() + sink.tell());
}

// Calls in an order the input chooses, to reach states a plain walk does not.
static void poke(QeIAllocPool& pool, const uint8_t* data, size_t size, const uint8_t* script, size_t scriptSize,
                 uint32_t workspace)
{
    QeMemoryReadStream in(data, uint32_t(size));
    QeXmlReader reader(&in, &pool, workspace);
    if (reader.open() != QE_OK)
        return;
    QeXmlToken token;
    QeTextValueReader pair;
    // At most 256 steps, which bounds the time a long script can take.
    for (size_t i = 0; i < scriptSize && i < 256; ++i) {
        // Each script byte selects a call by remainder, so 20 gives 2 and calls nextAttribute.
        // Results are ignored because a call made in the wrong state may well fail.
        switch (script[i] % 9) {
        case 0: reader.nextToken(&token); break;
        case 1: reader.leaveElement(); break;
        case 2: reader.nextAttribute(&pair); break;
        case 3: reader.firstAttribute(); break;
        case 4: reader.findAttribute("id", &pair); break;
        case 5: reader.currentElement(&token); break;
        case 6: reader.currentAttribute(&pair); break;
        case 7: reader.findNamedToken(QE_XML_ELEMENT_START, "a", &token); break;
        case 8: reader.depth(); reader.lineNumber(); reader.byteOffset(); break;
        }
    }
    reader.close();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t control = data[0];
    uint8_t scriptLength = data[1];
    data += 2;
    size -= 2;
    // The script is cut from the end of what remains. With 10 bytes left and a script length of 4,
    // the first 6 are the document; a length of 10 or more leaves the document empty.
    size_t script = scriptLength < size ? scriptLength : size;
    const uint8_t* scriptBytes = data + size - script;
    size -= script;

    uint32_t workspace = kWorkspaces[control & 3];
    // Comments are skipped when bit 2 is clear: control 5 picks workspace 2048 and keeps comments.
    // The same two settings go to the text and binary readers, or their traces could not be
    // compared.
    bool skip = (control & 4) == 0;
    qefuzz::FuzzHeap<(1u << 20), 64> pool;
    QEerrno result;
    std::vector<uint8_t> expected = textTrace(pool, data, size, workspace, skip, &result);
    if (result == QE_OK) {
        for (uint8_t order : {0, 1}) {
            // The earlier trace used up its own stream, so each byte order starts again from the
            // first byte.
            QeMemoryReadStream in(data, uint32_t(size));
            QeXmlTextReader reader(&in, &pool, workspace);
            reader.setSkipComments(skip);
            check(reader.open() == QE_OK);
            static std::vector<uint8_t> binary(1 << 22);
            QeMemoryStream sink(binary.data(), uint32_t(binary.size()));
            check(qeXmlWriteBinary(reader, sink, order) == QE_OK);
            QeMemoryReadStream back(binary.data(), sink.tell());
            QeXmlReader binaryReader(&back, &pool, workspace);
            binaryReader.setSkipComments(skip);
            check(binaryReader.open() == QE_OK);
            check(binaryReader.isBinary());
            static std::vector<uint8_t> out(1 << 22);
            QeMemoryStream traceSink(out.data(), uint32_t(out.size()));
            check(qeXmlWriteTrace(binaryReader, traceSink) == QE_OK);
            // The sizes must match before memcmp, which compares expected.size() bytes of a buffer
            // that may hold older output beyond the new trace.
            check(traceSink.tell() == expected.size());
            check(memcmp(out.data(), expected.data(), expected.size()) == 0);
        }
    }
    poke(pool, data, size, scriptBytes, script, workspace);
    // Every reader returned its memory.
    QeAllocPoolStats stats;
    pool.getStats(&stats);
    if (stats.liveCount != 0)
        __builtin_trap();
    return 0;
}
