// The services on a connected link: trace lines to the tool (DebugTTY) and live values a tool
// lists, enables and changes (the exposure manager).
#include "DnetTestLink.h"

#include "base/core/QeTrace.h"
#include "engine/systems/debug/QeDebugTTY.h"
#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "support/QeTestSupport.h"

#include "dnet_exposure.pb-c.h"
#include "dnet_tty.pb-c.h"

#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qevo;
using qetest::DnetLinkTest;
using qetest::kLinkWaitMs;

namespace {

// Atomic, so a line traced by another thread, such as the link's, is counted without a race. The
// tests compare it with an earlier reading and not with a fixed number.
std::atomic<int> g_hookLines{0};
void countingHook(const char*, const char*)
{
    ++g_hookLines;
}

// Returns a copy made before the message is freed. Bytes that do not unpack give "<unreadable>",
// so the caller's comparison fails with a readable text instead of following a null pointer.
std::string traceText(const DnetToolRecord& record)
{
    Qevo__Proto__Tty__TraceMessage* line = qevo__proto__tty__trace_message__unpack(nullptr, record.length, record.payload);
    std::string text = line != nullptr ? line->message : "<unreadable>";
    if (line != nullptr)
        qevo__proto__tty__trace_message__free_unpacked(line, nullptr);
    return text;
}

class TraceTest : public DnetLinkTest {
protected:
    // The TTY is a singleton that was given the fixture's pool and link, so it has to let go of
    // them before the base class takes them down. Its shutdown puts back the hook it found, which
    // is why the hook is cleared last. A test may already have shut it down, so shutdown must bear
    // a second call.
    void TearDown() override
    {
        QeDebugTTY::instance().shutdown();
        DnetLinkTest::TearDown();
        qeSetTraceHook(nullptr);
    }
};

class ExposureTest : public DnetLinkTest {
protected:
    // The link comes first because the manager is initialised on it. The instance and its two
    // items are registered before any tool connects, so they are announced on connection. The
    // manager gets the addresses of gear and grip and works on those members directly; the ids are
    // its own choice and must be read back.
    void SetUp() override
    {
        DnetLinkTest::SetUp();
        startLink();
        ASSERT_EQ(exposure.initialise(&pool, core.get(), 8, 262144, 131072), QE_OK);
        ASSERT_EQ(exposure.registerInstance(&instanceId, &owner, "Car"), QE_OK);
        ASSERT_EQ(exposure.exposeInt(instanceId, &gear, "Gear", "Current gear", "", 0, 0), QE_OK);
        ASSERT_EQ(exposure.exposeFloat(instanceId, &grip, "Grip", "Tyre grip", "MIN=0f,MAX=2f,STEP=0.1f", 0, 1), QE_OK);
        gearId = exposure.findInstance(instanceId)->getItem(0)->getId();
    }
    // The link is stopped before the manager it serves is taken apart. The manager outlives the
    // fixture, so an instance left registered would keep pointing at this test's dead gear and
    // grip.
    void TearDown() override
    {
        core->stop();
        exposure.unregisterInstance(&owner);
        exposure.shutdown();
        DnetLinkTest::TearDown();
    }
    // Runs the manager's frame until the tool receives a record of `type`.
    bool pumpUntil(const char* type)
    {
        // The manager answers from update(), so waiting on the tool alone would time out. Each
        // round waits up to 5 ms, which makes about kLinkWaitMs in all. A hit overwrites record,
        // so read one reply before pumping for the next.
        for (int i = 0; i < int(kLinkWaitMs) / 5; ++i) {
            exposure.update();
            if (tool->receiveType(type, record.get(), 5))
                return true;
        }
        return false;
    }
    // The connection alone announces nothing: the manager has to run a frame to notice the tool.
    // Returns at the first announcement, even if several instances are registered.
    bool connectAndAnnounce()
    {
        return connectTool() && pumpUntil("exp.InstCreate");
    }
    // The second name comes back on the reply as its correlation name, which lets a test tell
    // which request was answered.
    void sendEnable(uint32_t id, const char* second)
    {
        Qevo__Proto__Exposure__InstanceEnable enable = QEVO__PROTO__EXPOSURE__INSTANCE_ENABLE__INIT;
        enable.instanceuid = id;
        enable.enabled = 1;
        uint8_t packed[32];
        tool->sendRecord("q.exp.ins.e", second, packed, uint32_t(qevo__proto__exposure__instance_enable__pack(&enable, packed)));
    }
    // Asks for a new int value. The variant carries it as four raw bytes in host order, pointing
    // at the parameter itself, which lives until the pack below has copied it.
    void sendChange(uint32_t instance, uint32_t item, int32_t value, const char* second)
    {
        Qevo__Proto__Variant__VariantValue variant = QEVO__PROTO__VARIANT__VARIANT_VALUE__INIT;
        variant.typeuid = 0x32336973u;
        variant.valuebuffer.data = reinterpret_cast<uint8_t*>(&value);
        variant.valuebuffer.len = 4;
        Qevo__Proto__Exposure__ClassItemChanged change = QEVO__PROTO__EXPOSURE__CLASS_ITEM_CHANGED__INIT;
        change.instanceuid = instance;
        change.itemuid = item;
        change.itemtype = QEVO__PROTO__EXPOSURE__EXPOSE_CLASS_ITEM__EXPOSED_TYPE__VARIANT;
        change.variant = &variant;
        uint8_t packed[64];
        tool->sendRecord("q.exp.changed", second, packed,
                         uint32_t(qevo__proto__exposure__class_item_changed__pack(&change, packed)));
    }
    // The status of the last reply record (1 OKAY, 2 ERROR; both reply kinds share the layout).
    int replyStatus()
    {
        Qevo__Proto__Exposure__InstanceEnableReply* reply =
            qevo__proto__exposure__instance_enable_reply__unpack(nullptr, record->length, record->payload);
        // 0 is neither OKAY nor ERROR, so a reply that does not unpack fails either expectation.
        int status = reply != nullptr ? int(reply->status) : 0;
        if (reply != nullptr)
            qevo__proto__exposure__instance_enable_reply__free_unpacked(reply, nullptr);
        return status;
    }

    // One manager for the whole process, shared by the tests one after another; SetUp and TearDown
    // have to leave it as they found it.
    QeExposureManager& exposure = QeExposureManager::instance();
    // Its address is what identifies the instance when it is unregistered; the value plays no
    // part.
    int owner = 0;
    uint32_t instanceId = 0;
    uint32_t gearId = 0;
    int gear = 1;
    float grip = 1.0f;
};

} // namespace

TEST_F(TraceTest, LinesGoToAListeningToolWholeAndOnlyThen)
{
    QeDebugTTY& tty = QeDebugTTY::instance();
    // Set before the TTY is initialised, so that it is the hook the TTY replaces and later
    // restores.
    qeSetTraceHook(countingHook);
    startLink();
    ASSERT_EQ(tty.initialise(&pool, core.get(), nullptr), QE_OK);
    tty.getHandler()->setListenGrace(3600.0); // "the first second", held open for the test
    // Before a tool connected: not sent, not kept.
    EXPECT_EQ(tty.send("TRACE", "early line\n"), QE_OK);
    ASSERT_TRUE(connectTool());
    const std::string longest(1000, 'L');
    qeTrace("%s", longest.c_str());
    ASSERT_TRUE(tool->receiveType("tty.msg", record.get(), kLinkWaitMs));
    // Also proves that the early line was not kept: it would have arrived first under the same
    // type. The 1000 characters come in one record, uncut.
    EXPECT_EQ(traceText(*record), longest);

    tty.getHandler()->setListenGrace(0.0); // past the first second, nobody listening
    // A connected tool that does not listen is told apart from no tool at all: the earlier send
    // without a connection returned QE_OK.
    EXPECT_EQ(tty.send("TRACE", "unheard\n"), QE_EIO);

    // While the TTY is up it stands in the old hook's place, so the count must not move. After
    // shutdown one line must raise it by exactly one.
    const int before = g_hookLines;
    qeTrace("not to the old hook\n");
    EXPECT_EQ(g_hookLines, before);
    tty.shutdown();
    qeTrace("to the old hook again\n");
    EXPECT_EQ(g_hookLines, before + 1);
}

TEST_F(TraceTest, WithoutStallingAToolThatStopsReadingCostsLinesNotTime)
{
    QeDebugTTY& tty = QeDebugTTY::instance();
    startLink();
    ASSERT_EQ(tty.initialise(&pool, core.get(), nullptr), QE_OK);
    // Keeps lines flowing to a tool that has not asked for them. Without it the sends would end in
    // QE_EIO and the queue would not fill.
    tty.getHandler()->setListenGrace(3600.0);
    // With this off, a send that finds the queue full returns QE_EOVERFLOW and the line is counted
    // as dropped.
    tty.setStallOnBufferOverrun(false);
    ASSERT_TRUE(connectTool());
    // The tool reads nothing more: the socket's buffers fill, then the handler's queue.
    const std::string line(1000, 'x');
    QEerrno last = QE_OK;
    // Stops at the first overflow. The bound allows about 200 MB of text, far beyond what socket
    // buffers and queue hold, so reaching it means that nothing pushed back.
    for (int i = 0; i < 200000 && last != QE_EOVERFLOW; ++i)
        last = tty.send("TRACE", line.c_str());
    EXPECT_EQ(last, QE_EOVERFLOW);
    EXPECT_GT(tty.getDroppedLines(), 0u);
    tool->closeConnection(); // lets the link thread out of its send
}

TEST_F(ExposureTest, AToolListsEnablesAndChangesLiveValues)
{
    ASSERT_TRUE(connectAndAnnounce());
    // Nothing of an instance is sent until the tool enables it.
    gear = 2;
    // The value has changed and a frame has run, so an update would be on its way if enabling were
    // not needed.
    exposure.update();
    EXPECT_FALSE(tool->receiveType("exp.ItemUpd", record.get(), 50));

    sendEnable(instanceId, "e1");
    ASSERT_TRUE(pumpUntil("r.exp.ins.e"));
    EXPECT_STREQ(record->tag.correlationName, "e1");
    EXPECT_EQ(replyStatus(), 1);
    // Enabling sends the current value of Gear and of Grip. Both are taken here, so the update
    // awaited after the change below is not a leftover of these.
    ASSERT_TRUE(pumpUntil("exp.ItemUpd"));
    ASSERT_TRUE(pumpUntil("exp.ItemUpd")); // both items

    sendChange(instanceId, gearId, 5, "c1");
    ASSERT_TRUE(pumpUntil("r.exp.changed"));
    EXPECT_EQ(replyStatus(), 1);
    // The value is already written when the reply reaches the tool, so OKAY means done and not
    // merely accepted.
    EXPECT_EQ(gear, 5);
    ASSERT_TRUE(pumpUntil("exp.ItemUpd")); // the new value goes back to the tool
    Qevo__Proto__Exposure__ExposeClassItem* item =
        qevo__proto__exposure__expose_class_item__unpack(nullptr, record->length, record->payload);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->itemuid, gearId);
    ASSERT_NE(item->variant, nullptr);
    int32_t sent = 0;
    // Copied out because a byte buffer promises no alignment for an int.
    memcpy(&sent, item->variant->valuebuffer.data, 4);
    EXPECT_EQ(sent, 5);
    qevo__proto__exposure__expose_class_item__free_unpacked(item, nullptr);

    // Requests naming what is not there are answered ERROR.
    sendEnable(gearId, "item-id");
    ASSERT_TRUE(pumpUntil("r.exp.ins.e"));
    EXPECT_EQ(replyStatus(), 2);
    sendChange(instanceId + 100000, gearId, 7, "no-instance");
    ASSERT_TRUE(pumpUntil("r.exp.changed"));
    EXPECT_EQ(replyStatus(), 2);
    sendChange(instanceId, gearId + 100000, 7, "no-item");
    ASSERT_TRUE(pumpUntil("r.exp.changed"));
    EXPECT_EQ(replyStatus(), 2);
    EXPECT_EQ(gear, 5);

    // A request longer than the manager's buffer is dropped; the next one is answered.
    std::vector<uint8_t> huge(5000, 0x01);
    tool->sendRecord("q.exp.ins.e", "huge", huge.data(), uint32_t(huge.size()));
    // Sent right behind the oversized request: had that one been answered, its reply would come
    // first and carry "huge". Enabling an instance that is already enabled still gets a reply.
    sendEnable(instanceId, "after");
    ASSERT_TRUE(pumpUntil("r.exp.ins.e"));
    EXPECT_STREQ(record->tag.correlationName, "after");
}

TEST_F(ExposureTest, AfterAReconnectInstancesMustBeEnabledAgain)
{
    ASSERT_TRUE(connectAndAnnounce());
    sendEnable(instanceId, "e1");
    ASSERT_TRUE(pumpUntil("r.exp.ins.e"));
    tool->closeConnection();
    ASSERT_TRUE(waitForState(DNET_WAITING));
    // This frame has to run between the two connections: the manager learns of the loss in
    // update() and clears the enabled mark there. The instance itself stays registered and is
    // announced again to the next tool.
    exposure.update(); // sees the tool go
    EXPECT_FALSE(exposure.findInstance(instanceId)->isEnabledByTool());
    ASSERT_TRUE(connectAndAnnounce());
    // Differs from the starting value 1, so an instance still enabled would have something to send
    // in the two frames that follow.
    gear = 9;
    exposure.update();
    exposure.update();
    EXPECT_FALSE(tool->receiveType("exp.ItemUpd", record.get(), 50));
}

TEST_F(ExposureTest, AnInstanceMadeWhileConnectedIsAnnouncedAtOnce)
{
    ASSERT_TRUE(connectAndAnnounce());
    int late = 0;
    uint32_t lateId = 0;
    // No update() follows: the announcement goes out from registerInstance itself, and the
    // farewell below from unregisterInstance. The announcement of "Car" was already taken while
    // connecting, so the next one is for "Late".
    ASSERT_EQ(exposure.registerInstance(&lateId, &late, "Late"), QE_OK);
    ASSERT_TRUE(tool->receiveType("exp.InstCreate", record.get(), kLinkWaitMs));
    Qevo__Proto__Exposure__InstanceCreate* created =
        qevo__proto__exposure__instance_create__unpack(nullptr, record->length, record->payload);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->instanceuid, lateId);
    EXPECT_STREQ(created->classname, "Late");
    qevo__proto__exposure__instance_create__free_unpacked(created, nullptr);
    // The instance is tied to a local variable, so it must be gone from the manager before the
    // test returns.
    exposure.unregisterInstance(&late);
    ASSERT_TRUE(tool->receiveType("exp.InstDestroy", record.get(), kLinkWaitMs));
}

TEST_F(ExposureTest, ALoadedModuleExposesItsOwnValueAndAToolChangesIt)
{
    // RTLD_NOW makes a symbol that cannot be resolved fail here and not at a later call.
    // RTLD_LOCAL keeps the module's symbols to itself, so its functions are fetched by name with
    // dlsym.
    void* module = dlopen(QE_TEST_EXPOSURE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto expose = reinterpret_cast<uint32_t (*)()>(dlsym(module, "qeTestPluginExpose"));
    auto value = reinterpret_cast<int (*)()>(dlsym(module, "qeTestPluginValue"));
    auto release = reinterpret_cast<void (*)()>(dlsym(module, "qeTestPluginRelease"));
    ASSERT_TRUE(expose != nullptr && value != nullptr && release != nullptr);
    // Exposed before the tool connects. The id is returned directly, so the test can enable this
    // instance without picking it out of the announcements.
    const uint32_t pluginInstance = expose();
    QeExposedInstance* instance = exposure.findInstance(pluginInstance);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getItemCount(), 2u);
    EXPECT_STREQ(instance->getItem(1)->getName(), "OwnItem");
    const uint32_t itemId = instance->getItem(0)->getId();

    ASSERT_TRUE(connectAndAnnounce());
    sendEnable(pluginInstance, "e");
    ASSERT_TRUE(pumpUntil("r.exp.ins.e"));
    EXPECT_EQ(replyStatus(), 1);
    sendChange(pluginInstance, itemId, 1234, "set");
    ASSERT_TRUE(pumpUntil("r.exp.changed"));
    EXPECT_EQ(replyStatus(), 1);
    // Asked through the module's own function, which shows that the change reached the module's
    // variable and not a copy in the manager.
    EXPECT_EQ(value(), 1234);
    // Must come before dlclose: unloading unmaps the module's data, and the manager would be left
    // with an address inside it.
    release();
    dlclose(module);
}

// The tool's own command end to end: `dnet_tool exp set` run as a program, listening on a port
// it picks, proves the key, enables what the game announces and changes the loaded module's int.
TEST_F(DnetLinkTest, TheToolsSetCommandChangesALoadedModulesValue)
{
    void* module = dlopen(QE_TEST_EXPOSURE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto expose = reinterpret_cast<uint32_t (*)()>(dlsym(module, "qeTestPluginExpose"));
    auto value = reinterpret_cast<int (*)()>(dlsym(module, "qeTestPluginValue"));
    auto release = reinterpret_cast<void (*)()>(dlsym(module, "qeTestPluginRelease"));
    ASSERT_TRUE(expose != nullptr && value != nullptr && release != nullptr);
    QeExposureManager& exposure = QeExposureManager::instance();

    const std::string folder = qetest::scratchDir("dnet_tool_set");
    const std::string keyPath = folder + "/dnet.key", portPath = folder + "/port", outPath = folder + "/out";
    // A port file left by an earlier run would be read as the new tool's port.
    unlink(portPath.c_str());
    FILE* keyFile = fopen(keyPath.c_str(), "wb");
    ASSERT_NE(keyFile, nullptr);
    // The tool reads the same raw key bytes that the game's side gets through its options; the two
    // must match for the link to be accepted.
    fwrite(key, 1, sizeof(key), keyFile);
    fclose(keyFile);
    ASSERT_EQ(chmod(keyPath.c_str(), 0600), 0);

    // The item id is known before the tool starts: it is named on the tool's command line.
    qevo::DnetLinkOptions options;
    memcpy(options.key, key, sizeof(key));
    // The link is built by hand here because it cannot start yet: the port to connect to is known
    // only once the tool has picked it.
    core = std::make_unique<qevo::DnetCore>(&pool, 20u, 65536u, 16384u, 16384u);
    core->setOptions(options);
    ASSERT_EQ(exposure.initialise(&pool, core.get(), 8, 262144, 131072), QE_OK);
    const uint32_t pluginInstance = expose();
    QeExposedInstance* instance = exposure.findInstance(pluginInstance);
    ASSERT_NE(instance, nullptr);
    const std::string itemId = std::to_string(instance->getItem(0)->getId());

    // Port 0 lets the system pick a free one, which the tool reports through the port file. The
    // list ends in a null pointer, as spawning a program requires.
    const char* argv[] = {QE_DNET_TOOL, "-port",  "0",   "-port-file",   portPath.c_str(), "-key", keyPath.c_str(),
                          "-wait",      "30",     "exp", "set",          itemId.c_str(),   "4321", nullptr};
    const pid_t child = qetest::spawnDnetTool(argv, outPath);
    ASSERT_NE(child, 0);
    const unsigned port = qetest::waitForToolPort(portPath);
    ASSERT_NE(port, 0u) << "the tool never listened";
    ASSERT_EQ(core->start("127.0.0.1", port), QE_OK);

    // The game's frames go on until the tool has run its command and ended.
    int status = 0;
    pid_t ended = 0;
    // waitpid with WNOHANG returns 0 while the tool still runs, so frames go on until it ends.
    // 12000 rounds of 5 ms give it at least a minute.
    for (int i = 0; i < 12000 && ended == 0; ++i) {
        exposure.update();
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
        // The second wait blocks until the killed tool is gone, so no zombie process stays behind.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the tool did not end";
    }
    // The exit code means something only after a normal exit, so WIFEXITED is asked first; a
    // killed tool fails here as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(value(), 4321);
    std::string printed;
    // If the output cannot be opened, printed stays empty and both searches below fail. Lines
    // longer than the buffer arrive in pieces and are joined again by the appending.
    if (FILE* file = fopen(outPath.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof(line), file) != nullptr)
            printed += line;
        fclose(file);
    }
    EXPECT_NE(printed.find("set " + itemId + ": OKAY"), std::string::npos) << printed;
    EXPECT_NE(printed.find("PluginValue = 4321"), std::string::npos) << printed;

    // The order matters: the link stops, the module withdraws what it exposed, the manager shuts
    // down, and only then is the module's memory unmapped.
    core->stop();
    release();
    exposure.shutdown();
    dlclose(module);
}
