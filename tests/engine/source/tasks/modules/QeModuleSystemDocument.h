// A module system over a module document held by the test, for tests at any layer.
#pragma once
#include "base/core/memory/QeLockedPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeModuleSystem.h"

#include <string>

namespace qetest {

struct ModuleSystemDocument {
    explicit ModuleSystemDocument(const std::string& text)
        : bytes(text), stream(bytes.data(), uint32_t(bytes.size())), reader(&stream, &readerPool, 2048),
          heap("modules", 4u << 20), system(&heap)
    {
    }
    qevo::QEerrno load()
    {
        if (reader.open() != qevo::QE_OK)
            return qevo::QE_EILSEQ;
        return system.load(reader);
    }
    std::string bytes;
    qevo::QeMemoryReadStream stream;
    QeTestPool readerPool;
    qevo::QeXmlReader reader;
    qevo::QeLockedPool<QeTestHeap> heap;
    qevo::QeModuleSystem system;
};

} // namespace qetest
