// Game-system tests: the heap context "UPDATE" holding the named pools a system takes in its
// initialise, laid out from a memory-map fragment over a test pool.
#pragma once
#include "base/core/memory/QeMemoryContext.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

namespace qetest {

struct UpdateHeapContext {
    // `pools`: the memory map's pool elements, e.g. <HEAP name="UI" size="1M"/>.
    explicit UpdateHeapContext(const char* pools)
    {
        EXPECT_EQ(table.setupRegions(1), qevo::QE_OK);
        EXPECT_EQ(table.setRegionRootPool(0, &root), qevo::QE_OK);
        XmlDoc map(std::string("<memorymap name=\"UPDATE\" shared=\"1\">") + pools + "</memorymap>");
        EXPECT_EQ(table.loadContext(map.reader, nullptr, 0), qevo::QE_OK);
    }
    qevo::QeIAllocPool* pool(const char* name) const { return table.getPool("UPDATE", name); }
    QeTestPool root;
    qevo::QeMemoryContextTable table;
};

} // namespace qetest
