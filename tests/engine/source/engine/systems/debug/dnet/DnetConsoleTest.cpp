// The remote console on a connected link: a tool's lines run on the console one per frame and are
// answered with what happened; printed text follows them to the tool and never waits on it.
#include "DnetTestLink.h"

#include "engine/systems/debug/QeRemoteConsole.h"
#include "engine/systems/debug/dnet/DnetAuth.h"
#include "tasks/console/QeDebugConsole.h"

#include "dnet_console.pb-c.h"
#include "support/QeTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace qevo;
using qetest::kLinkWaitMs;

namespace {

// Written by startScreenshot when the command runs and read by the test, which ends the command
// later by passing it to completeCommand.
uint32_t g_ticket;

// Gives the tests a command that is found and run but fails, as opposed to a line whose command is
// unknown.
QEerrno failWithFive(const QeConsoleArgList&, void*)
{
    return QE_EIO;
}

// Returning QE_OK says only that the work has begun. The command stays pending until
// completeCommand gets the ticket, and lines arriving in between are refused.
QEerrno startScreenshot(const QeConsoleArgList&, void*)
{
    g_ticket = QeDebugConsole::beginAsync();
    return QE_OK;
}

std::vector<uint8_t> packCommand(const char* line)
{
    Qevo__Proto__Console__ConsoleCommand request = QEVO__PROTO__CONSOLE__CONSOLE_COMMAND__INIT;
    std::string text = line;
    // The generated struct stores a plain char pointer and no copy, so the text lives in a local
    // string that outlasts the pack call. The size is asked for after this, since it depends on
    // the message.
    request.message = &text[0];
    std::vector<uint8_t> packed(qevo__proto__console__console_command__get_packed_size(&request));
    qevo__proto__console__console_command__pack(&request, packed.data());
    return packed;
}

// Puts a live console and a started link under the remote console for each test. Console frames
// run only when a test calls frame(), so the test decides exactly when a delivered request is
// executed.
class RemoteConsoleTest : public qetest::DnetLinkTest {
protected:
    void SetUp() override
    {
        DnetLinkTest::SetUp();
        // The console is static and outlives a single test, so anything left from an earlier one
        // is shut down before initialising.
        QeDebugConsole::shutdown();
        ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
        ASSERT_EQ(QeDebugConsole::registerCommand("five", "", "", failWithFive, nullptr), QE_OK);
        ASSERT_EQ(QeDebugConsole::registerCommand("screenshot", "", "", startScreenshot, nullptr), QE_OK);
        startLink();
        ASSERT_EQ(QeRemoteConsole::instance().attach(&pool, core.get()), QE_OK);
    }
    void TearDown() override
    {
        // gtest calls TearDown even when SetUp failed, so core may be null here. The link ends
        // first, then the remote console lets go of it, and the console it prints through goes
        // last.
        if (core)
            core->stop();
        QeRemoteConsole::instance().detach();
        QeDebugConsole::shutdown();
        DnetLinkTest::TearDown();
    }

    void frame()
    {
        bool consumed = false;
        // One step of 16 ms with no keys and no typed text, so what the console does comes from
        // the remote side or from the test itself.
        ASSERT_EQ(QeDebugConsole::tick(0.016f, QeConsoleKeys{}, nullptr, 0, &consumed), QE_OK);
    }
    // Runs frames as messages arrive until one more request has been answered.
    bool runUntilAnswered(uint32_t before)
    {
        DnetMessageHandler* handler = QeRemoteConsole::instance().getHandler();
        // Notices from the link use up frames too, so one frame may not be enough. The loop ends
        // at the first answer, after 100 frames, or when no message arrives within the wait.
        for (int i = 0; i < 100 && QeRemoteConsole::instance().getAnsweredRequests() == before; ++i) {
            if (handler->waitIncoming(kLinkWaitMs) != QE_OK)
                return false;
            frame();
        }
        // Exactly one more is demanded: a frame that answered two requests would fail here.
        return QeRemoteConsole::instance().getAnsweredRequests() == before + 1;
    }
    // Sends a line and runs frames until its answer comes back; the con.out texts before it.
    std::string request(const char* line, std::vector<std::string>* printed = nullptr)
    {
        // Taken before sending, as the base that runUntilAnswered compares with.
        const uint32_t before = QeRemoteConsole::instance().getAnsweredRequests();
        std::vector<uint8_t> packed = packCommand(line);
        EXPECT_TRUE(tool->sendRecord("q.con.com", "req", packed.data(), uint32_t(packed.size())));
        if (!runUntilAnswered(before))
            return "not run";
        return answer(printed);
    }
    // Reads records in arrival order up to the first reply, collecting console output on the way
    // and skipping other types such as keep-alives. The result joins the request's correlation
    // name and the status, for example "req OKAY"; if records stop coming it is "no answer".
    std::string answer(std::vector<std::string>* printed)
    {
        while (tool->receive(record.get(), kLinkWaitMs)) {
            if (record->tag.hasType("con.out")) {
                Qevo__Proto__Console__ConsoleOutput* out =
                    qevo__proto__console__console_output__unpack(nullptr, record->length, record->payload);
                if (printed != nullptr && out != nullptr)
                    printed->push_back(out->message);
                if (out != nullptr)
                    qevo__proto__console__console_output__free_unpacked(out, nullptr);
            } else if (record->tag.hasType("r.con.rep")) {
                Qevo__Proto__Console__ConsoleReply* reply =
                    qevo__proto__console__console_reply__unpack(nullptr, record->length, record->payload);
                // The status becomes a string of its own before the reply is freed. A payload that
                // does not unpack gives UNREADABLE, which matches no expected answer.
                std::string status = reply == nullptr                                                       ? "UNREADABLE"
                                     : reply->status == QEVO__PROTO__CONSOLE__CONSOLE_REPLY__STATUS__OKAY ? "OKAY"
                                                                                                            : "ERROR";
                if (reply != nullptr)
                    qevo__proto__console__console_reply__free_unpacked(reply, nullptr);
                return std::string(record->tag.correlationName) + " " + status;
            }
        }
        return "no answer";
    }
};

} // namespace

TEST_F(RemoteConsoleTest, AToolRunsLinesAndReadsWhatTheyPrint)
{
    // Must not show up in the output gathered below, which starts with the connection.
    QeDebugConsole::printf("printed before the tool came");
    ASSERT_TRUE(connectTool());
    std::vector<std::string> printed;
    EXPECT_EQ(request("testconsole", &printed), "req OKAY");
    EXPECT_EQ(printed, (std::vector<std::string>{"6", "15", "25", "somfink"})) << "nothing from before the tool";
    EXPECT_TRUE(QeDebugConsole::isOpen());
    EXPECT_EQ(request("!cls"), "req OKAY");
    EXPECT_FALSE(QeDebugConsole::isOpen()) << "'!' closes the panel";
    EXPECT_EQ(request("help cls"), "req OKAY");
    EXPECT_TRUE(QeDebugConsole::isOpen());

    struct Case {
        const char* line;
        const char* answer;
    };
    // Kept in a named string because the table below stores only its c_str pointer.
    const std::string tooLong(1100, 'x');
    const Case refused[] = {
        {"nosuch", "req ERROR"},
        {"five", "req ERROR"},
        {"testconsole 10", "req ERROR"},
        {tooLong.c_str(), "req ERROR"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(request(c.line), c.answer) << c.line;

    // The answer comes once the command has started, not when it finishes, so it is still pending
    // on the next line.
    EXPECT_EQ(request("screenshot"), "req OKAY");
    ASSERT_TRUE(QeDebugConsole::isCommandPending());
    printed.clear();
    EXPECT_EQ(request("testconsole", &printed), "req ERROR") << "busy with the screenshot";
    EXPECT_TRUE(printed.empty()) << "nothing ran";
    // Ends the pending command, after which the same line that was just refused runs again.
    EXPECT_EQ(QeDebugConsole::completeCommand(g_ticket, QE_OK), QE_OK);
    EXPECT_EQ(request("testconsole"), "req OKAY");
}

TEST_F(RemoteConsoleTest, RequestsThatDoNotUnpackAreAnsweredError)
{
    ASSERT_TRUE(connectTool());
    DnetMessageHandler* handler = QeRemoteConsole::instance().getHandler();
    // None of these yields a complete request, so each has to fail in unpacking and not in running
    // a command.
    const std::vector<std::vector<uint8_t>> malformed = {
        {},                    // no required message
        {0x0A, 0x05, 'a'},     // length past the end
        {0x0A},                // a key and no length
        {0x12, 0x01, 'x'},     // another field only
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
    };
    for (const std::vector<uint8_t>& bytes : malformed) {
        const DnetMessageTag tag = DnetMessageTag::make("q.con.com", "bad");
        const uint32_t before = QeRemoteConsole::instance().getAnsweredRequests();
        // Handed straight to the handler, without the socket. The reply still travels over the
        // link, and it can name the request because the correlation name sits in the tag, outside
        // the unreadable payload.
        ASSERT_EQ(handler->deliver(tag, bytes.data(), uint32_t(bytes.size())), QE_OK);
        ASSERT_TRUE(runUntilAnswered(before));
        EXPECT_EQ(answer(nullptr), "bad ERROR") << bytes.size();
    }
}

// Two requests waiting in one frame: one answer per frame, in their order.
TEST_F(RemoteConsoleTest, TwoWaitingRequestsAreAnsweredOnePerFrame)
{
    ASSERT_TRUE(connectTool());
    DnetMessageHandler* handler = QeRemoteConsole::instance().getHandler();
    // Emptied first, otherwise the frame below could spend itself on a notice and leave "first"
    // unanswered.
    while (handler->pollIncoming() == QE_OK)
        frame(); // the link's own notices
    const std::vector<uint8_t> first = packCommand("cls"), second = packCommand("five");
    ASSERT_EQ(handler->deliver(DnetMessageTag::make("q.con.com", "first"), first.data(), uint32_t(first.size())), QE_OK);
    ASSERT_EQ(handler->deliver(DnetMessageTag::make("q.con.com", "second"), second.data(), uint32_t(second.size())),
              QE_OK);
    frame();
    EXPECT_EQ(answer(nullptr), "first OKAY");
    // QE_OK from pollIncoming means that a message is still queued, so the first frame took just
    // one.
    EXPECT_EQ(handler->pollIncoming(), QE_OK) << "the second waits for the next frame";
    frame();
    EXPECT_EQ(answer(nullptr), "second ERROR");
}

TEST_F(RemoteConsoleTest, AToolThatStopsReadingCostsLinesNotTime)
{
    ASSERT_TRUE(connectTool());
    // The tool reads nothing more: the socket's buffers fill, then the handler's queue.
    const std::string line(1000, 'x');
    // Stops at the first dropped line; the limit of 200000 only keeps a failure from running for
    // ever. Printing happens on this thread, so a printf that waited for the tool would hang the
    // test here.
    for (int i = 0; i < 200000 && QeRemoteConsole::instance().getDroppedLines() == 0; ++i)
        QeDebugConsole::printf("%s", line.c_str());
    EXPECT_GT(QeRemoteConsole::instance().getDroppedLines(), 0u);
    tool->closeConnection(); // lets the link thread out of its send
}

TEST_F(RemoteConsoleTest, APeerWithoutTheKeyRunsNothing)
{
    const uint32_t before = QeRemoteConsole::instance().getAnsweredRequests();
    ASSERT_TRUE(tool->accept(kLinkWaitMs));
    ASSERT_TRUE(tool->receiveType(kDnetAuthChallengeType, record.get(), kLinkWaitMs));
    uint8_t wrongKey[kDnetKeyBytes];
    qetest::fillTestKey(wrongKey, 99);
    uint8_t proof[kDnetProofBytes];
    dnetProve(wrongKey, record->payload, proof);
    tool->sendRecord(kDnetAuthAnswerType, "", proof, sizeof(proof));
    // This line closes the panel when it runs. The panel is opened before the request is sent, so
    // finding it open at the end is evidence that the line had no effect.
    const std::vector<uint8_t> packed = packCommand("!cls");
    QeDebugConsole::setOpen(true);
    tool->sendRecord("q.con.com", "req", packed.data(), uint32_t(packed.size()));
    EXPECT_TRUE(tool->waitForClose(kLinkWaitMs));
    EXPECT_NE(core->getState(), DNET_CONNECTED);
    DnetMessageHandler* handler = QeRemoteConsole::instance().getHandler();
    // Each waiting message gets a frame, so a request that had slipped through would be run and
    // counted before the checks.
    while (handler->pollIncoming() == QE_OK)
        frame();
    EXPECT_EQ(QeRemoteConsole::instance().getAnsweredRequests(), before) << "the request never arrived";
    EXPECT_TRUE(QeDebugConsole::isOpen()) << "nothing ran";
}

// `dnet_tool con` run as a program: it listens on a port it picks, proves the key, sends each line
// and prints each reply and the console output around it, while the game's frames go on.
TEST(RemoteConsoleTool, TheToolsConCommandPrintsRepliesAndOutput)
{
    uint8_t key[kDnetKeyBytes];
    qetest::fillTestKey(key, 3);
    const std::string folder = qetest::scratchDir("dnet_tool_con");
    const std::string keyPath = folder + "/dnet.key", portPath = folder + "/port", outPath = folder + "/out";
    // A port file from an earlier run would be taken for this tool's port before the new one is
    // written.
    unlink(portPath.c_str());
    FILE* keyFile = fopen(keyPath.c_str(), "wb");
    ASSERT_NE(keyFile, nullptr);
    fwrite(key, 1, sizeof(key), keyFile);
    fclose(keyFile);
    // fopen leaves the mode to the umask, and a key file open to group or others is refused by
    // dnetLoadKey.
    ASSERT_EQ(chmod(keyPath.c_str(), 0600), 0);

    qetest::QeTestPool pool;
    QeDebugConsole::shutdown();
    ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
    ASSERT_EQ(QeDebugConsole::registerCommand("five", "", "", failWithFive, nullptr), QE_OK);
    DnetLinkOptions options;
    // The same bytes as in the key file, so that the tool's proof matches the core's check.
    memcpy(options.key, key, sizeof(key));
    auto core = std::make_unique<DnetCore>(&pool, 20u, 65536u, 16384u, 16384u);
    core->setOptions(options);
    ASSERT_EQ(QeRemoteConsole::instance().attach(&pool, core.get()), QE_OK);
    // The tool types once the trace handler answers its ready request, as the game's start-up
    // puts both on the link in one step.
    DnetHandlerNames traceNames;
    traceNames.ready = "tty.rdy";
    traceNames.readyRequest = "q.tty.rdy";
    traceNames.readyReply = "r.tty.rdy";
    DnetMessageHandler trace("Trace Handler", &pool, 4u, 8192u, 256u, traceNames);
    ASSERT_EQ(core->addHandler(&trace), QE_OK);

    // The four lines after "con" are numbered con1 to con4 in the replies. The list has to end
    // with a null pointer.
    const char* argv[] = {QE_DNET_TOOL, "-port", "0",           "-port-file", portPath.c_str(), "-key", keyPath.c_str(),
                          "-wait",      "30",    "con",         "testconsole 8", "nosuch",         "five", "!cls",
                          nullptr};
    const pid_t child = qetest::spawnDnetTool(argv, outPath);
    ASSERT_NE(child, 0);
    // The core connects out to the tool, so it cannot start before the tool has a port and has
    // written it down.
    const unsigned port = qetest::waitForToolPort(portPath);
    ASSERT_NE(port, 0u) << "the tool never listened";
    ASSERT_EQ(core->start("127.0.0.1", port), QE_OK);
    int status = 0;
    pid_t ended = 0;
    // Up to 12000 passes with a 5 ms sleep, so about 60 seconds at least. The ticks are needed
    // because the tool's lines run only inside console frames.
    for (int i = 0; i < 12000 && ended == 0; ++i) {
        bool consumed = false;
        QeDebugConsole::tick(0.016f, QeConsoleKeys{}, nullptr, 0, &consumed);
        // With WNOHANG this returns 0 while the tool still runs and its process id once it has
        // ended.
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
        // The blocking waitpid collects the killed process. Its status then reports a signal, so
        // the exit check below fails as well.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the tool did not end";
    }
    core->stop();
    // The handler is a local object, so it has to leave the core before it goes out of scope.
    core->removeHandler(&trace);
    QeRemoteConsole::instance().detach();
    QeDebugConsole::shutdown();
    // "nosuch" and "five" are the two, and they make the tool's exit code 1 although the other
    // lines succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "two lines were answered ERROR: " << status;
    std::string printed;
    if (FILE* file = fopen(outPath.c_str(), "r")) {
        char line[256];
        // A line longer than the buffer comes in several pieces, which are simply appended, so the
        // text stays whole.
        while (fgets(line, sizeof(line), file) != nullptr)
            printed += line;
        fclose(file);
    }
    // Output comes before the reply of the line that printed it. The argument 8 takes the place of
    // the 6 printed without one; "nosuch" prints a message and then fails, while "five" fails
    // without printing.
    EXPECT_EQ(printed, "con.out 8\ncon.out 15\ncon.out 25\ncon.out somfink\nr.con.rep con1 OKAY\n"
                       "con.out Command not recognised: nosuch\nr.con.rep con2 ERROR\n"
                       "r.con.rep con3 ERROR\nr.con.rep con4 OKAY\n");
}
