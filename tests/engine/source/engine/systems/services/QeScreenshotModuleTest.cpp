// The screenshot module over the null device: the BMP layout, the console command and its
// ticket, tool-link requests through the endpoint, and the failure paths of the capture.
#include "engine/systems/services/QeScreenshotModule.h"

#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetEndpoint.h"
#include "base/core/QeTrace.h"
#include "engine/systems/services/QeScreenshotBmp.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Where onTrace stores its lines. The hook has no user pointer, so the target has to be a global;
// while it is null the hook drops what it is given.
std::vector<std::string>* g_console = nullptr;

// Keeps the messages of the CONSOLE channel alone and strips their trailing newlines, so a test
// can also demand that nothing was printed by checking for an empty list.
void onTrace(const char* channel, const char* message)
{
    if (g_console != nullptr && strcmp(channel, "CONSOLE") == 0) {
        std::string line(message);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        g_console->push_back(line);
    }
}

// Puts a little-endian value together byte by byte, so neither alignment nor the host's byte order
// matters: the bytes 34 12 00 00 (hex) give 0x1234. The caller sees to it that at + 3 lies inside
// the vector.
uint32_t read32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool fileExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

uint32_t read16(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

// A sink that stores each call as a chunk of its own, so the test can check the size of the pieces
// as well as the joined file. The bytes are copied, so nothing refers to the writer's buffer after
// the call.
QEerrno collect(void* user, const uint8_t* bytes, uint32_t count)
{
    auto* out = static_cast<std::vector<std::vector<uint8_t>>*>(user);
    out->emplace_back(bytes, bytes + count);
    return QE_OK;
}

// A link whose sends are kept instead of going to a tool.
class RecordingLink : public DnetCore {
public:
    RecordingLink() : DnetCore(nullptr, 4, 4, 64, 64) {}
    // Sorts what is sent by its kind: SEND_BYTES goes to bytes, any other kind to completions.
    // With failBytes set, byte sends fail before anything is recorded or counted, while
    // completions still pass, which lets a test see how a request ends after its stream broke off.
    QEerrno send(const char* endpoint, uint32_t kind, const void* data, uint32_t size) override
    {
        if (failBytes && kind == SEND_BYTES)
            return QE_EIO;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        (kind == SEND_BYTES ? bytes : completions).insert(kind == SEND_BYTES ? bytes.end() : completions.end(), p,
                                                          p + size);
        endpoints.push_back(endpoint);
        ++sends;
        return QE_OK;
    }
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> completions;
    std::vector<std::string> endpoints;
    uint32_t sends = 0;
    bool failBytes = false;
};

// Runs the module on a device over the null backend, with console output collected in a list and
// the working folder moved to a scratch folder. TearDown undoes this so that nothing is used after
// what it depends on is gone.
class QeScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The console comes up before the module, whose initialise makes the screenshot command
        // available, and goes down after it.
        QeDebugConsole::initialise();
        previousHook = qeSetTraceHook(&onTrace);
        g_console = &console;
        backend = new QeGfxNullBackend();
        QeGfxDeviceDesc desc;
        qeGfxDefaultDeviceDesc(&desc);
        desc.width = WIDTH;
        desc.height = HEIGHT;
        device = new QeGfxDX11(devicePool, *backend, desc);
        ASSERT_EQ(device->getCreateError(), QE_OK);
        module.setPool(&pool);
        module.setDevice(device);
        ASSERT_EQ(module.initialise(), QE_OK);
        folder = qetest::scratchDir("screenshot");
        // Files are asked for by names relative to the scratch folder, so no name grows with
        // the path of the checkout.
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion stopped SetUp early. The saved path is then still
        // empty, and changing to an empty path would throw.
        if (!previousFolder.empty())
            std::filesystem::current_path(previousFolder);
        // The module shuts down while its device still exists, and the pool is counted right after
        // that. The device is deleted before the backend it was built on.
        module.shutdown();
        EXPECT_EQ(pool.getLiveCount(), 0);
        delete device;
        delete backend;
        // The list belongs to the fixture and dies with it, so the global pointer must not outlive
        // the test.
        g_console = nullptr;
        qeSetTraceHook(previousHook);
        QeDebugConsole::shutdown();
    }
    // Finds the text anywhere in a collected line, so a prefix does not matter. Tests that run
    // several cases clear the list first, or an earlier case's output would count.
    bool printed(const char* text) const
    {
        for (const std::string& line : console)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The drawn image is 1281 wide (rows of 3844 bytes); its height follows the 16:9 correction.
    size_t imageFileBytes() const
    {
        EXPECT_EQ(device->getBackBuffer()->getWidth(), WIDTH);
        // The file is 54 bytes of headers and then the padded rows: a height of 720 would give 54
        // + 720 * 3844 = 2767734 bytes.
        return 54u + size_t(device->getBackBuffer()->getHeight()) * 3844u;
    }
    // Delivers a capture request as a tool would. A first value of 0 makes it a request; a and b
    // come back unchanged in the completion. It goes through the module's endpoint, so a test
    // attaches a link before calling this.
    void toolRequest(uint32_t first, uint32_t a, uint32_t b)
    {
        const uint32_t values[3] = {first, a, b};
        ASSERT_EQ(module.getEndpoint()->deliver(DnetMessage{"q.scr.st", values, 3}), QE_OK);
    }

    // 1281 pixels of 3 bytes make 3843, one short of a multiple of 4, so each saved row needs a
    // padding byte.
    static constexpr uint32_t WIDTH = 1281;
    static constexpr uint32_t HEIGHT = 3;
    qetest::QeTestPool pool;
    // The device has a pool of its own, so its allocations do not show up when TearDown checks the
    // module's pool for leaks.
    qetest::QeTestPool devicePool;
    QeGfxNullBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    QeScreenshotModule module;
    std::vector<std::string> console;
    QeTraceHook previousHook = nullptr;
    std::string folder;
    std::filesystem::path previousFolder;
};

} // namespace

TEST(QeScreenshotBmp, HeaderFieldsBottomUpRowsAndPadding)
{
    struct Case {
        uint32_t width, height, rowBytes;
    };
    // The widths cover every padding length: 1280 needs none, 1281 and 1 need one byte, 2 needs
    // two (6 to 8) and 3 needs three (9 to 12).
    const Case cases[] = {{1281, 2, 3844}, {1280, 1, 3840}, {1, 3, 4}, {2, 2, 8}, {3, 1, 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(qeBmpRowBytes(c.width), c.rowBytes) << c.width;
        // Pixel (x, y) is {x, y, 7, 0xEE}: its fourth byte must never reach the file.
        std::vector<uint8_t> pixels(size_t(c.width) * 4 * c.height + 16); // pitch of width + 1 pixels
        // One unused pixel ends each source row, so a writer that stepped by width * 4 instead of
        // the pitch would be off from the second row on.
        const uint32_t pitch = (c.width + 1) * 4;
        pixels.resize(size_t(pitch) * c.height);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                uint8_t* p = &pixels[size_t(y) * pitch + 4 * x];
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = 0xEE;
            }
        std::vector<std::vector<uint8_t>> chunks;
        ASSERT_EQ(qeBmpWrite(pixels.data(), pitch, c.width, c.height, &collect, &chunks), QE_OK);
        std::vector<uint8_t> file;
        for (const auto& chunk : chunks) {
            // The file arrives in pieces no larger than the writer's buffer; joined in call order
            // they make up the whole.
            EXPECT_LE(chunk.size(), QE_BMP_BUFFER_BYTES);
            file.insert(file.end(), chunk.begin(), chunk.end());
        }
        ASSERT_EQ(file.size(), 54u + size_t(c.height) * c.rowBytes) << c.width;
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(read32(file, 2), file.size());
        EXPECT_EQ(read32(file, 6), 0u);
        EXPECT_EQ(read32(file, 10), 54u);
        EXPECT_EQ(read32(file, 14), 40u);
        EXPECT_EQ(read32(file, 18), c.width);
        // A positive height in a BMP means that the rows are stored from the bottom up, which the
        // row check below relies on.
        EXPECT_EQ(read32(file, 22), c.height);
        EXPECT_EQ(read16(file, 26), 1u);
        EXPECT_EQ(read16(file, 28), 24u);
        // The rest of the info header is zero. That includes the compression field at 30, where
        // zero stands for plain pixels.
        for (size_t i = 30; i < 54; ++i)
            EXPECT_EQ(file[i], 0) << i;
        for (uint32_t row = 0; row < c.height; ++row) {
            const uint8_t* r = &file[54 + size_t(row) * c.rowBytes];
            // With a height of 3, the file rows 0, 1 and 2 hold the image rows 2, 1 and 0.
            const uint32_t imageRow = c.height - 1 - row;
            for (uint32_t x = 0; x < c.width; ++x) {
                // The three colour bytes keep their order in memory, with no swap. The x value is
                // cut to 8 bits, as it was when the pixels were filled.
                ASSERT_EQ(r[3 * x], uint8_t(x));
                ASSERT_EQ(r[3 * x + 1], uint8_t(imageRow)) << "the last image row comes first";
                ASSERT_EQ(r[3 * x + 2], 7);
            }
            for (uint32_t i = 3 * c.width; i < c.rowBytes; ++i)
                EXPECT_EQ(r[i], 0) << "padding";
        }
    }
}

TEST(QeScreenshotBmp, ASinkErrorStopsTheWriting)
{
    // The file would be 54 + 64 * 192 = 12342 bytes. It has to take at least two sink calls, or
    // the failing second one would never come.
    std::vector<uint8_t> pixels(64 * 64 * 4);
    uint32_t calls = 0;
    // The lambda captures nothing; its call count travels through the user pointer, as the chunks
    // do for collect.
    auto failSecond = [](void* user, const uint8_t*, uint32_t) -> QEerrno {
        return ++*static_cast<uint32_t*>(user) == 2 ? QE_ENOSPC : QE_OK;
    };
    EXPECT_EQ(qeBmpWrite(pixels.data(), 64 * 4, 64, 64, failSecond, &calls), QE_ENOSPC);
    EXPECT_EQ(calls, 2u);
}

TEST_F(QeScreenshot, TheCommandSavesTheFrameAndCompletesItsTicket)
{
    EXPECT_EQ(module.capture(), QE_OK) << "nothing asked";
    const std::string first = "first.bmp";
    const std::string second = "second.bmp";
    // Both commands run before any capture. One file name is held at a time, so the second
    // replaces the first.
    ASSERT_EQ(QeDebugConsole::execute(("screenshot " + first).c_str()), QE_OK);
    ASSERT_EQ(QeDebugConsole::execute(("screenshot " + second).c_str()), QE_OK);
    EXPECT_STREQ(module.getRequestedFileName(), second.c_str());
    // The command has returned, but its ticket stays open until a capture finishes the work; that
    // is why it is checked before and after.
    EXPECT_TRUE(QeDebugConsole::isCommandPending());
    const int64_t references = backend->getLiveReferences();
    ASSERT_EQ(module.capture(), QE_OK);
    EXPECT_EQ(backend->getLiveReferences(), references) << "the read-back texture is let go";
    EXPECT_FALSE(fileExists(first)) << "only the later name is saved";
    const std::string bytes = qetest::readFile(second);
    EXPECT_EQ(bytes.size(), imageFileBytes());
    EXPECT_TRUE(printed("Screenshot successfully saved"));
    EXPECT_FALSE(QeDebugConsole::isCommandPending());
    EXPECT_EQ(QeDebugConsole::getLastCompletion(), QE_OK);
    EXPECT_STREQ(module.getRequestedFileName(), "");

    // The command needs its one file name.
    console.clear();
    // A wrong argument count is refused at once by the command and leaves no request for a later
    // capture.
    EXPECT_EQ(QeDebugConsole::execute("screenshot"), QE_EINVAL);
    EXPECT_TRUE(printed("Epic Fail: Wrong number of arguments!"));
    EXPECT_STREQ(module.getRequestedFileName(), "");
}

// A frame that was not drawn is not saved: the shot asks for a drawn frame and is taken there.
TEST_F(QeScreenshot, AnUnseenFrameIsNotSavedAndTheShotWaitsForTheNextDrawnOne)
{
    const std::string name = "later.bmp";
    ASSERT_EQ(QeDebugConsole::execute(("screenshot " + name).c_str()), QE_OK);
    device->setFrameUnseen(true);
    // Putting the shot off is not an error: capture returns QE_OK, while the name and the open
    // ticket stay for the next call.
    EXPECT_EQ(module.capture(), QE_OK);
    EXPECT_FALSE(fileExists(name));
    EXPECT_TRUE(QeDebugConsole::isCommandPending());
    EXPECT_STREQ(module.getRequestedFileName(), name.c_str());
    // The module has asked the device for a drawn frame. The same question after the finished shot
    // must give false, or frames would go on being asked for.
    EXPECT_TRUE(device->takeSeenFrameRequest());

    device->setFrameUnseen(false);
    ASSERT_EQ(module.capture(), QE_OK);
    EXPECT_EQ(qetest::readFile(name).size(), imageFileBytes());
    EXPECT_FALSE(QeDebugConsole::isCommandPending());
    EXPECT_FALSE(device->takeSeenFrameRequest()) << "nothing more is asked";
}

TEST_F(QeScreenshot, AFileThatCannotBeWrittenCompletesTheCommandWithTheError)
{
    struct Case {
        const char* what;
        std::string path;
    };
    // /dev/full can be opened for writing but refuses the bytes, so it tests a failed write; the
    // other two cannot be opened for writing as files at all.
    const Case cases[] = {
        {"a full disc", "/dev/full"},
        {"a folder that does not exist", "/nonexistent-qe-screenshot/shot.bmp"},
        {"a folder in place of the file", "."},
    };
    for (const Case& c : cases) {
        console.clear();
        ASSERT_EQ(QeDebugConsole::execute(("screenshot " + c.path).c_str()), QE_OK) << c.what;
        // Whatever the system's own reason, the result is QE_EIO, and the ticket is completed with
        // the same code.
        EXPECT_EQ(module.capture(), QE_EIO) << c.what;
        EXPECT_TRUE(printed("Couldn't save screenshot file")) << c.what;
        EXPECT_FALSE(printed("Screenshot successfully saved")) << c.what;
        EXPECT_FALSE(QeDebugConsole::isCommandPending()) << c.what;
        EXPECT_EQ(QeDebugConsole::getLastCompletion(), QE_EIO) << c.what;
        // The failed name is dropped, so the next capture does not try it again.
        EXPECT_STREQ(module.getRequestedFileName(), "") << c.what;
    }
}

TEST_F(QeScreenshot, ANameLongerThanARequestHoldsIsRefusedAndNothingIsWritten)
{
    // With the limit of 127 the name is 131 characters long, four too many.
    const std::string name = std::string(QeScreenshotModule::kMaxFileName, 'n') + ".bmp";
    console.clear();
    // The refusal comes from the command itself, before a request exists, so the capture below
    // finds nothing to do and returns QE_OK.
    EXPECT_EQ(QeDebugConsole::execute(("screenshot " + name).c_str()), QE_ENAMETOOLONG);
    EXPECT_TRUE(printed("Couldn't save screenshot file"));
    EXPECT_STREQ(module.getRequestedFileName(), "");
    EXPECT_EQ(module.capture(), QE_OK);
    EXPECT_FALSE(printed("Screenshot successfully saved"));
    // The name cut to 127 characters would have been a file of its own.
    EXPECT_FALSE(std::filesystem::exists(name.substr(0, QeScreenshotModule::kMaxFileName)));
}

TEST_F(QeScreenshot, AToolRequestStreamsTheBmpWritesNoFileAndPrintsNothing)
{
    RecordingLink link;
    ASSERT_EQ(module.attachToolLink(&link), QE_OK);
    DnetEndpoint* endpoint = module.getEndpoint();
    ASSERT_NE(endpoint, nullptr);
    EXPECT_STREQ(endpoint->getName(), "DNETSCREENSHOTS");
    EXPECT_STREQ(endpoint->getMessageType(), "q.scr.st");
    EXPECT_TRUE(endpoint->isRegistered());
    EXPECT_EQ(endpoint->getChannelCount(), 1u);

    // Other or short messages, or a message of another type, leave no request.
    const uint32_t other[3] = {1, 5, 6};
    const uint32_t shortOne[2] = {0, 5};
    EXPECT_EQ(endpoint->deliver(DnetMessage{"q.scr.st", other, 3}), QE_OK);
    EXPECT_EQ(endpoint->deliver(DnetMessage{"q.scr.st", shortOne, 2}), QE_OK);
    EXPECT_EQ(endpoint->deliver(DnetMessage{"q.scr.st", nullptr, 0}), QE_OK);
    // Only a wrong message type is refused. The three above have the right type and are accepted,
    // then ignored: one starts with 1 instead of 0, one has two values, one has none.
    EXPECT_EQ(endpoint->deliver(DnetMessage{"q.fle.stm", other, 3}), QE_EINVAL);
    EXPECT_FALSE(module.hasToolRequest());

    toolRequest(0, 0x1234, 0xABCD);
    EXPECT_TRUE(module.hasToolRequest());
    ASSERT_EQ(module.capture(), QE_OK);
    EXPECT_FALSE(module.hasToolRequest());
    // The message is built only when the check fails, that is when the list has a line, so front()
    // has something to return.
    EXPECT_TRUE(console.empty()) << console.front();
    ASSERT_EQ(link.bytes.size(), imageFileBytes());
    EXPECT_EQ(link.bytes[0], 'B');
    EXPECT_EQ(read32(link.bytes, 18), WIDTH);
    // The completion is the request's last two values, four bytes each, by which a tool can match
    // the answer to what it asked.
    ASSERT_EQ(link.completions.size(), 8u);
    EXPECT_EQ(read32(link.completions, 0), 0x1234u);
    EXPECT_EQ(read32(link.completions, 4), 0xABCDu);
    for (const std::string& name : link.endpoints)
        EXPECT_EQ(name, "DNETSCREENSHOTS");

    // A link error ends the bytes; the request is still completed and dropped.
    link.failBytes = true;
    // Only the completions are cleared, so the 8 bytes counted below belong to the second request
    // alone.
    link.completions.clear();
    toolRequest(0, 1, 2);
    // A broken link does not fail the capture, unlike a file that cannot be written, which gives
    // QE_EIO.
    EXPECT_EQ(module.capture(), QE_OK);
    EXPECT_EQ(link.completions.size(), 8u);
    EXPECT_FALSE(module.hasToolRequest());
}

TEST_F(QeScreenshot, ADeviceFailureDropsBothRequests)
{
    RecordingLink link;
    ASSERT_EQ(module.attachToolLink(&link), QE_OK);
    struct Case {
        const char* call;
        QEerrno expect;
    };
    const Case cases[] = {{"createTexture", QE_EFAULT}, {"readTexture", QE_EFAULT}};
    for (const Case& c : cases) {
        console.clear();
        const std::string path = std::string("failed_") + c.call + ".bmp";
        ASSERT_EQ(QeDebugConsole::execute(("screenshot " + path).c_str()), QE_OK);
        // A console request and a tool request wait together, so a single failed capture has to
        // clear both.
        toolRequest(0, 3, 4);
        backend->refuse(c.call, 1);
        EXPECT_EQ(module.capture(), c.expect) << c.call;
        // Zero lifts the refusal again. The last capture of the case then runs on a working
        // device, so its QE_OK and the next case are not affected by it.
        backend->refuse(c.call, 0);
        EXPECT_FALSE(module.hasToolRequest()) << c.call;
        EXPECT_STREQ(module.getRequestedFileName(), "") << c.call;
        EXPECT_FALSE(fileExists(path)) << c.call;
        EXPECT_TRUE(printed("Couldn't save screenshot file")) << c.call;
        EXPECT_EQ(QeDebugConsole::getLastCompletion(), c.expect) << c.call;
        EXPECT_TRUE(link.bytes.empty()) << c.call;
        EXPECT_EQ(module.capture(), QE_OK) << "nothing is left to do";
    }
}

TEST(QeScreenshotModuleSetUp, InitialiseNeedsThePoolAndTheDevice)
{
    QeDebugConsole::initialise();
    qetest::QeTestPool pool;
    {
        QeScreenshotModule module;
        // The pool is looked at before the device: with neither, the answer is QE_ENOMEM, and with
        // the pool alone it is QE_EFAULT.
        EXPECT_EQ(module.initialise(), QE_ENOMEM);
        module.setPool(&pool);
        EXPECT_EQ(module.initialise(), QE_EFAULT) << "no device and no headless window";
        EXPECT_EQ(module.getTypeInfo(), &QeScreenshotModule::typeInfo);
        EXPECT_STREQ(QeScreenshotModule::typeInfo.getShortName(), "Screenshot");
    }
    {
        QeScreenshotModule module;
        RecordingLink link;
        EXPECT_EQ(module.attachToolLink(&link), QE_ENOMEM) << "no pool";
        // A null link is accepted even without a pool, where a real link gives QE_ENOMEM.
        EXPECT_EQ(module.attachToolLink(nullptr), QE_OK);
    }
    // Both modules lived in inner blocks, so they are gone before the pool is counted and the
    // console shuts down.
    EXPECT_EQ(pool.getLiveCount(), 0);
    QeDebugConsole::shutdown();
}
