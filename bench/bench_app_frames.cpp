// Empty headless frames per second of the engine application: the real start-up chain over the
// project's memory maps with 60 no-op modules, 20 in each of the update-thread, main-thread
// and main-loop schedules; each iteration is one frame (main-loop schedule, fences, time
// manager, update task on the update thread, render task and present on this thread, window
// pump, broadcast delivery and queue dispatch). Beside it, the least a two-thread frame
// hand-over costs: a bare std::thread ping-pong over a mutex and condition variables.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "tasks/modules/QeModule.h"
#include "tasks/modules/QeModuleCreator.h"

using namespace qevo;

namespace {

class NoOpModule : public QeModule {
public:
    QEerrno update(const QeFrameTiming&) override { return QE_OK; }
};
QeModuleCreatorOf<NoOpModule> s_creator("BenchNoOpModule");

std::string moduleList()
{
    std::string modules, update, main, loop;
    for (int i = 0; i < 60; ++i) {
        std::string name = "NoOp" + std::to_string(i);
        modules += "<module name=\"" + name + "\" type=\"BenchNoOpModule\" contextMask=\"ALWAYS\"/>\n";
        std::string entry = "<update module=\"" + name + "\"/>\n";
        (i % 3 == 0 ? update : i % 3 == 1 ? main : loop) += entry;
    }
    return "<moduleSystem><contexts><context name=\"INGAME\"/></contexts><initialisation><modules>\n"
           "<module name=\"Application\" type=\"QeApplicationModule\" contextMask=\"ALWAYS\"/>\n" +
           modules + "</modules></initialisation><threads>\n<updateThread>" + update +
           "</updateThread>\n<mainThread><update module=\"Application\"/>" + main +
           "</mainThread>\n<singleThreadedUpdate>" + loop + "</singleThreadedUpdate></threads></moduleSystem>\n";
}

// Makes a fixture folder with the project's memory maps and the bench module list; enters it.
std::string enterFixture()
{
    char pattern[] = "/tmp/qe_bench_app_XXXXXX";
    std::string root = mkdtemp(pattern);
    std::filesystem::create_directories(root + "/data/system");
    for (const char* file : {"memory_map_application.xml", "memory_map_update.xml", "memory_map_render.xml"})
        std::filesystem::copy_file(std::string(QE_SOURCE_DIR) + "/data/system/" + file, root + "/data/system/" + file);
    std::ofstream(root + "/data/system/modules.xml") << moduleList();
    // Frames flat out: a headless engine otherwise sleeps each frame out to 60 Hz.
    std::ofstream(root + "/data/system/config.xml")
        << "<config><configset name=\"TimeManager\"><property name=\"framePacing\" value=\"false\"/>"
           "</configset></config>\n";
    if (chdir(root.c_str()) != 0)
        abort();
    return root;
}

void BM_EngineEmptyFrame(benchmark::State& state)
{
    std::string root = enterFixture();
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    if (app.initialise(&updateTask, &renderTask, 0, nullptr) != QE_OK) {
        state.SkipWithError("engine start-up failed");
        app.cleanUp();
        return;
    }
    for (auto _ : state)
        app.runFrames(1);
    state.SetItemsProcessed(state.iterations()); // frames
    app.cleanUp();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_EngineEmptyFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The reference: the main thread hands a frame to a second thread and waits for it to finish.
void BM_BareThreadHandOver(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable startCv, doneCv;
    uint64_t started = 0, done = 0;
    bool stop = false;
    std::thread worker([&] {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            startCv.wait(hold, [&] { return stop || started != seen; });
            if (stop)
                return;
            seen = started;
            done = seen;
            doneCv.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(lock);
        ++started;
        startCv.notify_one();
        doneCv.wait(hold, [&] { return done == started; });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    startCv.notify_one();
    worker.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareThreadHandOver)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
