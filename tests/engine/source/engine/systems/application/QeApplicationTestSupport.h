// Running the engine application from a fixture folder: the project's memory maps and worker
// map with a test module list and configuration, and test modules that record their frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/core/QeErrno.h"
#include "tasks/modules/QeFrameTiming.h"

namespace qevo {
class QeApplication2;
class QeBundleRequestRef;
class QeGameComponent;
class QeObjectTypeInfo;
class QeTestSceneModule;
class QeWorldObjectModule;
} // namespace qevo

namespace apptest {

// Frame records of the test modules; cleared by Fixture::SetUp.
struct Records {
    std::vector<qevo::QeFrameTiming> mainLoop; // "TestMainLoop" (singleThreadedUpdate)
    std::vector<qevo::QeFrameTiming> update;   // "TestUpdate" (updateThread)
    std::vector<qevo::QeFrameTiming> render;   // "TestRender" (mainThread)
    // Messages the main-loop module posts to "application_object" at its n-th update (from 1).
    uint32_t postExitAt = 0;
    uint32_t postPauseAt = 0;
    uint32_t postExitNotAllowedAt = 0; // "ExitAllowed" false
    uint32_t postExitAllowedAt = 0;    // "ExitAllowed" true
    bool failInitialise = false;       // "TestRender" fails its initialise
    uint32_t updateContextBytes = 0;   // the update thread's debug-draw buffer, seen by "TestUpdate"
};
Records& records();

// The module list with the three test modules and the "Application" module.
extern const char* const kTestModules;
// fixed 1/60 s frames, so records are exact.
extern const char* const kFixedTimeConfig;
// The same fixed frames run flat out, for tests that run many frames.
extern const char* const kFastFixedConfig;

// A scratch folder holding data/system/ with the project's memory maps and the test module list.
class FixtureFolder {
public:
    explicit FixtureFolder(const char* name);
    ~FixtureFolder(); // back to the previous working folder
    void write(const char* relative, const char* text); // under the folder
    void remove(const char* relative);
    // The project's module list and worker map, with `config` as data/system/config.xml.
    void writeProjectSystem(const char* config);
    void enter(); // makes the folder the working folder
    const std::string& path() const { return root; }

private:
    std::string root;
    std::string previous;
};

// The program linked into the fixture folder, so it finds the fixture's data/ beside itself,
// with the project's own module list and worker map (the test modules live only in the test
// program).
std::string placeProgram(FixtureFolder& folder);
// Starts the program from "/" (it must find its data from its own folder), its standard output
// and error going to `output`; the child's pid. A non-null `interruptDisposition` is what SIGINT
// is left as for the program, as a shell leaves it: ignored for a background run, the default for
// one in the foreground; null leaves the test program's own.
int launchProgram(const std::string& program, const std::string& output, void (*interruptDisposition)(int) = nullptr);

class FixtureFolder;
// Copies the bundle the build made under data/bundles/<name> into the fixture's data/bundles/.
void copyBuiltBundle(FixtureFolder& folder, const char* name);
// Runs frames until the request is answered (a minute at most: frames run flat out while the
// loader thread may wait for a core); its status.
qevo::QeGameComponent* rootComponentOf(qevo::QeWorldObjectModule& objects, const char* name,
                                       const qevo::QeObjectTypeInfo* type);
qevo::QEerrno runRequest(qevo::QeApplication2& app, const qevo::QeBundleRequestRef& request);
// The component of type T on the root of the world object called `name`, or null.
template <class T>
T* componentOf(qevo::QeWorldObjectModule& objects, const char* name)
{
    return static_cast<T*>(rootComponentOf(objects, name, &T::typeInfo));
}

// The renderer's test scene on GL, headless at 320x180, frames flat out on the fixed clock, the
// debug OSD hidden. `rendererGlobal`: properties (XML) of the renderer's "Global" set, which is
// left out when empty; `extraSets`: further config sets.
std::string testSceneConfig(const std::string& rendererGlobal = "", const std::string& extraSets = "");

// The display-mode query answers 320x180 windowed while the scope lives.
struct SmallWindowScope {
    static constexpr uint32_t kWidth = 320, kHeight = 180;
    SmallWindowScope();
    ~SmallWindowScope();
    SmallWindowScope(const SmallWindowScope&) = delete;
    SmallWindowScope& operator=(const SmallWindowScope&) = delete;
};

// Runs frames until the test scene is built, stopping before frame `lastFrame` or after two
// minutes (the bundle loads on the loader thread, which may wait for a core); whether it is built.
bool runUntilSceneBuilt(qevo::QeApplication2& app, const qevo::QeTestSceneModule& scene, uint32_t lastFrame);

} // namespace apptest
