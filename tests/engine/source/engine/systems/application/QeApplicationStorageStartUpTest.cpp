// The application module's storage set-up as the start-up chain makes it: the data folders are
// mounted and the asset steps ran.
#include "engine/systems/services/QeApplicationStorage.h"

#include "QeApplicationTestSupport.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"

#include <gtest/gtest.h>

using namespace qevo;

// Starts a whole application from a scratch folder and checks that file requests resolve through
// both of its data folders. The fixture supplies data/system, the test adds one file under
// data_win, and the working folder is switched before initialise. The app is declared after the
// folder and both tasks, so it is destroyed first, while they still exist.
TEST(ApplicationStorageStartUp, TheApplicationModuleMountsTheDataFolders)
{
    apptest::FixtureFolder folder("app_storage_mounts");
    folder.write("data_win/system/platform.txt", "from data_win");
    folder.enter();
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
    QeApplicationStorage* storage = app.getApplicationModule()->getStorage();
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(storage->hasPlatformOverlay());
    QeStorageManager* manager = storage->getStorageManager();
    struct Case {
        const char* path;
        QEerrno status;
    };
    // modules.xml is written only under data and platform.txt only under data_win, yet both are
    // asked for with the same system/ prefix, so two QE_OK answers need both mounts. The third
    // name is in neither folder.
    static const Case cases[] = {
        {"system/modules.xml", QE_OK}, {"system/platform.txt", QE_OK}, {"system/none", QE_ENOENT}};
    for (const Case& c : cases)
        EXPECT_EQ(manager->requestExists(c.path)->wait(QE_WAIT_INFINITE), c.status) << c.path;
    // The file holds 13 characters and no terminator; the zeroed buffer supplies it for the string
    // comparison.
    char text[32] = {};
    QeStorageRequestRef r = manager->requestReadInto("system/platform.txt", {text, sizeof(text)}, 0, 0, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_STREQ(text, "from data_win");
    r.reset();
    // The asset steps ran: the loader reads its documents through these mounts.
    ASSERT_NE(storage->getAssetSystem(), nullptr);
    ASSERT_NE(storage->getBundleLoader(), nullptr);
    EXPECT_TRUE(storage->getBundleLoader()->isValid());
    ASSERT_NE(storage->getSystemSection(), nullptr);
    EXPECT_STREQ(storage->getSystemSection()->getName(), "syst");
    EXPECT_EQ(storage->findAsset(0x1234), nullptr);
    EXPECT_EQ(app.cleanUp(), QE_OK);
}
