// The MechEditor requests: each command's effect, handling data kept and replaced, chunked
// transfers (repeats, a pause past 2 s, a new identifier) and the refused requests, which
// allocate and change nothing; the real dnet_tool's mec commands against a link in this process.
#include "engine/systems/vehicle/QeMechEditorLink.h"

#include "QeMecToolRun.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "engine/systems/debug/dnet/DnetQueue.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// Packs each word as four bytes, lowest first, keeping the low 32 bits. The 64-bit parameter lets
// one list hold negative codes and large unsigned values: -1 becomes FF FF FF FF and 50 becomes 32
// 00 00 00.
std::vector<uint8_t> request(std::vector<int64_t> words)
{
    std::vector<uint8_t> bytes;
    for (int64_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint64_t(w) >> (8 * i)));
    return bytes;
}

// A chunk request: the header words, padding to byte 64, then `data`.
std::vector<uint8_t> chunk(uint32_t id, uint32_t index, uint32_t total, uint32_t offset, const std::vector<uint8_t>& data,
                           uint32_t countWord = UINT32_MAX)
{
    // UINT32_MAX means the true size of the data; another countWord is written as it is, so a test
    // can announce a count that doesn't match the bytes sent.
    std::vector<uint8_t> bytes =
        request({QE_MEC_CHUNK, id, index, total, int64_t(countWord == UINT32_MAX ? data.size() : countWord), offset});
    // The six header words take 24 bytes, and the zeros fill the rest up to where the data starts.
    bytes.resize(QE_MEC_CHUNK_DATA_OFFSET, 0);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Hands the bytes straight to the link without a channel, so the result code is the only answer.
// The caller supplies the time, which lets the pause rules be tested without waiting.
QEerrno send(QeMechEditorLink& link, const std::vector<uint8_t>& bytes, double now = 0.0)
{
    return link.handleRequest(bytes.data(), uint32_t(bytes.size()), now);
}

} // namespace

TEST(QeMechEditorLink, CommandsLeaveTheirSelectionAndFlags)
{
    qetest::QeTestPool pool;
    QeMechEditorLink link(pool);
    EXPECT_EQ(send(link, request({QE_MEC_SET_LEVEL, 50})), QE_OK);
    // A level is kept as 100 plus the value sent, so 50 becomes 150. Taking the selection also
    // clears it, as the next line shows.
    EXPECT_EQ(link.takeSelection(), 150) << "the service sets the level to (150 - 100) x 0.01";
    EXPECT_EQ(link.takeSelection(), QE_MEC_SELECT_NONE) << "taken once";
    EXPECT_EQ(send(link, request({QE_MEC_NEXT_KIND, 0})), QE_OK);
    EXPECT_EQ(link.takeSelection(), QE_MEC_SELECT_NEXT);
    EXPECT_EQ(send(link, request({QE_MEC_PREVIOUS_KIND, 0})), QE_OK);
    EXPECT_EQ(link.takeSelection(), QE_MEC_SELECT_PREVIOUS);
    EXPECT_EQ(send(link, request({QE_MEC_TELEMETRY, 0})), QE_OK);
    EXPECT_TRUE(link.takeTelemetryRequest());
    EXPECT_FALSE(link.takeTelemetryRequest());
    EXPECT_EQ(send(link, request({QE_MEC_TOGGLE, 0})), QE_OK);
    EXPECT_TRUE(link.toggleFlag());
    EXPECT_EQ(send(link, request({QE_MEC_TOGGLE, 0})), QE_OK);
    // The toggle is only looked at, not taken: had the reading above cleared it, this second
    // request would have turned it on again.
    EXPECT_FALSE(link.toggleFlag());
    EXPECT_EQ(send(link, request({QE_MEC_FLAG, 0})), QE_OK);
    EXPECT_TRUE(link.flagSet());
    // The editor's own state and unknown codes are acknowledged and change nothing.
    for (int64_t code : {-1, -2, -8, -10, -671, -707, -888, -6997, -7007, -5, -123456}) {
        // The two extra words show that what follows such a code is not acted on either.
        EXPECT_EQ(send(link, request({code, 7, 8})), QE_OK) << code;
        EXPECT_EQ(link.takeSelection(), QE_MEC_SELECT_NONE) << code;
    }
    const std::vector<uint8_t> document = {'<', 'M', '/', '>'};
    // The document's raw bytes follow the single code word directly, and the size reported below
    // counts only them: 4 of the message's 8 bytes.
    std::vector<uint8_t> materials = request({QE_MEC_MATERIALS});
    materials.insert(materials.end(), document.begin(), document.end());
    EXPECT_EQ(send(link, materials), QE_OK);
    uint32_t bytes = 0;
    const uint8_t* kept = link.pendingMaterials(&bytes);
    ASSERT_EQ(bytes, 4u);
    EXPECT_EQ(std::memcmp(kept, document.data(), 4), 0);
    link.freePendingMaterials();
    // With the document released the pool is empty, so none of the earlier commands left an
    // allocation behind.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeMechEditorLink, HandlingDataIsKeptAndNewerDataReplacesIt)
{
    qetest::QeTestPool pool;
    QeMechEditorLink link(pool);
    // A positive first word is the number of handling words that follow, not a command code: 3
    // announces 100, 7 and 9.
    EXPECT_EQ(send(link, request({3, 100, 7, 9})), QE_OK);
    uint32_t words = 0;
    const uint32_t* data = link.pendingHandling(&words);
    ASSERT_EQ(words, 3u);
    EXPECT_EQ(data[0], 100u) << "the words from word 1 on";
    EXPECT_EQ(data[2], 9u);
    EXPECT_EQ(send(link, request({2, 100, 11})), QE_OK);
    // Fetched again because the newer data has replaced the block that the earlier pointer
    // referred to.
    data = link.pendingHandling(&words);
    ASSERT_EQ(words, 2u);
    EXPECT_EQ(data[1], 11u);
    EXPECT_EQ(pool.getLiveCount(), 1) << "the older data was freed";
    link.freePendingHandling();
    EXPECT_EQ(link.pendingHandling(&words), nullptr);
}

TEST(QeMechEditorLink, ChunkedTransfersIgnoreRepeatsAndRestartAfterAPause)
{
    qetest::QeTestPool pool;
    QeMechEditorLink link(pool);
    // Different sizes and fill bytes make it visible which chunk a byte of the result came from.
    const std::vector<uint8_t> first(100, 0xAA), second(50, 0xBB);
    EXPECT_EQ(send(link, chunk(7, 0, 2, 0, first), 0.0), QE_OK);
    // The repeat has the same index but other contents and another size, so it is recognised by
    // its index and not by comparing data.
    EXPECT_EQ(send(link, chunk(7, 0, 2, 0, second), 0.5), QE_OK);
    EXPECT_EQ(link.chunksReceived(), 1u) << "the same chunk twice: the second ignored";
    EXPECT_EQ(send(link, chunk(7, 1, 2, 100, second), 1.0), QE_OK);
    // The second of two chunks completes the transfer at once. The gaps of 0.5 s between the sends
    // stay below the 2 s limit.
    EXPECT_FALSE(link.transferInProgress());
    uint32_t bytes = 0, id = 0;
    const uint8_t* done = link.completedTransfer(&bytes, &id);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(id, 7u);
    // The second chunk starts at 100 and holds 50 bytes, so the result is 150 bytes long and not a
    // multiple of the chunk size.
    ASSERT_EQ(bytes, 150u);
    EXPECT_EQ(done[0], 0xAA) << "the repeat did not overwrite the first chunk";
    EXPECT_EQ(done[99], 0xAA);
    EXPECT_EQ(done[100], 0xBB);

    // Paused for more than 2 s: the transfer restarts with its next chunk.
    EXPECT_EQ(send(link, chunk(8, 0, 2, 0, first), 10.0), QE_OK);
    // It comes 2.5 s after the chunk before it. The restart forgets chunk 0 but keeps this one,
    // hence a count of 1 below.
    EXPECT_EQ(send(link, chunk(8, 1, 2, 100, second), 12.5), QE_OK);
    EXPECT_TRUE(link.transferInProgress());
    EXPECT_EQ(link.chunksReceived(), 1u);
    // Chunk 0 is accepted again because the restart forgot it. It completes the transfer although
    // it arrives after chunk 1, so the order of chunks does not matter.
    EXPECT_EQ(send(link, chunk(8, 0, 2, 0, first), 13.0), QE_OK);
    EXPECT_FALSE(link.transferInProgress());
    link.completedTransfer(&bytes, &id);
    EXPECT_EQ(id, 8u);
    // A new identifier drops the transfer under way.
    EXPECT_EQ(send(link, chunk(9, 0, 3, 0, first), 20.0), QE_OK);
    // Only 0.1 s has passed, so the new identifier and not the pause causes the restart; otherwise
    // the count would be 2.
    EXPECT_EQ(send(link, chunk(10, 0, 2, 0, first), 20.1), QE_OK);
    EXPECT_EQ(link.chunksReceived(), 1u);
}

TEST(QeMechEditorLink, MalformedRequestsAreRefusedAndAllocateNothing)
{
    const std::vector<uint8_t> data(16, 1);
    // Four bytes over the limit, with a code that is acknowledged at normal size, so the length
    // alone is the reason for the refusal.
    std::vector<uint8_t> huge(QE_MEC_MAX_MESSAGE_BYTES + 4, 0);
    huge[0] = 0xFF; // code -1 with the rest zero
    huge[1] = huge[2] = huge[3] = 0xFF;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Several cases sit right at a limit. A total of 2 gives a buffer of 3 x 8192 = 24576 bytes,
    // and 16 bytes at offset 24568 end 8 past it. 0xFFFFFFF8 + 16 wraps to 8 in 32 bits, so a
    // wrapped sum would look in range. Likewise 0x7FFFFFFF words counted as bytes in 32 bits would
    // wrap. The count of 17 is one more than the 16 bytes sent.
    const Case cases[] = {
        {"one word", request({QE_MEC_TELEMETRY})},
        {"nothing", {}},
        {"more than 48000 bytes", huge},
        {"handling word count past the message", request({10, 1, 2})},
        {"handling word count far past the message", request({0x7FFFFFFF, 1})},
        {"a chunk shorter than its header", request({QE_MEC_CHUNK, 1, 0, 1, 0, 0})},
        {"a chunk's byte count past the message", chunk(1, 0, 2, 0, data, 17)},
        {"a chunk offset past the buffer", chunk(1, 0, 2, 3 * QE_MEC_CHUNK_BYTES - 8, data)},
        {"a chunk offset wrapping 32 bits", chunk(1, 0, 2, 0xFFFFFFF8u, data)},
        {"a total of 100000", chunk(1, 0, 100000, 0, data)},
        {"a total of 65", chunk(1, 0, QE_MEC_MAX_CHUNKS + 1, 0, data)},
        {"a total of 0", chunk(1, 0, 0, 0, data)},
        {"a chunk index equal to the total", chunk(1, 2, 2, 0, data)},
    };
    for (const Case& c : cases) {
        // A new pool and link for each case, so the live count and the pending state belong to
        // that one request.
        qetest::QeTestPool pool;
        QeMechEditorLink link(pool);
        EXPECT_EQ(send(link, c.bytes), QE_EIO) << c.what;
        EXPECT_EQ(pool.getLiveCount(), 0) << c.what << ": nothing allocated";
        uint32_t words = 0;
        EXPECT_EQ(link.pendingHandling(&words), nullptr) << c.what;
        EXPECT_FALSE(link.transferInProgress()) << c.what;
    }
    // A total that changes within a transfer: refused, the transfer as it was.
    qetest::QeTestPool pool;
    QeMechEditorLink link(pool);
    ASSERT_EQ(send(link, chunk(4, 0, 3, 0, data), 0.0), QE_OK);
    // Taken once the first chunk has been accepted, so the comparison covers what the transfer
    // itself holds.
    const int live = pool.getLiveCount();
    // The same identifier 4 with a total of 5 instead of 3. Unlike a new identifier, this does not
    // drop the transfer under way.
    EXPECT_EQ(send(link, chunk(4, 1, 5, 16, data), 0.1), QE_EIO);
    EXPECT_EQ(pool.getLiveCount(), live);
    EXPECT_EQ(link.chunksReceived(), 1u);
    EXPECT_TRUE(link.transferInProgress());
    // The largest transfer fits: 64 chunks, the last byte of its (64 + 1) x 8192 buffer.
    EXPECT_EQ(send(link, chunk(5, 63, 64, 65 * QE_MEC_CHUNK_BYTES - 16, data), 0.2), QE_OK);
}

TEST(QeMechEditorLink, TheChannelAnswersEachRequestAndRefusalsWithError)
{
    qetest::QeTestPool pool;
    {
        // The core and the link live in an inner block, so both are gone before the pool is
        // checked at the end.
        DnetCore core(&pool, 20, 65536, 16384, 16384); // never started: the handler list only
        QeMechEditorLink link(pool);
        EXPECT_EQ(link.serviceIncoming(0.0), QE_ENOENT) << "closed";
        ASSERT_EQ(link.open(&core), QE_OK);
        DnetMessageHandler* handler = link.handler();
        ASSERT_NE(handler, nullptr);
        EXPECT_STREQ(handler->getName(), "MechEditor");
        EXPECT_EQ(link.open(&core), QE_OK);
        EXPECT_EQ(link.handler(), handler) << "open once";
        EXPECT_TRUE(handler->accepts(DnetMessageTag::make("q.mec", "")));
        EXPECT_EQ(link.serviceIncoming(0.0), QE_ENOENT) << "nothing waits";

        struct Case {
            const char* correlation;
            std::vector<uint8_t> payload;
            const char* answer;
        };
        // A full chunk of 8192 bytes fits the incoming queue.
        const std::vector<uint8_t> fullChunk = chunk(3, 0, 2, 0, std::vector<uint8_t>(QE_MEC_CHUNK_BYTES, 7));
        // The third case has an index equal to its total. The fourth is a telemetry code without
        // its second word; its correlation name has 16 letters, so the reply can also show the cut
        // to 15.
        const Case cases[] = {
            {"set-level", request({QE_MEC_SET_LEVEL, 50}), ""},
            {"chunk", fullChunk, ""},
            {"index-at-total", chunk(3, 2, 2, 0, std::vector<uint8_t>(8, 1)), "ERROR"},
            {"sixteen-letters!", request({QE_MEC_TELEMETRY}), "ERROR"},
        };
        for (const Case& c : cases) {
            ASSERT_EQ(handler->deliver(DnetMessageTag::make("q.mec", c.correlation), c.payload.data(),
                                       uint32_t(c.payload.size())),
                      QE_OK)
                << c.correlation;
            // Servicing succeeds even when the request is refused; the refusal appears only as
            // ERROR in the reply's text.
            EXPECT_EQ(link.serviceIncoming(0.0), QE_OK) << c.correlation;
            DnetMessageTag reply = DnetMessageTag::receiveDefault();
            char answer[64] = {};
            uint32_t length = 0;
            // One byte of the buffer is held back so the text stays zero-terminated. The empty
            // answer for an accepted request is told by its length.
            ASSERT_EQ(handler->outgoingQueue()->pop(&reply, answer, sizeof answer - 1, &length), QE_OK) << c.correlation;
            EXPECT_TRUE(reply.hasType("r.mec")) << c.correlation;
            // The length is bounded by the field, so a name that filled it without a terminator
            // would still be read within its limits.
            EXPECT_EQ(std::string(reply.correlationName, strnlen(reply.correlationName, sizeof reply.correlationName)),
                      std::string(c.correlation).substr(0, 15))
                << c.correlation;
            EXPECT_EQ(std::string(answer, length), c.answer) << c.correlation;
        }
        EXPECT_EQ(link.takeSelection(), 150);
        // Only the full chunk counts: the one with its index at the total belonged to the same
        // transfer but was refused.
        EXPECT_EQ(link.chunksReceived(), 1u);
        // Another type is dropped unanswered.
        const std::vector<uint8_t> other = request({QE_MEC_TELEMETRY, 0});
        // The contents would be a valid telemetry request under the right type, so the checks
        // below show that the type alone keeps it from being acted on.
        ASSERT_EQ(handler->deliver(DnetMessageTag::make("q.other", "x"), other.data(), uint32_t(other.size())), QE_OK);
        EXPECT_EQ(link.serviceIncoming(0.0), QE_OK);
        EXPECT_TRUE(handler->outgoingQueue()->isEmpty());
        EXPECT_FALSE(link.takeTelemetryRequest());
        link.close();
        EXPECT_EQ(link.handler(), nullptr);
        // The core no longer knows the handler, so closing the link had already taken it out of
        // the core's list.
        EXPECT_EQ(core.removeHandler(handler), QE_ENOENT) << "the handler left the link";
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(MechEditorTool, TheToolsMecCommandSendsOneRequestAndPrintsItsAnswer)
{
    qetest::QeTestPool pool;
    {
        QeMechEditorLink link(pool);
        struct Case {
            std::vector<std::string> words;
            int exitCode;
            const char* printed;
        };
        // The first two codes are the level and flag commands, as the checks after the loop show.
        // The third sends three handling words, and the fourth is refused, which the tool reports
        // with exit code 1.
        const Case cases[] = {
            {{"mec", "-88913", "40"}, 0, "r.mec mec OKAY\n"},
            {{"mec", "-13", "0"}, 0, "r.mec mec OKAY\n"},
            {{"mec", "3", "1", "2", "3"}, 0, "r.mec mec OKAY\n"},
            {{"mec", "5", "1"}, 1, "r.mec mec ERROR\n"}, // five words announced, one sent
        };
        for (const Case& c : cases) {
            // Each run opens the link and closes it at the end, while the link object lives on
            // through the loop. The state checked afterwards has therefore outlasted several
            // closings.
            const qetest::ToolRun run = qetest::runTool(pool, link, c.words);
            EXPECT_EQ(run.exitCode, c.exitCode) << c.words[1];
            EXPECT_EQ(run.printed, c.printed) << c.words[1];
        }
        // The level of 40 from the first run, plus 100.
        EXPECT_EQ(link.takeSelection(), 140);
        EXPECT_TRUE(link.flagSet());
        uint32_t words = 0;
        const uint32_t* handling = link.pendingHandling(&words);
        ASSERT_NE(handling, nullptr) << "the refused request kept the earlier data";
        ASSERT_EQ(words, 3u);
        EXPECT_EQ(handling[0], 1u);
        EXPECT_EQ(handling[2], 3u);
        link.freePendingHandling();
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(MechEditorTool, MecSendTransfersAFileInChunksThatAssembleToItsBytes)
{
    qetest::QeTestPool pool;
    {
        QeMechEditorLink link(pool);
        const std::string path = qetest::scratchDir("dnet_tool_mec_send") + "/table.bin";
        // Two full chunks and a remainder of 100 bytes, 16484 in all, so the last chunk is a short
        // one.
        std::vector<uint8_t> table(2 * QE_MEC_CHUNK_BYTES + 100);
        // Neighbouring bytes differ (7, 38, 69 and so on), so data placed one byte off would not
        // compare equal.
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = uint8_t(i * 31 + 7);
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(table.data(), 1, table.size(), file);
        fclose(file);
        const qetest::ToolRun run = qetest::runTool(pool, link, {"mec-send", path});
        EXPECT_EQ(run.exitCode, 0);
        // Each chunk is answered under its own correlation name, and the answers are printed in
        // sending order.
        EXPECT_EQ(run.printed, "r.mec chunk0 OKAY\nr.mec chunk1 OKAY\nr.mec chunk2 OKAY\n");
        uint32_t bytes = 0, identifier = 0;
        const uint8_t* assembled = link.completedTransfer(&bytes, &identifier);
        ASSERT_NE(assembled, nullptr);
        ASSERT_EQ(bytes, table.size());
        EXPECT_EQ(std::memcmp(assembled, table.data(), table.size()), 0);
        EXPECT_EQ(link.chunksReceived(), 0u) << "the transfer is complete";
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(MechEditorTool, MecTelemetryPrintsTheRequestedSamplesAsCsv)
{
    qetest::QeTestPool pool;
    {
        QeMechEditorLink link(pool);
        uint32_t sequence = 0;
        // The game's side: once the request is in, one sample per frame (as a car step posts it).
        bool requested = false;
        const qetest::ToolRun run = qetest::runTool(pool, link, {"mec-telemetry", "3"}, [&] {
            // Taking the request clears it, so the flag remembers it; once it is set, the link is
            // not asked again.
            requested = requested || link.takeTelemetryRequest();
            // Posts at most five samples, more than the three asked for, and posts only while
            // somebody is listening.
            if (!requested || sequence >= 5 || !link.telemetryListened())
                return;
            uint8_t payload[QE_CAR_TELEMETRY_PAYLOAD_BYTES] = {};
            std::memcpy(payload, &sequence, 4);
            const float spin = 1.5f * float(sequence), gear = 2.0f;
            // The payload is a 4-byte sequence number followed by 4-byte floats, so value n starts
            // at byte 4 + 4 x n. Values not written here stay 0.
            std::memcpy(payload + 4 + 4 * QE_CAR_TELEMETRY_WHEEL_SPIN, &spin, 4);
            std::memcpy(payload + 4 + 4 * QE_CAR_TELEMETRY_GEAR, &gear, 4);
            // The number advances only when the post succeeds, so a failed post is tried again
            // under the same number and leaves no gap.
            if (link.postTelemetry(payload, sizeof payload))
                ++sequence;
        });
        EXPECT_EQ(run.exitCode, 0);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = run.printed.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(run.printed.substr(start, end - start));
        // One acknowledgement, one heading and three samples. Only text ending in a newline is
        // collected as a line.
        ASSERT_EQ(lines.size(), 5u) << run.printed;
        EXPECT_EQ(lines[0], "r.mec telemetry OKAY");
        EXPECT_EQ(lines[1].rfind("sequence,value0,value1,", 0), 0u);
        EXPECT_EQ(lines[1].substr(lines[1].rfind(',')), ",value77");
        for (int s = 0; s < 3; ++s) {
            std::vector<std::string> fields;
            std::string field;
            // The added comma closes the last field, which would otherwise never be stored.
            for (char ch : lines[2 + s] + ",") {
                if (ch == ',') {
                    fields.push_back(field);
                    field.clear();
                } else {
                    field += ch;
                }
            }
            // The sequence number plus value0 to value77 makes 79 fields, which is why the value
            // indices below are shifted by 1.
            ASSERT_EQ(fields.size(), 79u) << s;
            EXPECT_EQ(fields[0], std::to_string(s));
            // The multiples 0, 1.5 and 3 are exact as floats, so the printed text must read back
            // to equal values.
            EXPECT_EQ(std::stof(fields[1 + QE_CAR_TELEMETRY_WHEEL_SPIN]), 1.5f * float(s));
            EXPECT_EQ(fields[1 + QE_CAR_TELEMETRY_GEAR], "2");
            EXPECT_EQ(fields[1 + QE_CAR_TELEMETRY_THROTTLE], "0");
        }
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}
