// The online platform's session hub (tools/steam_hub) started for a test and stopped at its end;
// start() returns once the hub takes requests, its address in `address` for QE_STEAM_HUB.
#pragma once
#include "support/QeTestSupport.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace qetest {

struct HubProcess {
    pid_t pid = -1;
    std::string address; // "127.0.0.1:PORT"

    // The hub keeps its boards under `data`/leaderboards; false when it did not start.
    bool start(const std::string& data)
    {
        const std::string program = binaryDir() + "/tools/steam_hub";
        int out[2];
        if (pipe(out) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(program.c_str(), program.c_str(), "-data", data.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        char line[128] = {};
        // The hub prints its port once it listens: reading the line is the wait.
        const bool read = lines != nullptr && fgets(line, sizeof line, lines) != nullptr;
        if (lines != nullptr)
            fclose(lines);
        else
            close(out[0]);
        unsigned port = 0;
        if (!read || sscanf(line, "Hub listening on 127.0.0.1:%u", &port) != 1)
            return false;
        address = "127.0.0.1:" + std::to_string(port);
        return true;
    }
    ~HubProcess()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitChildExit(pid, 60);
        }
    }
};

} // namespace qetest
