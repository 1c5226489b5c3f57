// xmldump: prints the token trace of a document in either form (text XML or "BXML"), one line
// per token, so the two forms of one document can be compared with diff.
//   xmldump [-comments] [-workspace <bytes>] <document>
#include "base/core/streams/QeStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlConvert.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "QeToolFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qevo;

// Write-only stream over standard output.
class StdoutStream : public QeStream {
public:
    QEerrno read(void*, uint32_t, uint32_t* count) override
    {
        *count = 0;
        return QE_EIO;
    }
    QEerrno copyFrom(QeStream&, uint32_t) override { return QE_EIO; }
    QEerrno write(const void* buffer, uint32_t n) override
    {
        return fwrite(buffer, 1, n, stdout) == n ? QE_OK : QE_EIO;
    }
    QEerrno writeByte(uint8_t value) override { return write(&value, 1); }
    QEerrno skip(uint32_t) override { return QE_EIO; }
    QEerrno rewind() override { return QE_EIO; }
    QEerrno flush() override { return fflush(stdout) == 0 ? QE_OK : QE_EIO; }
    QEerrno close() override { return QE_OK; }
    uint32_t size() override { return 0; }
    uint32_t tell() override { return 0; }
    bool isOpen() const override { return true; }
    bool canSeek() const override { return false; }
    bool canRead() const override { return false; }
    bool canWrite() const override { return true; }
};

int main(int argc, char** argv)
{
    bool comments = false;
    uint32_t workspace = 65536;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-comments") == 0)
            comments = true;
        else if (strcmp(argv[i], "-workspace") == 0 && i + 1 < argc)
            workspace = uint32_t(strtoul(argv[++i], nullptr, 0));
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
    StdoutStream out;
    QEerrno err = reader.open();
    if (err != QE_OK) {
        printf("open %d\n", int(err));
    } else {
        err = qeXmlWriteTrace(reader, out);
    }
    fflush(stdout);
    if (err != QE_OK && !reader.isBinary())
        fprintf(stderr, "%s:%u:%u: error %d\n", path, reader.lineNumber(), reader.columnNumber(), int(err));
    return err == QE_OK ? 0 : 1;
}
