// qe_value_package: builds a value package from a value-list document (text XML or BXML).
//   qe_value_package [-workspace <bytes>] <input.xml> <output.pkg>
// The root element holds "value" and "values" elements; the package's root set is that list.
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValuePackageBuilder.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "QeToolFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qevo;

// Reads the document's root element into list.
static QEerrno readDocument(QeXmlReader& reader, QeValueList& list)
{
    QEerrno err = reader.open();
    if (err != QE_OK)
        return err;
    QeXmlToken root;
    // A document without an element start ends here with QE_EIO; list is still untouched then.
    if (reader.nextTokenOfType(QE_XML_ELEMENT_START, &root) != QE_OK)
        return QE_EIO;
    list.requireCompleteText(true);
    err = list.readXml(reader);
    reader.leaveElement();
    // After the root element is left, the next token must be the end of the document; a second
    // root element, for example, is refused with its line number.
    QeXmlToken after;
    if (err == QE_OK && reader.nextToken(&after) == QE_OK && after.type != QE_XML_END_OF_DOCUMENT) {
        fprintf(stderr, "qe_value_package: a document has one root element; more follows at line %u\n", reader.lineNumber());
        return QE_EIO;
    }
    // The reader is closed only on success, so an earlier error is the one returned.
    if (err == QE_OK)
        err = reader.close();
    return err;
}

// Returns 2 for a bad command line, 1 for a failed read, parse, build or write, and 0 once the
// package is written.
int main(int argc, char** argv)
{
    uint32_t workspace = 4096;
    const char* paths[2] = {nullptr, nullptr};
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        // Base 0 lets the size be given in decimal or as 0x hex. A final "-workspace" with no
        // value after it falls through and counts as a path.
        if (strcmp(argv[i], "-workspace") == 0 && i + 1 < argc)
            workspace = uint32_t(strtoul(argv[++i], nullptr, 0));
        else if (pathCount < 2)
            paths[pathCount++] = argv[i];
        else
            pathCount = 3;
    }
    // A pathCount of 3 marks a surplus path, so it fails here like a missing one.
    if (pathCount != 2 || workspace < 512 || workspace > (16u << 20)) {
        fprintf(stderr, "usage: qe_value_package [-workspace <bytes>] <input.xml> <output.pkg>\n");
        return 2;
    }
    std::vector<uint8_t> document;
    // The size limit keeps the later casts of document.size() to uint32_t exact.
    if (!qetool::readFile(paths[0], &document) || document.size() > 0x7FFFFFFF) {
        fprintf(stderr, "qe_value_package: cannot read %s\n", paths[0]);
        return 1;
    }
    // The list holds every value of the document: a few times its size is plenty.
    uint64_t heapBytes = uint64_t(document.size()) * 8 + workspace + (4u << 20);
    // The sum is made in 64 bits so it cannot wrap before this test. A 1 MiB document with the
    // default workspace asks for 12587008 bytes; a 500 MiB one passes the limit and is refused.
    if (heapBytes > 0xF0000000u) {
        fprintf(stderr, "qe_value_package: %s is too large\n", paths[0]);
        return 1;
    }
    // This vector is the heap's memory, so it is declared first and outlives the heap, the reader
    // and the list.
    std::vector<uint8_t> range(heapBytes);
    QeMemoryHeap heap(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("qe_value_package"), 32));
    QeMemoryReadStream in(document.data(), uint32_t(document.size()));
    QeXmlReader reader(&in, &heap, workspace);
    QeValueList* list = QeValueList::create(heap);
    if (list == nullptr)
        return 1;
    QEerrno err = readDocument(reader, *list);
    if (err != QE_OK) {
        fprintf(stderr, "%s:%u:%u: error %d\n", paths[0], reader.lineNumber(), reader.columnNumber(), int(err));
        list->destroy();
        return 1;
    }
    std::vector<uint8_t> package(QE_PACKAGE_MAX_SIZE);
    QeMemoryStream out(package.data(), uint32_t(package.size()));
    uint32_t size = 0;
    err = qeBuildValuePackage(*list, heap, out, &size);
    // The list is needed no longer once the build returns, so destroying it before the test covers
    // both outcomes.
    list->destroy();
    if (err != QE_OK) {
        fprintf(stderr, "qe_value_package: %s: cannot build the package: error %d\n", paths[0], int(err));
        return 1;
    }
    if (!qetool::writeFile(paths[1], package.data(), size)) {
        fprintf(stderr, "qe_value_package: cannot write %s\n", paths[1]);
        return 1;
    }
    return 0;
}
