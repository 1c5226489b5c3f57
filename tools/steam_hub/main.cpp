// The online platform's session hub: `steam_hub [-port N] [-data DIR]` serves the leaderboards
// every game process on this machine shares, from DIR/leaderboards (DIR defaults to
// $XDG_DATA_HOME/tumblewheel/hub). It prints "Hub listening on 127.0.0.1:PORT" once it takes
// requests (port 0, the default, takes a free one), and ends on SIGINT or SIGTERM. Games reach
// it through QE_STEAM_HUB=127.0.0.1:PORT.
#include "platform/steam/SteamFiles.h"
#include "platform/steam/SteamHub.h"
#include "platform/steam/SteamLeaderboardStore.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

volatile sig_atomic_t s_stop = 0;

void onStop(int)
{
    s_stop = 1;
}

int usage()
{
    fprintf(stderr, "usage: steam_hub [-port N] [-data DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long port = 0;
    std::string data;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            port = strtoul(argv[++i], &end, 10);
            if (errno != 0 || *end != 0 || port > 65535)
                return usage();
        } else if (strcmp(argv[i], "-data") == 0 && i + 1 < argc) {
            data = argv[++i];
        } else {
            return usage();
        }
    }
    if (data.empty()) {
        const std::string home = steam::TumblewheelDataHome();
        if (home.empty()) {
            fprintf(stderr, "Hub: no folder for the boards (neither XDG_DATA_HOME nor a home folder)\n");
            return 1;
        }
        data = home + "/hub";
    }
    const std::string boards = data + "/leaderboards";
    if (!steam::MakeFolders(boards)) {
        fprintf(stderr, "Hub: cannot make the folder %s: %s\n", boards.c_str(), strerror(errno));
        return 1;
    }
    steam::SetLeaderboardFolder(boards.c_str());
    struct sigaction stop = {};
    stop.sa_handler = &onStop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    uint16_t bound = 0;
    const int listener = steam::OpenHubSocket(uint16_t(port), &bound);
    if (listener < 0) {
        fprintf(stderr, "Hub: cannot listen on 127.0.0.1:%lu: %s\n", port, strerror(errno));
        return 1;
    }
    printf("Hub listening on 127.0.0.1:%u\n", unsigned(bound));
    fflush(stdout);
    steam::ServeHub(listener, &s_stop);
    close(listener);
    printf("Hub stopped\n");
    return 0;
}
