// The real dnet_tool run against a MechEditor link in the test process (its own DnetCore on
// 127.0.0.1, a test key): waits on the tool's end, never on time.
#pragma once
#include "engine/source/engine/systems/debug/dnet/DnetTestLink.h"
#include "engine/systems/vehicle/QeMechEditorLink.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace qetest {

struct ToolRun {
    int exitCode = -1;
    std::string printed;
};

// Runs the real dnet_tool with `words` against `link`, opened on a link of its own; `tick` runs
// after every poll (the game's side of the frame). Waits on the tool's end, at most 60 s.
inline ToolRun runTool(QeTestPool& pool, qevo::QeMechEditorLink& link, const std::vector<std::string>& words,
                const std::function<void()>& tick = [] {})
{
    uint8_t key[qevo::kDnetKeyBytes];
    fillTestKey(key, 5);
    const std::string folder = scratchDir("dnet_tool_mec");
    const std::string keyPath = folder + "/dnet.key", portPath = folder + "/port", outPath = folder + "/out";
    unlink(portPath.c_str());
    if (FILE* keyFile = fopen(keyPath.c_str(), "wb")) {
        fwrite(key, 1, sizeof key, keyFile);
        fclose(keyFile);
    }
    chmod(keyPath.c_str(), 0600);
    qevo::DnetLinkOptions options;
    memcpy(options.key, key, sizeof key);
    auto core = std::make_unique<qevo::DnetCore>(&pool, 20u, 65536u, 16384u, 16384u);
    core->setOptions(options);
    ToolRun run;
    if (link.open(core.get()) != qevo::QE_OK)
        return run;
    std::vector<const char*> argv = {QE_DNET_TOOL, "-port", "0", "-port-file", portPath.c_str(), "-key", keyPath.c_str(),
                                     "-wait", "30"};
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    const pid_t child = spawnDnetTool(argv.data(), outPath);
    const unsigned port = child != 0 ? waitForToolPort(portPath) : 0;
    int status = 0;
    pid_t ended = 0;
    if (port != 0 && core->start("127.0.0.1", port) == qevo::QE_OK) {
        for (int i = 0; i < 12000 && ended == 0; ++i) {
            link.poll(0.001 * i);
            tick();
            ended = waitpid(child, &status, WNOHANG);
            if (ended == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (child != 0 && ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the tool did not end";
    }
    core->stop();
    link.close();
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    if (FILE* file = fopen(outPath.c_str(), "r")) {
        char line[4096];
        while (fgets(line, sizeof line, file) != nullptr)
            run.printed += line;
        fclose(file);
    }
    return run;
}


} // namespace qetest
