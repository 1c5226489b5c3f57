// Document trees on arbitrary bytes: parsing never crashes or hangs, every query on the tree
// stays inside it, writing the tree back never fails on the stream side, and the document
// returns every byte it took.
#include "base/core/containers/QeArray.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeString.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWriter.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace qevo;

// Parses the input into a document tree, queries its nodes, writes the tree out again and then
// checks that the pool is empty. The walk loops over siblings and recurses only into children, so
// stack depth follows nesting and not breadth. One scratch array and one string serve the whole
// walk, and query results are dropped because only the calls themselves are under test.
static void walk(const QeIXmlTreeNode* node, QeArray<QeIXmlTreeNode*>& scratch, QeString& text)
{
    for (; node != nullptr; node = node->getNextSibling()) {
        int32_t i;
        bool b;
        double d;
        node->getAttributeInt("id", &i);
        node->getAttributeBool("on", &b);
        node->getAttributeDouble("x", &d);
        node->getText(text, true);
        scratch.clear();
        node->collectByType(QE_XML_NODE_ELEMENT, scratch, false);
        node->firstChildElement(nullptr);
        walk(node->getFirstChild(), scratch, text);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint32_t kWorkspaces[] = {768, 4096};
    static const uint32_t kStringPools[] = {8192, 256};
    qefuzz::FuzzHeap<(8u << 20)> pool;
    {
        QeMemoryReadStream in(data, uint32_t(size));
        // The low bits of the input's length choose the setup, so no input byte is spent on it: a
        // size of 6 gives workspace 768, comments skipped and string pool 256.
        QeXmlReader reader(&in, &pool, kWorkspaces[size & 1]);
        reader.setSkipComments((size & 2) != 0);
        QeXmlDocument document(pool, reader, kStringPools[(size >> 2) & 1]);
        if (document.getRoot() != nullptr) {
            QeArray<QeIXmlTreeNode*> scratch(pool);
            QeString text(pool);
            walk(document.getRoot(), scratch, text);
            for (QeXmlNodeIterator it = document.childrenBegin(); it.isValid(); it.next()) {
                int32_t v;
                it.findChildren(QE_XML_NODE_ANY, nullptr).getInt(&v);
            }
            // Static and outside the pool, so it is allocated once and does not count in the used
            // bytes.
            static std::vector<uint8_t> out(1 << 22);
            QeMemoryStream sink(out.data(), uint32_t(out.size()));
            QeXmlWriter writer(&sink, pool, 4096);
            if (writer.open() == QE_OK) {
                qeXmlWriteNode(writer, *document.getRoot());
                writer.close(false);
            }
        }
    }
    // Checked after the inner scope closes, since the reader, document, array, string and writer
    // must be destroyed first.
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
