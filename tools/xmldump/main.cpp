// xmldump: prints the token trace of a document in either form (text XML or "BXML"), one line
// per token, so the two forms of one document can be compared with diff.
//   xmldump [-comments] [-workspace <bytes>] <document>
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
    bool comments = false;
    uint32_t workspace = qetool::kXmlWorkspaceDefault;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-comments") == 0)
            comments = true;
        else if (strcmp(argv[i], "-workspace") == 0 && i + 1 < argc) {
            if (!qetool::parseXmlWorkspace("xmldump", argv[++i], &workspace))
                return 2;
        }
        else
            path = argv[i];
    }
    if (path == nullptr) {
        fprintf(stderr, "usage: xmldump [-comments] [-workspace <bytes>] <document>\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!qetool::readFile(path, &bytes)) {
        fprintf(stderr, "xmldump: cannot read %s\n", path);
        return 1;
    }

    std::vector<uint8_t> range(workspace + (1 << 20));
    QeMemoryHeap heap(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("xmldump"), 64));
    QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
    QeXmlReader reader(&in, &heap, workspace);
    reader.setSkipComments(!comments);
    qetool::VectorStream out;
    QEerrno err = reader.open();
    if (err != QE_OK) {
        printf("open %d\n", int(err));
    } else {
        err = qeXmlWriteTrace(reader, out);
    }
    fwrite(out.bytes.data(), 1, out.bytes.size(), stdout);
    fflush(stdout);
    if (err != QE_OK && !reader.isBinary())
        fprintf(stderr, "%s:%u:%u: %s\n", path, reader.lineNumber(), reader.columnNumber(), qetool::xmlReadError(err, workspace).c_str());
    return err == QE_OK ? 0 : 1;
}
