// xml2bxml: converts a text XML document into the binary "BXML" form the engine reads faster.
//   xml2bxml [-be] [-comments] [-workspace <bytes>] <input.xml> <output.bxml>
// -be writes big-endian records (default little-endian); -comments keeps comments.
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlConvert.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "QeToolFile.h"
#include "QeToolStream.h"
#include "QeToolXmlReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

int main(int argc, char** argv)
{
    uint8_t byteOrder = 1;
    bool comments = false;
    uint32_t workspace = qetool::kXmlWorkspaceDefault;
    const char* paths[2] = {nullptr, nullptr};
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-be") == 0)
            byteOrder = 0;
        else if (strcmp(argv[i], "-le") == 0)
            byteOrder = 1;
        else if (strcmp(argv[i], "-comments") == 0)
            comments = true;
        else if (strcmp(argv[i], "-workspace") == 0 && i + 1 < argc) {
            if (!qetool::parseXmlWorkspace("xml2bxml", argv[++i], &workspace))
                return 2;
        }
        else if (pathCount < 2)
            paths[pathCount++] = argv[i];
    }
    if (pathCount != 2) {
        fprintf(stderr, "usage: xml2bxml [-be] [-comments] [-workspace <bytes>] <input.xml> <output.bxml>\n");
        return 2;
    }
    std::vector<uint8_t> text;
    if (!qetool::readFile(paths[0], &text) || text.size() > 0x7FFFFFFF) {
        fprintf(stderr, "xml2bxml: cannot read %s\n", paths[0]);
        return 1;
    }
    std::vector<uint8_t> range(workspace + (1 << 20));
    QeMemoryHeap heap(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("xml2bxml"), 64));
    QeMemoryReadStream in(text.data(), uint32_t(text.size()));
    QeXmlReader reader(&in, &heap, workspace);
    reader.setSkipComments(!comments);
    QEerrno err = reader.open();
    if (err == QE_OK && reader.isBinary()) {
        fprintf(stderr, "xml2bxml: %s is already binary\n", paths[0]);
        return 1;
    }
    // The binary form can be larger than the text (short elements), so the output grows as written.
    qetool::VectorStream out;
    if (err == QE_OK)
        err = qeXmlWriteBinary(reader, out, byteOrder);
    if (err != QE_OK) {
        fprintf(stderr, "%s:%u:%u: %s\n", paths[0], reader.lineNumber(), reader.columnNumber(), qetool::xmlReadError(err, workspace).c_str());
        return 1;
    }
    if (!qetool::writeFile(paths[1], out.bytes.data(), out.bytes.size())) {
        fprintf(stderr, "xml2bxml: cannot write %s\n", paths[1]);
        return 1;
    }
    return 0;
}
