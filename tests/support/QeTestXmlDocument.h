// A document read from bytes held in memory (text or binary XML), with its own pool.
#pragma once
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "support/QeTestPool.h"

#include <cstdint>
#include <string>

namespace qetest {

struct QeTestXmlDocument {
    explicit QeTestXmlDocument(const std::string& text, uint32_t readBufferBytes = 4096)
        : bytes(text), stream(bytes.data(), uint32_t(bytes.size())), reader(&stream, &pool, readBufferBytes),
          document(pool, reader, 8192)
    {
    }
    std::string bytes;
    qevo::QeMemoryReadStream stream;
    QeTestPool pool;
    qevo::QeXmlReader reader;
    qevo::QeXmlDocument document;
};

} // namespace qetest
