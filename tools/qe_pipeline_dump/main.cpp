// qe_pipeline_dump: runs a render-pipeline script over the null graphics device with a chosen
// back-buffer size and lists every target, set, camera, viewport, scope, post-process, scene
// list and scene it declares.
//   qe_pipeline_dump [--backbuffer <width>x<height>] [--data <folder>] [--script <name>]
// The data folder defaults to data/ beside the tool's own folder (the build tree's content). A
// script still running after QE_PIPELINE_DUMP_TIME_LIMIT seconds (60 when unset) is stopped with
// the error "interrupted": it is stuck in a loop, not slow.
#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeMemorySystem.h"
#include "engine/systems/script/QeScriptEnvironment.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "engine/systems/renderer/script/QeRendererScenePipeline.h"
#include "engine/systems/renderer/script/QeRendererScenePipelineDump.h"
#include "engine/systems/renderer/script/QeRendererSceneScript.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qevo;

// Sets up the engine's storage, a null graphics device and a scene manager, lets a script fill
// that manager, and prints what it holds. main reads the options, mounts the data folder and
// builds the objects from the device up to the pipeline. Loading the pipeline runs the script, and
// the dump then reads the scene manager and the parameter system. The deadline sits at file scope
// and is set just before the load, because the script environment polls it through a plain
// function. Exit codes are 2 for bad arguments and 1 for a failed mount, script environment or
// load.
static int usage()
{
    fprintf(stderr, "usage: qe_pipeline_dump [--backbuffer <width>x<height>] [--data <folder>] [--script <name>]\n");
    return 2;
}

// Takes two decimal numbers joined by a lower-case x: for "1920x1080" the first strtoul stops at
// the x and the second must stop at the end of the text. Both sides must lie in 1 to 16384, and
// the outputs are written only on success.
static bool parseSize(const char* text, uint32_t* width, uint32_t* height)
{
    char* end = nullptr;
    const unsigned long w = strtoul(text, &end, 10);
    if (end == text || *end != 'x')
        return false;
    const char* second = end + 1;
    const unsigned long h = strtoul(second, &end, 10);
    if (end == second || *end != '\0' || w == 0 || h == 0 || w > 16384 || h > 16384)
        return false;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
}

// Goes two folders up by cutting at the last slash twice: /b/tools/qe_pipeline_dump becomes
// /b/tools, then /b, giving /b/data. readlink adds no terminating zero, so the string is built
// from the returned length.
static std::string defaultDataFolder()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return "data";
    std::string path(exe, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/')); // the tool's folder
    return path.substr(0, path.rfind('/')) + "/data";
}

static void printLine(void*, const char* line)
{
    printf("%s\n", line);
}

static std::chrono::steady_clock::time_point s_deadline;

static bool pastDeadline()
{
    return std::chrono::steady_clock::now() > s_deadline;
}

// Stops the script once the time limit has passed, whatever it runs.
static void limitScriptTime()
{
    const char* text = getenv("QE_PIPELINE_DUMP_TIME_LIMIT");
    const unsigned long seconds = text != nullptr ? strtoul(text, nullptr, 10) : 0;
    // An unset, zero or non-numeric value and one above 3600 all fall back to 60 seconds.
    // steady_clock keeps the limit unaffected by changes to the system time.
    s_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 && seconds <= 3600 ? seconds : 60);
    QeScriptEnvironment::setInterruptCheck(&pastDeadline);
}

int main(int argc, char** argv)
{
    uint32_t width = 1280, height = 720;
    std::string data = defaultDataFolder();
    const char* script = "scene_setup.lua";
    for (int i = 1; i < argc; ++i) {
        // An option needs a value after it; as the last argument it fails this test and ends in
        // usage().
        if (strcmp(argv[i], "--backbuffer") == 0 && i + 1 < argc) {
            if (!parseSize(argv[++i], &width, &height))
                return usage();
        } else if (strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            data = argv[++i];
        } else if (strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            script = argv[++i];
        } else {
            return usage();
        }
    }

    QeMemorySystem pool(QeAllocDesc("ROR_ERIRERAR"));
    QeStorageManager storage(&pool, false);
    QeWin32MountDesc mountDesc(&pool, data.c_str(), true);
    QeStorageMount* mount = nullptr;
    if (!storage.isValid() || storage.mount("/", mountDesc, false, false, &mount) != QE_OK) {
        fprintf(stderr, "qe_pipeline_dump: cannot mount %s\n", data.c_str());
        return 1;
    }
    int result = 0;
    {
        // The inner scope ends the use of the storage: the script and the pipeline are destroyed
        // before the unmount below.
        QeGfxNullBackend backend;
        QeGfxDeviceDesc deviceDesc;
        qeGfxDefaultDeviceDesc(&deviceDesc);
        deviceDesc.width = width;
        deviceDesc.height = height;
        deviceDesc.aspectCorrection = 0;
        QeGfxDX11 device(pool, backend, deviceDesc);
        QeRnPassTable passes;
        QeRnSceneManager manager(pool, pool, device, passes, 409600, 2048);
        QeRnParameterSystem parameters(pool);
        QeRendererSceneScript sceneScript;
        if (sceneScript.construct(pool, &storage) != QE_OK) {
            fprintf(stderr, "qe_pipeline_dump: cannot open the script environment\n");
            result = 1;
        } else {
            QeRendererScenePipelineDesc desc;
            desc.script = &sceneScript;
            desc.sceneManager = &manager;
            desc.parameters = &parameters;
            desc.scriptName = script;
            QeRendererScenePipeline pipeline(desc);
            limitScriptTime();
            const QEerrno err = pipeline.load();
            if (err != QE_OK) {
                fprintf(stderr, "qe_pipeline_dump: renderer_scripts/%s: error %d\n", script, static_cast<int>(err));
                result = 1;
            }
            printf("backbuffer %ux%u\n", width, height);
            // Printed after a failed load too, so the listing shows what was declared before the
            // error; the exit code still tells of the failure.
            qeRnDumpScenePipeline(manager, &parameters, &printLine, nullptr);
            pipeline.unload();
        }
    }
    storage.unmount(mount);
    return result;
}
