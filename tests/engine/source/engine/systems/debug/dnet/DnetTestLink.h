// A tool link under test: the game's DnetCore connected to an in-process tool end on 127.0.0.1,
// with a fixed test key. Waits are on states and records, each with a generous limit.
#pragma once
#include "DnetToolLink.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qetest {

constexpr uint32_t kLinkWaitMs = 5000;

// Starts the real tool program with `argv` (argv[0] its path), its standard output written to
// `outPath`; 0 when it could not be started.
inline pid_t spawnDnetTool(const char* const* argv, const std::string& outPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        child = 0;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// The port the tool writes to its port file once it listens; 0 when it never does (30 s).
inline unsigned waitForToolPort(const std::string& portPath)
{
    unsigned port = 0;
    for (int i = 0; i < 30000 && port == 0; ++i) {
        if (FILE* file = fopen(portPath.c_str(), "r")) {
            if (fscanf(file, "%u", &port) != 1)
                port = 0;
            fclose(file);
        }
        if (port == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

inline void fillTestKey(uint8_t key[qevo::kDnetKeyBytes], uint8_t seed)
{
    for (uint32_t i = 0; i < qevo::kDnetKeyBytes; ++i)
        key[i] = uint8_t(seed + i * 7);
}

class DnetLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillTestKey(key, 1);
        record = std::make_unique<qevo::DnetToolRecord>();
        tool = std::make_unique<qevo::DnetToolLink>();
        ASSERT_TRUE(tool->listen(0));
    }
    void TearDown() override
    {
        if (core)
            core->stop();
    }

    void startLink(bool authenticate = true)
    {
        qevo::DnetLinkOptions options;
        options.authenticate = authenticate;
        memcpy(options.key, key, sizeof(key));
        core = std::make_unique<qevo::DnetCore>(&pool, 20u, 65536u, 16384u, 16384u);
        core->setOptions(options);
        ASSERT_EQ(core->start("127.0.0.1", tool->getPort()), qevo::QE_OK);
    }
    // Accepts the game's connection and proves the key; true once the link is connected.
    bool connectTool()
    {
        if (!tool->accept(kLinkWaitMs)) {
            ADD_FAILURE() << "the game did not connect";
            return false;
        }
        if (!tool->answerChallenge(key, kLinkWaitMs)) {
            ADD_FAILURE() << "no challenge";
            return false;
        }
        return waitForState(qevo::DNET_CONNECTED);
    }
    bool waitForState(qevo::DnetLinkState wanted)
    {
        for (int i = 0; i < int(kLinkWaitMs); ++i) {
            if (core->getState() == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // The next message in `handler`'s incoming queue that is not a state notice.
    bool nextMessage(qevo::DnetMessageHandler& handler, qevo::DnetMessageTag* tag, uint8_t* buffer, uint32_t* length,
                     uint32_t capacity)
    {
        while (handler.waitIncoming(kLinkWaitMs) == qevo::QE_OK) {
            *length = capacity;
            if (handler.receive(tag, buffer, length) != qevo::QE_OK)
                return false;
            if (strncmp(tag->typeName, "stat.", 5) != 0)
                return true;
        }
        return false;
    }

    // Handlers outlive the link: the link is stopped (TearDown, or the core's destructor) first.
    qevo::DnetMessageHandler& makeHandler(const char* name, uint32_t maxTypes, uint32_t outgoing, uint32_t incoming,
                                          const qevo::DnetHandlerNames& names = qevo::DnetHandlerNames())
    {
        handlers.push_back(std::make_unique<qevo::DnetMessageHandler>(name, &pool, maxTypes, outgoing, incoming, names));
        return *handlers.back();
    }

    QeTestPool pool;
    std::vector<std::unique_ptr<qevo::DnetMessageHandler>> handlers;
    uint8_t key[qevo::kDnetKeyBytes];
    std::unique_ptr<qevo::DnetToolLink> tool;
    std::unique_ptr<qevo::DnetCore> core;
    std::unique_ptr<qevo::DnetToolRecord> record;
};

} // namespace qetest
