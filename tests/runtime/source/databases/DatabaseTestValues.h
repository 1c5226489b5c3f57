// Content-store tests: a game-value database read from tuning-source text, and the "UPDATE"
// heap context holding the pool "DATABASES" that the databases system takes.
#pragma once
#include "base/core/memory/QeMemoryContext.h"
#include "compiler/TuningSource.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "game_values/GameValueDatabase.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace dbtest {

// Heap context "UPDATE" with "DATABASES" (and the other pools a test names) over a test pool.
struct DatabasesHeap {
    explicit DatabasesHeap(const char* pools = "<HEAP name=\"DATABASES\" size=\"8M\"/>")
    {
        EXPECT_EQ(table.setupRegions(1), qevo::QE_OK);
        EXPECT_EQ(table.setRegionRootPool(0, &root), qevo::QE_OK);
        qetest::XmlDoc map(std::string("<memorymap name=\"UPDATE\" shared=\"1\">") + pools + "</memorymap>");
        EXPECT_EQ(table.loadContext(map.reader, nullptr, 0), qevo::QE_OK);
    }
    qevo::QeIAllocPool* pool(const char* name = "DATABASES") const { return table.getPool("UPDATE", name); }
    qetest::QeTestPool root;
    qevo::QeMemoryContextTable table;
};

// The single game-value database, read from tuning-source texts.
struct ContentValues {
    ~ContentValues() { database.shutdown(); }
    // Reads the sources as one set (their names must not repeat).
    void load(std::initializer_list<std::string> texts)
    {
        ASSERT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        qetool::TuningSet set;
        std::string error;
        for (const std::string& text : texts)
            ASSERT_TRUE(qetool::readTuningSource("test", text.data(), text.size(), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        ASSERT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    }
    // The project's tuning set from data/tuning/, followed by `extra`.
    void loadProject(const std::string& extra = "")
    {
        ASSERT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        qetool::TuningSet set;
        std::string error;
        for (const std::string& file : gvtest::projectTuningSources()) {
            const std::string text = qetest::readFile(file);
            ASSERT_TRUE(qetool::readTuningSource(file.c_str(), text.data(), text.size(), &set, &error)) << error;
        }
        ASSERT_TRUE(qetool::readTuningSource("extra", extra.data(), extra.size(), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        ASSERT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    }
    qetest::QeTestPool pool;
    game::GameValueDatabase database;
};

} // namespace dbtest
