// The display settings file: attribute forms, later elements winning, defaults for what is
// missing, malformed documents, and the file found through the platform user's folder.
#include "main/DisplaySettings.h"

#include "base/core/streams/QeMemoryStream.h"
#include "platform/steam/SteamApi.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32FileBackend.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace game;

namespace {

// Feeds display settings documents to the reader, first as text in memory and then as a file in a
// scratch data folder, and checks the size and mode that come out. The table tests pass each text
// through parse, which expects QE_OK even for a broken document, and hand the result to check. The
// fixture points the user's data folder at the scratch one, where the query, read and write calls
// find the file once the platform has started. The last test swaps in a file backend that fails
// one chosen step, and must put the previous one back.
DisplaySettings parse(const std::string& text)
{
    qevo::QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
    DisplaySettings settings;
    settings.windowWidth = 1; // proves the reader starts from the defaults
    EXPECT_EQ(readDisplaySettingsStream(stream, &settings), qevo::QE_OK) << text;
    return settings;
}

// One size serves both the window and full screen, since check derives the full-screen fields from
// it.
struct Expect {
    uint32_t width, height;
    bool fullscreen;
};

// The full-screen size must equal the window size when the mode is on and be 0 by 0 when it is
// off. For {1920, 1080, true} both sizes are 1920 by 1080; for {1024, 768, false} the full-screen
// one is 0 by 0.
void check(const DisplaySettings& s, const Expect& e, const std::string& what)
{
    EXPECT_EQ(s.windowWidth, e.width) << what;
    EXPECT_EQ(s.windowHeight, e.height) << what;
    EXPECT_EQ(s.fullscreen, e.fullscreen) << what;
    EXPECT_EQ(s.fullscreenWidth, e.fullscreen ? e.width : 0u) << what;
    EXPECT_EQ(s.fullscreenHeight, e.fullscreen ? e.height : 0u) << what;
}

} // namespace

TEST(DisplaySettings, ReadsConfigElements)
{
    struct Case {
        const char* text;
        Expect expect;
    };
    // Numbers may be hexadecimal (0x500 is 1280) or end in K for 1024, so 2K is 2048. A value out
    // of range costs just that attribute: 0, -5 and 16385 fall back to the default while 16384 is
    // kept. A value that is no number, such as "wide", costs the whole element, so its height of
    // 900 and its full-screen flag are dropped too.
    const Case cases[] = {
        {"<config width='1920' height='1080' fullscreen='TRUE'/>", {1920, 1080, true}},
        {"<config width='0x500' height='0x2d0' fullscreen='false'/>", {1280, 720, false}},
        {"<config width='2K' height='1K' fullscreen='1'/>", {2048, 1024, true}},
        {"<settings><config width='800' height='600' fullscreen='1'/>"
         "<config width='1024' height='768' fullscreen='no'/></settings>",
         {1024, 768, false}},
        {"<a><b><config width='640' height='480' fullscreen='true'/></b></a>", {640, 480, true}},
        {"<config/>", {1280, 720, false}},
        {"<config width='1600'/>", {1600, 720, false}},
        {"<config width='0' height='0' fullscreen='true'/>", {1280, 720, true}},
        {"<config width='wide' height='900' fullscreen='true'/>", {1280, 720, false}},
        {"<config width='1600' height='-5' fullscreen='true'/>", {1600, 720, true}},
        {"<config width='16385' height='16384'/>", {1280, 16384, false}},
        {"<other width='1920' height='1080' fullscreen='true'/>", {1280, 720, false}},
        {"\xEF\xBB\xBF<config width='1366' height='768'/>", {1366, 768, false}},
    };
    for (const Case& c : cases)
        check(parse(c.text), c.expect, c.text);
}

// Each malformed document gives 0 and keeps only what was read before the fault.
TEST(DisplaySettings, MalformedDocuments)
{
    struct Case {
        const char* what;
        std::string text;
        Expect expect;
    };
    // The binary text is built with its length of 5 because it begins with a zero byte, where a
    // plain C string would end. In the mismatched case the config element is complete before the
    // wrong end tag, so its values stay; the doctype comes before its element, so the defaults
    // stay.
    const Case cases[] = {
        {"empty", "", {1280, 720, false}},
        {"one byte", "<", {1280, 720, false}},
        {"binary", std::string("\x00\x01\x02\xff\xfe", 5), {1280, 720, false}},
        {"short binary form", "BXML\x01", {1280, 720, false}},
        {"unclosed tag", "<config width='1920' height='1080'", {1280, 720, false}},
        {"unquoted value", "<config width=1920 height=1080/>", {1280, 720, false}},
        {"mismatched end after a good element",
         "<a><config width='1920' height='1080' fullscreen='true'/></b>",
         {1920, 1080, true}},
        {"doctype", "<!DOCTYPE x><config width='1920' height='1080'/>", {1280, 720, false}},
        {"deep nesting", std::string(5000, '<'), {1280, 720, false}},
        {"nested elements past any budget",
         [] {
             std::string s;
             // The 300 elements are left open, which puts the config element deeper than the
             // reader follows, and its size must not be taken.
             for (int i = 0; i < 300; ++i)
                 s += "<e>";
             return s + "<config width='1920' height='1080'/>";
         }(),
         {1280, 720, false}},
        {"huge attribute", "<config width='" + std::string(4000, '9') + "' height='1080'/>", {1280, 720, false}},
    };
    for (const Case& c : cases)
        check(parse(c.text), c.expect, c.what);
}

struct DisplaySettingsFile : ::testing::Test {
    void SetUp() override
    {
        // The folder is named after the running test, so no test finds a settings file written by
        // another.
        root = qetest::scratchDir((std::string("display_settings_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        // Switches inherited from the environment would change whether the platform starts or has
        // a user.
        unsetenv("QE_STEAM_NO_USER");
        unsetenv("QE_STEAM_INIT_FAIL");
    }
    void TearDown() override
    {
        // Shutting down here lets the next test begin with the platform not started, which one of
        // the cases below depends on.
        steam::SteamAPI_Shutdown();
        unsetenv("QE_STEAM_NO_USER");
    }
    // Writes the file directly rather than through writeDisplayConfig, so a test controls its
    // exact text.
    void writeSettings(const char* text) { qetest::writeFile(root + "/tumblewheel/user/hardwareconfig", text, strlen(text)); }
    std::string root;
};

TEST_F(DisplaySettingsFile, TheQueryAnswersFromTheUsersFile)
{
    ASSERT_TRUE(steam::SteamAPI_Init());
    writeSettings("<config width='1920' height='1080' fullscreen='true'/>");
    uint32_t width = 0, height = 0;
    // 9 is neither answer, so a query that left the flag alone would be noticed.
    uint8_t fullscreen = 9;
    queryDisplayMode(nullptr, &width, &height, &fullscreen);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
    EXPECT_EQ(fullscreen, 1);

    // The platform is not restarted in between, so the second query must read the file again and
    // not repeat the first answer.
    writeSettings("<config width='1024' height='600' fullscreen='false'/>");
    queryDisplayMode(nullptr, &width, &height, &fullscreen);
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 600u);
    EXPECT_EQ(fullscreen, 0);
}

TEST_F(DisplaySettingsFile, WithoutUserOrFileTheDefaults)
{
    // The file differs from the defaults in every value, so getting the defaults shows that it was
    // not used.
    writeSettings("<config width='1920' height='1080' fullscreen='true'/>");
    struct Case {
        const char* what;
        bool start;
        bool noUser;
        bool removeFile;
    };
    // The case that removes the file comes last because nothing writes it again for a later one.
    const Case cases[] = {
        {"platform not started", false, false, false},
        {"no signed-in user", true, true, false},
        {"no file", true, false, true},
    };
    for (const Case& c : cases) {
        if (c.start) {
            ASSERT_TRUE(steam::SteamAPI_Init());
        }
        // Set after the platform has started, so the missing user must be noticed when the
        // settings are read.
        if (c.noUser)
            setenv("QE_STEAM_NO_USER", "1", 1);
        if (c.removeFile)
            std::remove((root + "/tumblewheel/user/hardwareconfig").c_str());
        DisplaySettings settings;
        settings.windowWidth = 7;
        EXPECT_EQ(readDisplaySettings(&settings), qevo::QE_OK) << c.what;
        check(settings, {1280, 720, false}, c.what);
        // Each case decides for itself whether the platform runs, so it is stopped before the next
        // one.
        steam::SteamAPI_Shutdown();
        unsetenv("QE_STEAM_NO_USER");
    }
}

namespace {

const uint32_t kDiskFull = 112; // ERROR_DISK_FULL

// The POSIX backend failing one step of a settings write.
class FailingStep final : public w32::PosixFileBackend {
public:
    enum Step { kCreate, kWrite, kRename };
    explicit FailingStep(Step s) : step(s) {}
    uint32_t open(const char* path, uint32_t flags, int* fd) override
    {
        // Only opens with this flag bit are refused; others still reach the real files.
        return step == kCreate && (flags & 2) != 0 ? w32::kErrorAccessDenied : PosixFileBackend::open(path, flags, fd);
    }
    uint32_t pwrite(int fd, const void* data, uint32_t size, uint64_t offset, uint32_t* done) override
    {
        // A failed write reports zero bytes done together with the error, so the caller sees no
        // partial progress.
        if (step != kWrite)
            return PosixFileBackend::pwrite(fd, data, size, offset, done);
        *done = 0;
        return kDiskFull;
    }
    uint32_t rename(const char* from, const char* to) override
    {
        return step == kRename ? w32::kErrorAccessDenied : PosixFileBackend::rename(from, to);
    }
    Step step;
};

} // namespace

TEST_F(DisplaySettingsFile, AnAppliedModeIsWhatTheNextStartReads)
{
    ASSERT_TRUE(steam::SteamAPI_Init());
    ASSERT_EQ(writeDisplayConfig(1920, 1080, 1), qevo::QE_OK);
    const std::string file = root + "/tumblewheel/user/hardwareconfig";
    const std::string text = qetest::readFile(file);
    // The search text stops after the full-screen value, leaving room for further attributes in
    // the element.
    EXPECT_NE(text.find("<config width=\"1920\" height=\"1080\" fullscreen=\"1\""), std::string::npos) << text;
    DisplaySettings settings;
    readDisplaySettings(&settings);
    check(settings, {1920, 1080, true}, "full screen");

    // The file now exists, so this write has to replace it and not just create it.
    ASSERT_EQ(writeDisplayConfig(1024, 600, 0), qevo::QE_OK);
    readDisplaySettings(&settings);
    check(settings, {1024, 600, false}, "windowed, replacing the first");
    EXPECT_FALSE(std::ifstream(file + ".new").good()) << "no temporary file left";
}

TEST_F(DisplaySettingsFile, AFailedWriteKeepsTheOldFile)
{
    const char* old = "<config width='1280' height='1024' fullscreen='1'/>";
    const std::string file = root + "/tumblewheel/user/hardwareconfig";
    struct Case {
        const char* what;
        FailingStep::Step step;
    };
    const Case cases[] = {
        {"the temporary file cannot be created", FailingStep::kCreate},
        {"the disk is full", FailingStep::kWrite},
        {"the old file cannot be replaced", FailingStep::kRename},
    };
    ASSERT_TRUE(steam::SteamAPI_Init());
    for (const Case& c : cases) {
        // Restored for each case, so a file damaged by one failure cannot affect the next.
        writeSettings(old);
        FailingStep backend(c.step);
        // The backend lives for one pass of the loop, so the previous one must be back before the
        // pass ends.
        w32::FileBackend* previous = w32::setFileBackend(&backend);
        EXPECT_NE(writeDisplayConfig(1920, 1080, 0), qevo::QE_OK) << c.what;
        w32::setFileBackend(previous);
        // The new settings go to a ".new" file that is then renamed over the old one, so a failure
        // at any of the three steps must leave the old text whole and no temporary file.
        EXPECT_EQ(qetest::readFile(file), old) << c.what;
        EXPECT_FALSE(std::ifstream(file + ".new").good()) << c.what;
    }
    steam::SteamAPI_Shutdown();
    // Here the user is missing from the start of the platform, and the write must fail with its
    // own error code and leave the file untouched.
    setenv("QE_STEAM_NO_USER", "1", 1);
    ASSERT_TRUE(steam::SteamAPI_Init());
    EXPECT_EQ(writeDisplayConfig(1920, 1080, 0), qevo::QE_ENODEV) << "no signed-in user";
    EXPECT_EQ(qetest::readFile(file), old);
}
