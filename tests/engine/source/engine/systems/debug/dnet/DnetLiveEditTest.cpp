// Live editing of properties on a connected link: a tool writes and reads a test registry's
// properties by name, with the answers the manager gives for what it could not do.
#include "DnetTestLink.h"

#include "base/core/QeTrace.h"
#include "base/core/values/QePropertyRegistry.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/debug/QeLiveEditManager.h"
#include "support/QeTestSupport.h"

#include "dnet_live_edit.pb-c.h"

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using namespace qevo;
using qetest::DnetLinkTest;
using qetest::kLinkWaitMs;

namespace {

// Messages are appended exactly as traced, with nothing put between them, so the line breaks in
// the expected logs come from the messages themselves. It is a global because the trace hook is a
// plain function with no argument for a fixture.
std::string g_liveEditLog;
void captureLiveEdit(const char* channel, const char* message)
{
    // Text from other channels has to stay out, since one test compares the whole log for
    // equality. The null check comes first because strcmp may not be given a null pointer.
    if (channel != nullptr && strcmp(channel, "LiveEdit") == 0)
        g_liveEditLog += message;
}

// Publishes "car.speed" (float), "car.gear" (int32) and "car.boost" (bool) over its own fields.
struct CarProperties : QePropertyProvider {
    // The tests rely on these starting values: reads expect 2.5 and 3, and the unreadable change
    // must leave 2.5 in place.
    float speed = 2.5f;
    int32_t gear = 3;
    bool boost = false;
    QEerrno registerProperty(QePropertyRegistry& registry, const QePropertyId& root, uint32_t) override
    {
        // The registry is given the field's own address and its size in bytes, so an accepted
        // change shows up directly in the struct. The provider must therefore stay in place for as
        // long as the registry is used.
        registry.bind(root, "speed", &speed, 4, nullptr);
        registry.bind(root, "gear", &gear, 4, nullptr);
        registry.bind(root, "boost", &boost, 1, nullptr);
        return QE_OK;
    }
};

struct GetEntry {
    const char* address;
    uint32_t typeUID;
};

class LiveEditTest : public DnetLinkTest {
protected:
    void SetUp() override
    {
        DnetLinkTest::SetUp();
        registry = std::make_unique<QePropertyRegistry>(pool);
        ASSERT_EQ(registry->registerGroup(&car, "car"), QE_OK);
        // The previous hook is kept so that TearDown can put it back. The log is cleared after the
        // switch, so no text from an earlier test is left in it.
        previousHook = qeSetTraceHook(&captureLiveEdit);
        g_liveEditLog.clear();
    }
    void TearDown() override
    {
        // The link stops before the manager and the registry go away. `core` is null here when the
        // test dropped its link itself, as the tool test does after each run.
        if (core)
            core->stop();
        // The manager was given a bare pointer to the registry, so it shuts down before the
        // registry is destroyed.
        manager.shutdown();
        qeSetTraceHook(previousHook);
        registry.reset();
        DnetLinkTest::TearDown();
    }
    void startManager()
    {
        // The link has to be created first, because `core` is handed to the manager. The manager
        // is on the link before the tool connects, so its handler is there for the first request.
        startLink();
        ASSERT_EQ(manager.initialise(&pool, registry.get(), core.get(), QeLiveEditSettings()), QE_OK);
        ASSERT_TRUE(connectTool());
    }
    // Runs the manager's frames until the tool receives a record of `type`.
    bool pumpUntil(const char* type)
    {
        // Each round waits up to 5 ms for the tool's record, so all rounds together take about
        // kLinkWaitMs. Requests are answered inside update(), on this same thread, so one long
        // wait without it would get no reply. A match is left in `record` for the caller to read.
        for (int i = 0; i < int(kLinkWaitMs) / 5; ++i) {
            manager.update();
            if (tool->receiveType(type, record.get(), 5))
                return true;
        }
        return false;
    }
    // The type code and the length are passed separately so that a test can send a pair that
    // disagrees. The message only points at the caller's bytes and address; they are packed before
    // this returns, so locals are fine.
    void sendChange(const char* address, uint32_t typeUID, const void* bytes, uint32_t length, const char* second)
    {
        Qevo__Proto__Variant__VariantValue variant = QEVO__PROTO__VARIANT__VARIANT_VALUE__INIT;
        variant.typeuid = typeUID;
        variant.valuebuffer.data = static_cast<uint8_t*>(const_cast<void*>(bytes));
        variant.valuebuffer.len = length;
        Qevo__Proto__Live__Edit__PropertyChanged change = QEVO__PROTO__LIVE__EDIT__PROPERTY_CHANGED__INIT;
        change.address = const_cast<char*>(address);
        change.variant = &variant;
        uint8_t packed[256];
        // Packing does not check the room in `packed`, so the size is checked first. A failed
        // ASSERT leaves this helper but not the test that called it.
        ASSERT_LE(qevo__proto__live__edit__property_changed__get_packed_size(&change), sizeof(packed));
        tool->sendRecord("q.edit.changed", second, packed,
                         uint32_t(qevo__proto__live__edit__property_changed__pack(&change, packed)));
    }
    void sendGet(const std::vector<GetEntry>& wanted, const char* second)
    {
        // Sized in full before the loop, because `list` keeps pointers to its elements and growing
        // it would move them.
        std::vector<Qevo__Proto__Live__Edit__GetProperty> entries(wanted.size());
        std::vector<Qevo__Proto__Live__Edit__GetProperty*> list;
        for (size_t i = 0; i < wanted.size(); ++i) {
            entries[i] = QEVO__PROTO__LIVE__EDIT__GET_PROPERTY__INIT;
            entries[i].address = const_cast<char*>(wanted[i].address);
            entries[i].typeuid = wanted[i].typeUID;
            list.push_back(&entries[i]);
        }
        Qevo__Proto__Live__Edit__GetProperties request = QEVO__PROTO__LIVE__EDIT__GET_PROPERTIES__INIT;
        request.n_properties = list.size();
        request.properties = list.data();
        // The extra byte keeps the buffer from being empty when the request packs to nothing. It
        // isn't sent, since the record's length is what pack returns.
        std::vector<uint8_t> packed(qevo__proto__live__edit__get_properties__get_packed_size(&request) + 1);
        tool->sendRecord("q.edit.get", second, packed.data(),
                         uint32_t(qevo__proto__live__edit__get_properties__pack(&request, packed.data())));
    }
    // Reads the reply that pumpUntil last left in `record`, so it belongs after a successful wait
    // for "r.edit.changed". Bytes that do not unpack give 0, which is neither OKAY (1) nor ERROR
    // (2) and so fails either expectation.
    int changeStatus()
    {
        Qevo__Proto__Live__Edit__PropertyChangedReply* reply =
            qevo__proto__live__edit__property_changed_reply__unpack(nullptr, record->length, record->payload);
        const int status = reply != nullptr ? int(reply->status) : 0;
        if (reply != nullptr)
            qevo__proto__live__edit__property_changed_reply__free_unpacked(reply, nullptr);
        return status;
    }

    std::unique_ptr<QePropertyRegistry> registry;
    CarProperties car;
    QeLiveEditManager manager;
    QeTraceHook previousHook = nullptr;
};

const uint32_t kFloat = qeFourCC("fp32");
const uint32_t kInt32 = qeFourCC("si32");
const uint32_t kBool = qeFourCC("bool");
const uint32_t kDouble = qeFourCC("fp64");

} // namespace

// Each change is answered under its own second name; a refused one leaves every property as it was.
TEST_F(LiveEditTest, AChangeIsAnsweredOkayOnlyWhenItWasWritten)
{
    startManager();
    const float faster = 7.25f;
    const double wide = 9.0;
    const int32_t fourth = 4;
    const uint8_t shortFloat[2] = {1, 2};
    struct Case {
        // Serves both as the second name sent with the change and as the label in failure
        // messages.
        const char* what;
        const char* address;
        uint32_t typeUID;
        const void* bytes;
        uint32_t length;
        int status; // 1 OKAY, 2 ERROR
    };
    // The refused cases come before the accepted ones on purpose. While they run, speed is still
    // 2.5, so a 7.25 written by mistake is noticed; after "a float" the same mistake would leave
    // the value unchanged and pass.
    const Case cases[] = {
        {"unknown property", "car.wings", kFloat, &faster, 4, 2},
        {"no group", "speed", kFloat, &faster, 4, 2},
        {"type of another size", "car.speed", kDouble, &wide, 8, 2},
        {"unknown type code", "car.speed", qeFourCC("zzzz"), &faster, 4, 2},
        {"text type", "car.speed", qeFourCC("dstr"), &faster, 4, 2},
        {"value shorter than its type", "car.speed", kFloat, shortFloat, 2, 2},
        {"a float", "car.speed", kFloat, &faster, 4, 1},
        {"an int", "car.gear", kInt32, &fourth, 4, 1},
    };
    for (const Case& c : cases) {
        const float speedBefore = car.speed;
        const int32_t gearBefore = car.gear;
        sendChange(c.address, c.typeUID, c.bytes, c.length, c.what);
        // The reply is awaited before the next change goes out, so a status can't be taken for
        // that of another case.
        ASSERT_TRUE(pumpUntil("r.edit.changed")) << c.what;
        // The expected name also goes through make(), so both sides are compared in the form in
        // which a tag stores them.
        EXPECT_STREQ(record->tag.correlationName, DnetMessageTag::make("", c.what).correlationName) << c.what;
        EXPECT_EQ(changeStatus(), c.status) << c.what;
        if (c.status == 2) {
            EXPECT_EQ(car.speed, speedBefore) << c.what;
            EXPECT_EQ(car.gear, gearBefore) << c.what;
        }
    }
    EXPECT_EQ(car.speed, 7.25f);
    EXPECT_EQ(car.gear, 4);
}

TEST_F(LiveEditTest, AReadAnswersEveryPropertyInRequestOrder)
{
    startManager();
    // The unknown name sits in the middle to show that a failed entry neither ends the read nor
    // shifts the results after it.
    sendGet({{"car.speed", kFloat}, {"car.nosuch", kFloat}, {"car.gear", kInt32}}, "three");
    ASSERT_TRUE(pumpUntil("r.edit.get"));
    EXPECT_STREQ(record->tag.correlationName, "three");
    Qevo__Proto__Live__Edit__GetPropertiesReply* reply =
        qevo__proto__live__edit__get_properties_reply__unpack(nullptr, record->length, record->payload);
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(reply->n_results, 3u);
    const char* addresses[] = {"car.speed", "car.nosuch", "car.gear"};
    const int statuses[] = {1, 2, 1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(reply->results[i]->address, addresses[i]);
        EXPECT_EQ(int(reply->results[i]->status), statuses[i]) << i;
        // A value is present exactly when the status is OKAY, so a reader must check the status
        // before touching `variant`.
        EXPECT_EQ(reply->results[i]->variant != nullptr, statuses[i] == 1) << i;
    }
    float speed = 0.0f;
    int32_t gear = 0;
    // Both lengths are asserted before the copies below, which take four bytes from each buffer.
    ASSERT_EQ(reply->results[0]->variant->valuebuffer.len, 4u);
    ASSERT_EQ(reply->results[2]->variant->valuebuffer.len, 4u);
    EXPECT_EQ(reply->results[0]->variant->typeuid, kFloat);
    // Copied rather than cast, because a byte buffer need not be aligned for a float.
    memcpy(&speed, reply->results[0]->variant->valuebuffer.data, 4);
    memcpy(&gear, reply->results[2]->variant->valuebuffer.data, 4);
    EXPECT_EQ(speed, 2.5f);
    EXPECT_EQ(gear, 3);
    qevo__proto__live__edit__get_properties_reply__free_unpacked(reply, nullptr);
}

// The values of one reply share 4096 bytes: past them the results stay ERROR, and the reply
// still lists every property asked for.
TEST_F(LiveEditTest, AReadPastTheReplysRoomAnswersTheRestError)
{
    startManager();
    std::vector<GetEntry> many(200, GetEntry{"car.speed", kFloat}); // 3,600 bytes asked, 5,600 to answer
    // At 3,600 bytes the request itself fits in the 4096 the manager receives, so it is answered
    // and not dropped; only the answer is too large.
    sendGet(many, "many");
    ASSERT_TRUE(pumpUntil("r.edit.get"));
    Qevo__Proto__Live__Edit__GetPropertiesReply* reply =
        qevo__proto__live__edit__get_properties_reply__unpack(nullptr, record->length, record->payload);
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(reply->n_results, 200u);
    EXPECT_LE(record->length, QeLiveEditManager::kBufferBytes);
    // Counts the OKAY results at the front. The loop further down then requires ERROR without a
    // value for all the others, so a later result may not succeed once one has run out of room.
    size_t okay = 0;
    while (okay < reply->n_results && reply->results[okay]->status == 1)
        ++okay;
    // The bounds are loose because the exact turning point depends on the encoded sizes: some
    // values must fit, but not all 200.
    EXPECT_GT(okay, 50u);
    EXPECT_LT(okay, 200u);
    for (size_t i = okay; i < reply->n_results; ++i) {
        EXPECT_EQ(int(reply->results[i]->status), 2) << i;
        EXPECT_EQ(reply->results[i]->variant, nullptr) << i;
    }
    qevo__proto__live__edit__get_properties_reply__free_unpacked(reply, nullptr);
}

// The update that first sees the tool only logs it; what waits is answered by the next one.
TEST_F(LiveEditTest, TheFirstUpdateAfterConnectingOnlyLogsTheTool)
{
    startManager();
    // No update has run since the tool connected, so clearing here drops only startup text and the
    // log can be compared exactly below.
    g_liveEditLog.clear();
    DnetMessageHandler& probe = makeHandler("Probe", 1, 64, 256);
    ASSERT_EQ(probe.addMessageType("q.probe"), QE_OK);
    ASSERT_EQ(core->addHandler(&probe), QE_OK);
    sendGet({{"car.gear", kInt32}}, "waiting");
    // Sent after the request on purpose: its arrival at the probe is the sign that the request has
    // already been delivered.
    tool->sendRecord("q.probe", "", nullptr, 0);
    // Records are handed on in arrival order: once the probe has its record, the request waits too.
    DnetMessageTag tag;
    uint8_t buffer[64];
    uint32_t length = 0;
    ASSERT_TRUE(nextMessage(probe, &tag, buffer, &length, sizeof(buffer)));

    manager.update();
    EXPECT_EQ(g_liveEditLog, "Client connected\n");
    EXPECT_TRUE(manager.isConnected());
    // This poll leaves the request in the queue, which is why the next update can still answer it.
    EXPECT_EQ(manager.getHandler()->pollIncoming(), QE_OK) << "the request is still waiting";
    manager.update();
    ASSERT_TRUE(tool->receiveType("r.edit.get", record.get(), kLinkWaitMs));
    EXPECT_STREQ(record->tag.correlationName, "waiting");

    tool->closeConnection();
    // The link must have noticed the closed connection before the update, or the manager would
    // still see a connected tool.
    ASSERT_TRUE(waitForState(DNET_WAITING));
    manager.update();
    EXPECT_EQ(g_liveEditLog, "Client connected\nClient disconnected\n");
    EXPECT_FALSE(manager.isConnected());
    core->removeHandler(&probe);
}

// The tool link may come up before the properties module starts: the handler goes on it then.
TEST_F(LiveEditTest, ALinkGivenBeforeTheStartTakesTheHandlerAtTheStart)
{
    startLink();
    // With no registry yet, the manager only remembers the link, so there is no handler until
    // initialise().
    ASSERT_EQ(manager.setLink(core.get()), QE_OK);
    EXPECT_EQ(manager.getLink(), core.get());
    EXPECT_EQ(manager.getHandler(), nullptr);
    // The null link passed here does not replace the one set before, as the next check shows.
    ASSERT_EQ(manager.initialise(&pool, registry.get(), nullptr, QeLiveEditSettings()), QE_OK);
    EXPECT_EQ(manager.getLink(), core.get());
    ASSERT_NE(manager.getHandler(), nullptr);
    ASSERT_TRUE(connectTool());
    const float speed = 7.25f;
    sendChange("car.speed", kFloat, &speed, sizeof(speed), "early");
    ASSERT_TRUE(pumpUntil("r.edit.changed"));
    EXPECT_EQ(car.speed, 7.25f);
    // Taking the link away also removes the handler, while the core itself keeps running until
    // TearDown.
    manager.setLink(nullptr);
    EXPECT_EQ(manager.getHandler(), nullptr);
    EXPECT_EQ(manager.getLink(), nullptr);
}

// A request larger than the receive buffer would come back first in every poll: it is dropped
// with a trace line, and the request behind it is answered.
TEST_F(LiveEditTest, ARequestOverTheReceiveBufferIsDroppedAndTheNextAnswered)
{
    startManager();
    std::vector<uint8_t> oversized(5000, 0x0a);
    tool->sendRecord("q.edit.get", "big", oversized.data(), uint32_t(oversized.size()));
    sendGet({{"car.gear", kInt32}}, "next");
    ASSERT_TRUE(pumpUntil("r.edit.get"));
    // pumpUntil stops at the first "r.edit.get", so finding "next" here shows that "big" got no
    // reply ahead of it.
    EXPECT_STREQ(record->tag.correlationName, "next");
    // Searched rather than compared, because the log also holds the line about the client
    // connecting.
    EXPECT_NE(g_liveEditLog.find("longer than 4096 bytes dropped"), std::string::npos) << g_liveEditLog;
}

// Bytes that are no request are still answered: a change ERROR, a read with no results.
TEST_F(LiveEditTest, UnreadableRequestsAreAnsweredAndChangeNothing)
{
    startManager();
    const uint8_t garbage[] = {0xff, 0xff, 0xff, 0x0f, 0x12};
    tool->sendRecord("q.edit.changed", "bad", garbage, sizeof(garbage));
    ASSERT_TRUE(pumpUntil("r.edit.changed"));
    EXPECT_EQ(changeStatus(), 2);
    tool->sendRecord("q.edit.get", "bad", garbage, sizeof(garbage));
    ASSERT_TRUE(pumpUntil("r.edit.get"));
    EXPECT_EQ(record->length, 0u) << "an empty reply: no results";
    EXPECT_EQ(car.speed, 2.5f);
}

// `dnet_tool edit` run as a program: it proves the key, writes a property and reads it back
// with an unknown one between.
TEST_F(LiveEditTest, TheToolsEditCommandsWriteAndReadProperties)
{
    const std::string folder = qetest::scratchDir("dnet_tool_edit");
    const std::string keyPath = folder + "/dnet.key";
    FILE* keyFile = fopen(keyPath.c_str(), "wb");
    ASSERT_NE(keyFile, nullptr);
    fwrite(key, 1, sizeof(key), keyFile);
    fclose(keyFile);
    ASSERT_EQ(chmod(keyPath.c_str(), 0600), 0);
    qevo::DnetLinkOptions options;
    // Both ends need the same key: the tool reads it from the file, the core takes it from its
    // options.
    memcpy(options.key, key, sizeof(key));
    // Started once without a link; every tool run then lends it a fresh core through setLink.
    // Property values therefore carry over from one run to the next.
    ASSERT_EQ(manager.initialise(&pool, registry.get(), nullptr, QeLiveEditSettings()), QE_OK);

    // One tool run per command line; each connects a fresh link.
    auto runTool = [&](const std::vector<const char*>& words, std::string* printed) {
        const std::string portPath = folder + "/port", outPath = folder + "/out";
        // A port file left by the run before would be read as this run's port, and the core would
        // connect to a tool that has ended.
        unlink(portPath.c_str());
        std::vector<const char*> argv = {QE_DNET_TOOL, "-port", "0", "-port-file", portPath.c_str(), "-key",
                                         keyPath.c_str(), "-wait", "30"};
        argv.insert(argv.end(), words.begin(), words.end());
        // The argument list ends with a null pointer, as programs are started with.
        argv.push_back(nullptr);
        core = std::make_unique<qevo::DnetCore>(&pool, 20u, 65536u, 16384u, 16384u);
        core->setOptions(options);
        // The handler goes on the link before it starts, so it is in place when the tool connects.
        EXPECT_EQ(manager.setLink(core.get()), QE_OK);
        const pid_t child = qetest::spawnDnetTool(argv.data(), outPath);
        EXPECT_NE(child, 0);
        const unsigned port = child != 0 ? qetest::waitForToolPort(portPath) : 0;
        EXPECT_NE(port, 0u) << "the tool never listened";
        if (port != 0) {
            EXPECT_EQ(core->start("127.0.0.1", port), QE_OK);
        }
        int status = 0;
        pid_t ended = 0;
        // Up to 12000 rounds of 5 ms, about a minute. The wait must not block, because the tool
        // gets its answers from the update() in this loop; with WNOHANG, waitpid gives 0 while the
        // child is still running.
        for (int i = 0; i < 12000 && ended == 0 && child != 0; ++i) {
            manager.update();
            ended = waitpid(child, &status, WNOHANG);
            if (ended == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (child != 0 && ended == 0) {
            kill(child, SIGKILL);
            // The killed child is still waited for, so that it does not linger as a zombie. Its
            // status then shows a signal, and the run returns -1.
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the tool did not end";
        }
        // Stop, detach, then destroy: the manager must let go of the core before it is freed.
        core->stop();
        manager.setLink(nullptr);
        core.reset();
        printed->clear();
        // Read only once the child has ended, so the output is complete. A missing file leaves
        // `printed` empty, and lines longer than the buffer are joined again from their pieces.
        if (FILE* file = fopen(outPath.c_str(), "r")) {
            char line[256];
            while (fgets(line, sizeof(line), file) != nullptr)
                *printed += line;
            fclose(file);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    std::string printed;
    EXPECT_EQ(runTool({"edit", "set", "car.speed", "float", "11.5"}, &printed), 0) << printed;
    EXPECT_EQ(printed, "set car.speed: OKAY\n");
    EXPECT_EQ(car.speed, 11.5f);
    // A double takes 8 bytes and the gear field 4, so the change is refused; the tool reports that
    // with exit code 1.
    EXPECT_EQ(runTool({"edit", "set", "car.gear", "double", "2"}, &printed), 1);
    EXPECT_EQ(printed, "set car.gear: ERROR\n");
    EXPECT_EQ(car.gear, 3);
    // One ERROR among three is enough for exit code 1, yet the other values are still printed. The
    // speed is the 11.5 written by the first run.
    EXPECT_EQ(runTool({"edit", "get", "car.speed", "float", "car.none", "int32", "car.boost", "bool"}, &printed), 1);
    EXPECT_EQ(printed, "get car.speed: OKAY 11.5\nget car.none: ERROR\nget car.boost: OKAY 0\n");
}
