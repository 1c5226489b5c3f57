// The console's file-path completion over the storage manager: a host folder mounted at "/"
// answers the widget's listings, which the console takes on a later frame.
#include "engine/systems/application/QeConsoleStorageLister.h"

#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// Sends the whole text in one console tick, one code per byte. The cast to uint8_t keeps bytes
// above 127 from turning into huge codes, and an empty text still ticks once, which lets a frame
// pass.
void typeText(const char* text)
{
    std::vector<uint32_t> typed;
    for (const char* p = text; *p != 0; ++p)
        typed.push_back(uint8_t(*p));
    bool consumed = false;
    QeDebugConsole::tick(0.0f, QeConsoleKeys{}, typed.data(), uint32_t(typed.size()), &consumed);
}

std::vector<std::string> candidates()
{
    std::vector<std::string> texts;
    const QeConsoleCandidateList& list = QeDebugConsole::getCompletionWidget().getCandidates();
    for (uint32_t i = 0; i < list.count; ++i)
        texts.push_back(list.entries[i].text);
    return texts;
}

} // namespace

TEST(QeConsoleStorageLister, APathArgumentCompletesFromTheMountedFolders)
{
    const std::string dir = qetest::scratchDir("console_storage_lister");
    // Among the top-level names only levels starts with "lev"; logs shares just its first letter.
    for (const char* file : {"levels/oval.trk", "levels/figure8.trk", "logs/a.txt", "readme.txt"})
        qetest::writeFile(dir + "/" + file, std::string("x"));
    qetest::QeTestPool pool;
    QeStorageManager manager(&pool, false);
    QeWin32MountDesc desc(&pool, dir.c_str(), true);
    QeStorageMount* mount = nullptr;
    ASSERT_EQ(manager.mount("/", desc, false, false, &mount), QE_OK);
    QeConsoleStorageLister lister(manager, pool);

    QeDebugConsole::shutdown();
    ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
    QeDebugConsole::setDirectoryLister(&lister);
    // The input line read below holds no back-quote, so the console takes this character for
    // itself and not as text.
    typeText("`");
    typeText("testautocomplete lev\t");
    // Each empty tick gives the listing another frame. The bound turns a listing that never ends
    // into a failed check instead of a hang.
    for (int frame = 0; frame < 1000 && QeDebugConsole::getCompletionWidget().isListing(); ++frame)
        typeText("");
    char line[256];
    QeDebugConsole::getInputLine(line, sizeof(line));
    EXPECT_STREQ(line, "testautocomplete /levels/");
    // The candidates come in alphabetical order, although oval.trk was written first.
    EXPECT_EQ(candidates(), (std::vector<std::string>{"/levels/figure8.trk", "/levels/oval.trk"}));

    typeText("\x1b");
    QeDebugConsole::clearInputLine();
    typeText(" \b");
    typeText("testautocomplete nosuch/\t");
    for (int frame = 0; frame < 1000 && QeDebugConsole::getCompletionWidget().isListing(); ++frame)
        typeText("");
    EXPECT_TRUE(candidates().empty()) << "a missing folder lists nothing";
    // The console is reached through static calls and outlives this test's locals, so it must drop
    // the lister before the lister is destroyed. Only EXPECT checks follow
    // setDirectoryLister(&lister), so a failed one cannot skip this line.
    QeDebugConsole::setDirectoryLister(nullptr);
    QeDebugConsole::shutdown();
}
