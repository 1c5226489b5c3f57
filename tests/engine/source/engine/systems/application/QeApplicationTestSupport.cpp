// Fixture folders and recording test modules for the application tests.
#include "QeApplicationTestSupport.h"

#include "architecture/low_level/assets/QeBundleRequest.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "engine/systems/renderer/modules/QeTestSceneModule.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeModule.h"
#include "tasks/modules/QeModuleCreator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

using namespace qevo;

namespace apptest {

// Gives application tests a scratch folder to run in, modules that log the timing of their
// updates, and helpers that launch the program or run frames until something is ready. The modules
// share one Records object, built on first use and without a lock; each module writes only its own
// fields. Constructing a FixtureFolder resets it, so a test sets its triggers after the folder and
// before the application starts.
Records& records()
{
    static Records r;
    return r;
}

const char* const kTestModules = R"(<?xml version="1.0"?>
<moduleSystem>
  <contexts><context name="INGAME"/></contexts>
  <initialisation>
    <modules>
      <module name="Application" type="QeApplicationModule" contextMask="ALWAYS"/>
      <module name="TestMainLoop" type="TestMainLoopModule" contextMask="ALWAYS"/>
      <module name="TestUpdate" type="TestUpdateModule" contextMask="ALWAYS"/>
      <module name="TestRender" type="TestRenderModule" contextMask="ALWAYS"/>
    </modules>
  </initialisation>
  <threads>
    <updateThread><update module="TestUpdate"/></updateThread>
    <mainThread><update module="Application"/><update module="TestRender"/></mainThread>
    <singleThreadedUpdate><update module="TestMainLoop"/></singleThreadedUpdate>
  </threads>
</moduleSystem>
)";

const char* const kFixedTimeConfig = R"(<?xml version="1.0"?>
<config>
  <configset name="TimeManager"><property name="mode" value="fixed"/></configset>
</config>
)";

const char* const kFastFixedConfig = R"(<?xml version="1.0"?>
<config>
  <configset name="TimeManager">
    <property name="mode" value="fixed"/>
    <property name="framePacing" value="false"/>
  </configset>
</config>
)";

namespace {

// Looks the queue up by name on each call; when the lookup gives no queue, the message is dropped
// silently.
template <class T>
void postApplication(const T& message)
{
    QeRef ref = QeInterThreadDirectory::lookup("application_object");
    if (QeMessageQueue* queue = ref.getQueue())
        queue->post(message);
}

class TestMainLoopModule : public QeModule {
public:
    QEerrno update(const QeFrameTiming& timing) override
    {
        Records& r = records();
        r.mainLoop.push_back(timing);
        // Counted after the push, so the first update is 1 and a trigger left at 0 matches no
        // frame. With postPauseAt = 3 the pause is posted during the third update.
        uint32_t n = uint32_t(r.mainLoop.size());
        // The four checks are independent, so one update can post several messages, in this order.
        // With postExitNotAllowedAt and postExitAt both 5, the refusal is queued ahead of the exit
        // request.
        if (n == r.postExitNotAllowedAt)
            postApplication(QeExitAllowedMessage(0));
        if (n == r.postPauseAt)
            postApplication(QePauseMessage(1));
        if (n == r.postExitAt)
            postApplication(QeExitNowMessage(0));
        if (n == r.postExitAllowedAt)
            postApplication(QeExitAllowedMessage(1));
        return QE_OK;
    }
};

class TestUpdateModule : public QeModule {
public:
    QEerrno update(const QeFrameTiming& timing) override
    {
        records().update.push_back(timing);
        // Overwritten at each update that has a context, so the test sees the latest size; it
        // stays 0 if the thread had none.
        if (QeDebugDrawContext* context = QeDebugDraw::instance().getThreadContext())
            records().updateContextBytes = context->getBufferSize();
        return QE_OK;
    }
};

class TestRenderModule : public QeModule {
public:
    // The flag is read during initialise, so setting it once the application is up has no effect.
    QEerrno initialise() override { return records().failInitialise ? qeSetErrno(QE_EINVAL) : QE_OK; }
    QEerrno update(const QeFrameTiming& timing) override
    {
        records().render.push_back(timing);
        return QE_OK;
    }
};

// The strings must equal the type attributes in kTestModules, which is how the module list refers
// to these classes.
QeModuleCreatorOf<TestMainLoopModule> s_mainLoopCreator("TestMainLoopModule");
QeModuleCreatorOf<TestUpdateModule> s_updateCreator("TestUpdateModule");
QeModuleCreatorOf<TestRenderModule> s_renderCreator("TestRenderModule");

} // namespace

FixtureFolder::FixtureFolder(const char* name) : root(qetest::scratchDir(name))
{
    // Saved here and not in enter(), so the destructor has a folder to return to even if the test
    // did not enter this one.
    previous = std::filesystem::current_path().string();
    std::filesystem::create_directories(root + "/data/system");
    // copy_file without options throws if the target exists, so the scratch folder must not
    // already hold these maps.
    for (const char* file : {"memory_map_application.xml", "memory_map_update.xml", "memory_map_render.xml"}) {
        std::filesystem::copy_file(qetest::sourcePath((std::string("data/system/") + file).c_str()),
                                   root + "/data/system/" + file);
    }
    write("data/system/modules.xml", kTestModules);
    records() = Records();
    // Programs started from here keep their one-copy claim and user data in the fixture, so
    // parallel tests never meet each other's copy.
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    // A program started by launchProgram inherits both variables through fork and execl, so they
    // must be set before it is launched.
    setenv("XDG_DATA_HOME", (root + "/xdg_data").c_str(), 1);
}

FixtureFolder::~FixtureFolder()
{
    if (chdir(previous.c_str()) != 0)
        ADD_FAILURE() << "cannot change folder";
}

// Makes missing parent folders and replaces an existing file. Binary mode keeps the bytes as
// given, but the text ends at its first zero byte.
void FixtureFolder::write(const char* relative, const char* text)
{
    std::filesystem::path p = std::filesystem::path(root) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Replaces the test module list the constructor wrote, so the recording modules are no longer
// listed after this call.
void FixtureFolder::writeProjectSystem(const char* config)
{
    for (const char* name : {"data/system/modules.xml", "data/system/worker_map.xml"})
        write(name, qetest::readFile(qetest::sourcePath(name)).c_str());
    write("data/system/config.xml", config);
}

// A file that is already absent is not an error.
void FixtureFolder::remove(const char* relative)
{
    std::filesystem::remove(std::filesystem::path(root) / relative);
}

void FixtureFolder::enter()
{
    if (chdir(root.c_str()) != 0)
        ADD_FAILURE() << "cannot change folder";
}

std::string placeProgram(FixtureFolder& folder)
{
    folder.write("data/system/modules.xml", qetest::readFile(qetest::sourcePath("data/system/modules.xml")).c_str());
    // The project's modules need the project's worker sets ("generic_workers" for achievements).
    folder.write("data/system/worker_map.xml", qetest::readFile(qetest::sourcePath("data/system/worker_map.xml")).c_str());
    std::string program = folder.path() + "/tumblewheel";
    std::error_code error;
    // A hard link shares its contents with the built program, so a test must not write to the
    // placed file. Linking fails across file systems, for instance; the error code keeps that from
    // throwing and a copy is made instead.
    std::filesystem::create_hard_link(qetest::binaryDir() + "/tumblewheel", program, error);
    if (error)
        std::filesystem::copy_file(qetest::binaryDir() + "/tumblewheel", program);
    return program;
}

int launchProgram(const std::string& program, const std::string& output, void (*interruptDisposition)(int))
{
    pid_t pid = fork();
    if (pid == 0) {
        if (interruptDisposition != nullptr)
            signal(SIGINT, interruptDisposition);
        // Opened before the change to "/", so a relative output path still resolves against the
        // test's folder. The program path is used after it and must be absolute.
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir("/") != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and stream buffers the child
        // inherited from the test; 127 tells this case from 126, the failed folder change.
        _exit(127);
    }
    // The caller has to wait for this child; the value is -1 if fork failed.
    return pid;
}

void copyBuiltBundle(FixtureFolder& folder, const char* name)
{
    const std::filesystem::path built = std::filesystem::path(qetest::binaryDir()) / "data/bundles" / name;
    // A failed ASSERT returns from this helper only, so the calling test carries on with nothing
    // copied.
    ASSERT_TRUE(std::filesystem::exists(built / "_toc.bundle")) << name;
    for (const auto& entry : std::filesystem::directory_iterator(built))
        qetest::writeFile(folder.path() + "/data/bundles/" + name + "/" + entry.path().filename().string(),
                          qetest::readFile(entry.path().string()));
}

// Goes from name to id to record to root component, giving null as soon as a step finds nothing.
// componentOf casts the result to T, so the type passed must be T's own.
qevo::QeGameComponent* rootComponentOf(qevo::QeWorldObjectModule& objects, const char* name,
                                       const qevo::QeObjectTypeInfo* type)
{
    const uint8_t* id = objects.findObjectByName(name);
    qevo::QeWorldObjectRecord* record = id != nullptr ? objects.findObjectById(id) : nullptr;
    if (record == nullptr || record->root == nullptr)
        return nullptr;
    return static_cast<qevo::QeWorldObjectComponent*>(record->root)->findComponent(type);
}

qevo::QEerrno runRequest(qevo::QeApplication2& app, const qevo::QeBundleRequestRef& request)
{
    // On timeout the loop ends with the request unanswered and QE_EINPROGRESS is returned, so a
    // caller comparing with QE_OK still fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
    while (request->status() == qevo::QE_EINPROGRESS && std::chrono::steady_clock::now() < deadline)
        app.runFrames(1);
    return request->status();
}

std::string testSceneConfig(const std::string& rendererGlobal, const std::string& extraSets)
{
    // This text lands inside the Renderer set, while extraSets follows TestScene at the top level.
    // Both are inserted unescaped, so the first must be property elements and the second complete
    // configset elements.
    const std::string global =
        rendererGlobal.empty() ? "" : "    <configset name=\"Global\">\n" + rendererGlobal + "    </configset>\n";
    return R"(<?xml version="1.0"?>
<config>
  <configset name="Window">
    <property name="fullscreen" value="false"/>
  </configset>
  <configset name="DebugOSD">
    <property name="visible" value="false"/>
  </configset>
  <configset name="TimeManager">
    <property name="mode" value="fixed"/>
    <property name="framePacing" value="false"/>
  </configset>
  <configset name="Renderer">
    <configset name="Gfx">
      <property name="backend" value="gl"/>
      <property name="headlessModes" value="320x180"/>
    </configset>
)" + global + R"(  </configset>
  <configset name="TestScene">
    <property name="enabled" value="true"/>
  </configset>
)" + extraSets + "</config>\n";
}

static void smallWindow(void*, uint32_t* width, uint32_t* height, uint8_t* fullscreen)
{
    *width = SmallWindowScope::kWidth;
    *height = SmallWindowScope::kHeight;
    *fullscreen = 0;
}

SmallWindowScope::SmallWindowScope()
{
    qevo::qeSetDisplayModeQuery(&smallWindow, nullptr);
}

// Clears the query instead of restoring an earlier one, so scopes must not nest: the inner one
// ending would end the outer one's effect too.
SmallWindowScope::~SmallWindowScope()
{
    qevo::qeSetDisplayModeQuery(nullptr, nullptr);
}

bool runUntilSceneBuilt(qevo::QeApplication2& app, const qevo::QeTestSceneModule& scene, uint32_t lastFrame)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(120));
    // The count is checked before each frame: with lastFrame 100, no frame starts once the count
    // is 100, and a scene already built runs none.
    while (!scene.isBuilt() && app.getFrameCount() < lastFrame && std::chrono::steady_clock::now() < deadline) {
        app.runFrames(1);
        // Frames may run without pacing, so yielding offers the core to the loader thread the
        // scene is waiting for.
        if (!scene.isBuilt())
            std::this_thread::yield();
    }
    return scene.isBuilt();
}

} // namespace apptest
