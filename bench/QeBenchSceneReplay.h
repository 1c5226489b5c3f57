// The project's test scene run by the engine at 1280x720, headless on Mesa's llvmpipe, for the
// frame benchmarks: the engine in a scratch folder with the project's system files and the test
// scene's bundle (SceneApp). Includes the GL recorder, so a program includes this header once.
#pragma once
#include "QeBenchFrameReplay.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "renderer/device/window/QeWindow.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "engine/systems/renderer/modules/QeTestSceneModule.h"
#include "tasks/modules/QeModuleSystem.h"

namespace {

void windowSize(void*, uint32_t* width, uint32_t* height, uint8_t* fullscreen)
{
    *width = WIDTH;
    *height = HEIGHT;
    *fullscreen = 0;
}

const char* const kConfig = R"(<?xml version="1.0"?>
<config>
  <configset name="Window"><property name="fullscreen" value="false"/></configset>
  <configset name="DebugOSD"><property name="visible" value="false"/></configset>
  <configset name="TimeManager">
    <property name="mode" value="fixed"/>
    <property name="framePacing" value="false"/>
  </configset>
  <configset name="Renderer">
    <configset name="Gfx">
      <property name="backend" value="gl"/>
      <property name="headlessModes" value="1280x720"/>
    </configset>
  </configset>
  <configset name="TestScene"><property name="enabled" value="true"/></configset>
</config>
)";

void copyFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// The engine in a scratch folder with the project's system files and the test scene's bundle.
class SceneApp {
public:
    SceneApp()
    {
        char pattern[] = "/tmp/qe_bench_frame_XXXXXX";
        root = mkdtemp(pattern);
        const std::filesystem::path source(QE_SOURCE_DIR), binary(QE_BINARY_DIR), to(root);
        for (const char* file : {"memory_map_application.xml", "memory_map_update.xml", "memory_map_render.xml",
                                 "modules.xml", "worker_map.xml"})
            copyFile(source / "data/system" / file, to / "data/system" / file);
        copyFile(source / "data/renderer_scripts/scene_setup.lua", to / "data/renderer_scripts/scene_setup.lua");
        for (const auto& entry : std::filesystem::directory_iterator(binary / "data/bundles/testscene"))
            copyFile(entry.path(), to / "data/bundles/testscene" / entry.path().filename());
        std::ofstream(to / "data/system/config.xml") << kConfig;
        setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/xdg_data").c_str(), 1);
        char cwd[4096];
        previous = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
        if (chdir(root.c_str()) != 0)
            abort();
        qeSetDisplayModeQuery(&windowSize, nullptr);
    }
    ~SceneApp()
    {
        if (started)
            app.cleanUp();
        qeSetDisplayModeQuery(nullptr, nullptr);
        if (chdir(previous.c_str()) != 0)
            abort();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Starts the engine and runs frames until the scene is built and drawn a while; the error
    // text or empty.
    std::string start(bool serial)
    {
        if (app.initialise(&updateTask, &renderTask, 0, nullptr) != QE_OK)
            return "engine start-up failed";
        started = true;
        QeWindow* window = app.getApplicationModule()->getWindow();
        if (window == nullptr || window->getDevice() == nullptr)
            return "no OpenGL 4.5 context (EGL surfaceless)";
        auto* scene = static_cast<QeTestSceneModule*>(
            qeFindModuleOfType(app.getModuleSystem(), "TestScene", QeTestSceneModule::typeInfo));
        auto* renderer = static_cast<QeRendererModule*>(
            qeFindModuleOfType(app.getModuleSystem(), "RendererModule", QeRendererModule::typeInfo));
        if (scene == nullptr || renderer == nullptr || !scene->isEnabled())
            return "no test scene or renderer module";
        rendererModule = renderer;
        if (serial && renderer->onDebugViewCommand("toggleParallelSubmission") != QE_OK)
            return "toggleParallelSubmission failed";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!scene->isBuilt() && std::chrono::steady_clock::now() < deadline) {
            app.runFrames(1);
            std::this_thread::yield();
        }
        if (!scene->isBuilt())
            return "the test scene's bundle did not arrive";
        app.runFrames(30); // shader variants compiled, buffers settled
        return {};
    }

    TimedUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    QeRendererModule* rendererModule = nullptr; // set by start

private:
    std::string root, previous;
    bool started = false;
};

} // namespace
