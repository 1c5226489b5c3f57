// The project's own module list against the whole program: every class it names is linked in
// (their creators register from the libraries above the module system) and every schedule names
// a listed module.
#include "engine/systems/modules/QeModuleSystem.h"

#include "base/core/memory/QeLockedPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/modules/QeModuleContext.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace qevo;

namespace {

// A module system over a document held by the test.
struct Fixture {
    explicit Fixture(const std::string& text)
        : bytes(text), stream(bytes.data(), uint32_t(bytes.size())), reader(&stream, &readerPool, 2048),
          heap("modules", 4u << 20), system(&heap)
    {
    }
    QEerrno load()
    {
        if (reader.open() != QE_OK)
            return QE_EILSEQ;
        return system.load(reader);
    }
    std::string bytes;
    QeMemoryReadStream stream;
    qetest::QeTestPool readerPool;
    QeXmlReader reader;
    QeLockedPool<qetest::QeTestHeap> heap;
    QeModuleSystem system;
};

} // namespace

TEST(QeModuleSystem, ProjectModuleFileLoads)
{
    std::ifstream file(qetest::sourcePath("data/system/modules.xml"));
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    Fixture f(text.str());
    // Every listed class is linked into this program and every schedule names a listed module.
    EXPECT_EQ(f.load(), QE_OK);
    for (const char* context : {"FRONTEND", "LOADING", "INGAME", "PAUSED"}) {
        QeModuleContextSet set(f.system.getPool());
        EXPECT_EQ(f.system.contextSetFromName(context, &set), QE_OK) << context;
    }
}
