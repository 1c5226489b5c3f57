// Helpers shared by the document-reader tests: a reader over a text held by the test, and
// the token trace of a whole document as a string.
#pragma once
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlConvert.h"
#include "base/core/xml/QeXmlReader.h"
#include "support/QeTestPool.h"

#include <string>
#include <vector>

namespace qetest {

struct XmlDoc {
    explicit XmlDoc(const std::string& text, uint32_t workspace = 768)
        : bytes(text), stream(bytes.data(), uint32_t(bytes.size())), reader(&stream, &pool, workspace)
    {
    }
    std::string bytes;
    qevo::QeMemoryReadStream stream;
    QeTestPool pool;
    qevo::QeXmlReader reader;
};

// The trace of a document; "open <code>" when it does not open.
inline std::string xmlTrace(const std::string& text, uint32_t workspace = 768, bool skipComments = true)
{
    XmlDoc doc(text, workspace);
    doc.reader.setSkipComments(skipComments);
    qevo::QEerrno err = doc.reader.open();
    if (err != qevo::QE_OK)
        return "open " + std::to_string(int(err)) + "\n";
    std::vector<char> out(1 << 20);
    qevo::QeMemoryStream sink(out.data(), uint32_t(out.size()));
    qevo::qeXmlWriteTrace(doc.reader, sink);
    return std::string(out.data(), sink.tell());
}

// The BXML form of a text document (comments kept); empty when it does not convert.
inline std::string xmlToBinary(const std::string& text, uint8_t byteOrder, uint32_t workspace = 768)
{
    XmlDoc doc(text, workspace);
    doc.reader.setSkipComments(false);
    if (doc.reader.open() != qevo::QE_OK)
        return std::string();
    std::vector<char> out(1 << 20);
    qevo::QeMemoryStream sink(out.data(), uint32_t(out.size()));
    if (qevo::qeXmlWriteBinary(doc.reader, sink, byteOrder) != qevo::QE_OK)
        return std::string();
    return std::string(out.data(), sink.tell());
}

} // namespace qetest
