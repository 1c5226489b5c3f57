// Starting the built game program from a test: its output to a file, its per-user folders in a
// scratch folder, so each run sees only what the test gave it.
#pragma once
#include <string>
#include <vector>

#include <cstdlib>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace gametest {

// Starts `program` with `arguments`, its standard output and error going to `output`,
// `runtimeDir` as XDG_RUNTIME_DIR, `dataHome` as XDG_DATA_HOME and `extraEnv` ("NAME=value")
// added when given; the child's id.
inline pid_t startGameProgram(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& output, const std::string& runtimeDir, const std::string& dataHome,
                              const char* extraEnv = nullptr)
{
    // Built before the fork: the child only sets up its output and environment, then executes.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        if (extraEnv != nullptr)
            putenv(const_cast<char*>(extraEnv));
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// The classification and the state hash of a race's output: the lines two runs of one race (a
// rerun, or the drawn and the undrawn run) must print alike.
inline std::string resultLines(const std::string& text)
{
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        const bool place = line.size() > 1 && line[0] == 'P' && line[1] >= '0' && line[1] <= '9';
        if (place || line.rfind("Race ", 0) == 0 || line.rfind("Kart state hash", 0) == 0)
            kept += line + "\n";
        at = end + 1;
    }
    return kept;
}

} // namespace gametest
