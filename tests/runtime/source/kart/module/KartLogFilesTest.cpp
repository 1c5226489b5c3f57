// The kart module's CSV logs: asked for by a setting, placed under the per-user data folder.
#include "kart/module/KartLogFiles.h"

#include "kart/module/KartModule.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace game;

namespace {

// Sets or clears an environment variable for the scope of a test, then restores it.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : name(name)
    {
        // The old value has to be read before the change below, and it is copied into a string
        // because the pointer from getenv need not stay valid after setenv.
        const char* old = std::getenv(name);
        // An unset variable and an empty one are different states; this flag lets the destructor
        // unset the first and restore the second as "".
        had = old != nullptr;
        if (had)
            previous = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        if (had)
            setenv(name, previous.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the scope. The tests pass string
    // literals.
    const char* name;
    bool had = false;
    std::string previous;
};

} // namespace

TEST(KartLogFiles, PathsLieInThePerUserDataFolder)
{
    // 301 characters of folder plus the 24 of "/tumblewheel/phitlog.csv" make 325, which must be
    // refused. The valid HOME in that case shows that a too long folder does not fall back.
    const std::string longFolder = "/" + std::string(300, 'x');
    struct Case {
        const char* xdg;
        const char* home;
        qevo::QEerrno expect;
        const char* path;
    };
    const Case cases[] = {
        {"/data/x", "/home/u", qevo::QE_OK, "/data/x/tumblewheel/phitlog.csv"},
        {"relative/x", "/home/u", qevo::QE_OK, "/home/u/.local/share/tumblewheel/phitlog.csv"},
        {nullptr, "/home/u", qevo::QE_OK, "/home/u/.local/share/tumblewheel/phitlog.csv"},
        {nullptr, "home/u", qevo::QE_ENOENT, ""},
        {nullptr, nullptr, qevo::QE_ENOENT, ""},
        {longFolder.c_str(), "/home/u", qevo::QE_ENAMETOOLONG, ""},
    };
    for (const Case& c : cases) {
        EnvScope xdg("XDG_DATA_HOME", c.xdg);
        EnvScope home("HOME", c.home);
        // Starting from "stale" proves that a failing call empties the buffer instead of leaving
        // the old text.
        char path[KartLogFiles::kPathBytes] = "stale";
        EXPECT_EQ(kartLogPath("phitlog", path, sizeof(path)), c.expect) << (c.xdg ? c.xdg : "(none)");
        EXPECT_STREQ(path, c.path);
    }
}

struct KartLogSettings : karttest::KartTuningSet {};

TEST_F(KartLogSettings, OnlyALogThatIsAskedForGetsAPathAndNothingIsCreated)
{
    EnvScope xdg("XDG_DATA_HOME", "/data/x");
    struct Case {
        const char* hitLog;
        const char* powerupLog;
        const char* hitPath;
        const char* powerupPath;
    };
    const Case cases[] = {
        {"false", "false", "", ""},
        {"true", "false", "/data/x/tumblewheel/phitlog.csv", ""},
        {"false", "true", "", "/data/x/tumblewheel/pusetlog.csv"},
    };
    for (const Case& c : cases) {
        // The fixture's own set-up runs once per test, so it is repeated here to keep one case's
        // settings out of the next.
        TearDown();
        SetUp();
        load({}, {{"kart_global.debug.hitLog", c.hitLog}, {"kart_global.debug.powerupLog", c.powerupLog}});
        KartModule module;
        module.onGameValuesChanged();
        EXPECT_STREQ(module.getLogFiles().hitLogPath, c.hitPath) << c.hitLog;
        EXPECT_STREQ(module.getLogFiles().powerupLogPath, c.powerupPath) << c.powerupLog;
    }
    // A bare file name resolves against the working folder, and a non-zero result means it was not
    // found.
    EXPECT_NE(access("phitlog.csv", F_OK), 0) << "nothing in the working folder";
    EXPECT_NE(access("pusetlog.csv", F_OK), 0);
}
