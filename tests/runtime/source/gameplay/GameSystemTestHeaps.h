// A heap context ("UPDATE" unless named) with the named pools a game system takes in its initialise.
#pragma once
#include "base/core/memory/QeMemoryContext.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gametest {

struct GameSystemTestHeaps {
    // Each named pool gets `size` bytes ("1M").
    void setUp(const std::vector<std::string>& pools, const char* size = "1M", const char* context = "UPDATE")
    {
        ASSERT_EQ(table.setupRegions(1), qevo::QE_OK);
        ASSERT_EQ(table.setRegionRootPool(0, &root), qevo::QE_OK);
        std::string map = std::string("<memorymap name=\"") + context + "\" shared=\"1\">";
        for (const std::string& p : pools)
            map += "<HEAP name=\"" + p + "\" size=\"" + size + "\"/>";
        map += "</memorymap>";
        qetest::XmlDoc doc(map);
        ASSERT_EQ(table.loadContext(doc.reader, nullptr, 0), qevo::QE_OK);
    }

    qetest::QeTestPool root;
    qevo::QeMemoryContextTable table;
};

} // namespace gametest
