// The headless race as a child process for the benches that time it: one lap of the oval with 12
// karts, seed 1, one worker, pinned to one core with the frame profile on. Each line the race
// writes to its standard output goes to the caller's reader.
#pragma once
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// `extraArguments` (null-terminated, may be empty) follow the race's own; with `quietErrors` the
// race's standard error goes to /dev/null. Returns "" when the race exited with status 0, else
// what went wrong.
template <class LineReader>
std::string benchRunRace(int core, const char* const* extraArguments, bool quietErrors, LineReader readLine)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return "no pipe";
    std::vector<const char*> args = {QE_TUMBLEWHEEL, "-race", "oval", "-laps", "1", "-karts", "12", "-headless",
                                     "-seed", "1", "-workers", "1"};
    for (const char* const* a = extraArguments; *a != nullptr; ++a)
        args.push_back(*a);
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        CPU_SET(core, &cores);
        sched_setaffinity(0, sizeof(cores), &cores);
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        setenv("QE_FRAME_PROFILE", "1", 1);
        setenv("QE_HEADLESS", "1", 1);
        if (quietErrors && freopen("/dev/null", "w", stderr) == nullptr)
            _exit(126);
        execv(args[0], const_cast<char* const*>(args.data()));
        _exit(127);
    }
    close(pipeEnds[1]);
    FILE* output = fdopen(pipeEnds[0], "r");
    char line[512];
    while (output != nullptr && std::fgets(line, sizeof(line), output) != nullptr)
        readLine(line);
    if (output != nullptr)
        std::fclose(output);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the race exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return "";
}
