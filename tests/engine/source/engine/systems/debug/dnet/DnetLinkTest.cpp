// The tool link end to end: start codes, records from the tool reaching handlers, keep-alive,
// the listen handshake, dropping and re-establishing the link, and stopping.
#include "DnetTestLink.h"

#include "engine/systems/debug/dnet/DnetEndpoint.h"
#include "engine/systems/debug/dnet/DnetQueue.h"

#include "dnet_general.pb-c.h"

#include <atomic>
#include <cstdlib>
#include <vector>

using namespace qevo;
using qetest::DnetLinkTest;
using qetest::kLinkWaitMs;

namespace {

// Builds the exact bytes a tool would send, so that tests can join or cut records before sending.
// The buffer starts larger than the largest record and is trimmed to what was written.
std::vector<uint8_t> wireRecord(const char* type, const char* second, uint32_t payloadBytes)
{
    std::vector<uint8_t> bytes(kDnetMaxRecordBytes + 64);
    std::vector<uint8_t> payload(payloadBytes, 0x5A);
    uint32_t written = 0;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(dnetWriteRecord(DnetMessageTag::make(type, second), payload.data(), payloadBytes, bytes.data(),
                              uint32_t(bytes.size()), &written),
              QE_OK);
    bytes.resize(written);
    return bytes;
}

std::vector<uint8_t> packListen(Qevo__Proto__General__Listen__State state)
{
    Qevo__Proto__General__Listen listen = QEVO__PROTO__GENERAL__LISTEN__INIT;
    listen.listenstatus = state;
    std::vector<uint8_t> bytes(16);
    // pack returns the number of bytes it wrote, and the vector shrinks to that.
    bytes.resize(qevo__proto__general__listen__pack(&listen, bytes.data()));
    return bytes;
}

} // namespace

TEST(DnetCore, StartRefusesBadAddressesPortsAndASecondStart)
{
    qetest::QeTestPool pool;
    struct Case {
        const char* address;
        uint32_t port;
        bool allowRemote;
        QEerrno expect;
    };
    const Case cases[] = {
        {"localhost", 7770, false, QE_EINVAL}, {"300.1.1.1", 7770, false, QE_EINVAL},
        {"10.0.0.1", 7770, false, QE_EACCES},  {"127.0.0.1", 70000, false, QE_ERANGE},
        {nullptr, 7770, false, QE_EINVAL},
    };
    for (const Case& c : cases) {
        // A new link for each case, so that one refused start cannot influence the next. Options
        // are set before start.
        DnetCore link(&pool, 20, 65536, 16384, 16384);
        DnetLinkOptions options;
        options.allowRemote = c.allowRemote;
        link.setOptions(options);
        // Streaming a null char pointer is undefined, so the null case prints a word instead.
        EXPECT_EQ(link.start(c.address, c.port), c.expect) << (c.address ? c.address : "null");
        EXPECT_FALSE(link.isStarted());
    }
    DnetCore unpooled(nullptr, 20, 65536, 16384, 16384);
    // The constructor accepts a null pool; the lack of memory is reported by start.
    EXPECT_EQ(unpooled.start("127.0.0.1", 7770), QE_ENOMEM);

    // Nobody listens on port 1: the link keeps trying and stays waiting until stopped.
    DnetCore link(&pool, 20, 65536, 16384, 16384);
    ASSERT_EQ(link.start("127.0.0.1", 1), QE_OK);
    EXPECT_EQ(link.start("127.0.0.1", 1), QE_EALREADY);
    link.stop();
    EXPECT_EQ(link.getState(), DNET_STOPPED);
}

// The link takes the queue's messages as wire records in stretches: whole records in order while
// they fit, at most kRecordsPerPop at a time, the rest staying queued; the event and the room left
// follow what was taken.
TEST(DnetQueue, PoppedRecordsAreWholeInOrderAndWhatDoesNotFitStaysQueued)
{
    qetest::QeTestPool pool;
    {
        // Lives in an inner scope so that it is destroyed before the pool's live count is checked.
        DnetQueue queue(&pool, 65536);
        std::vector<uint8_t> expected;
        // Six more than one call may take, so emptying the queue needs two calls even though the
        // output buffer has plenty of room.
        const uint32_t total = DnetQueue::kRecordsPerPop + 6;
        for (uint32_t i = 0; i < total; ++i) {
            char type[8];
            snprintf(type, sizeof(type), "m%u", i);
            // Lengths run from 0 to 6 and start over, so empty payloads are covered; every second
            // message also carries a correlation name.
            const std::vector<uint8_t> payload(i % 7, uint8_t(i));
            ASSERT_EQ(queue.push(DnetMessageTag::make(type, i % 2 != 0 ? "odd" : ""), payload.data(),
                                 uint32_t(payload.size())),
                      QE_OK);
            uint8_t record[64];
            uint32_t recordBytes = 0;
            // The expected stream comes from the same writer that tools' records are made with, so
            // the queue's output has to equal separately written records joined together.
            ASSERT_EQ(dnetWriteRecord(DnetMessageTag::make(type, i % 2 != 0 ? "odd" : ""), payload.data(),
                                      uint32_t(payload.size()), record, sizeof(record), &recordBytes),
                      QE_OK);
            expected.insert(expected.end(), record, record + recordBytes);
        }
        uint32_t written = 0;
        uint8_t tiny[4];
        // Four bytes hold no record with a named type. The call writes nothing and also removes
        // nothing, as the full comparison below shows.
        EXPECT_EQ(queue.popRecords(tiny, sizeof(tiny), &written), QE_EOVERFLOW) << "the oldest does not fit";
        EXPECT_EQ(written, 0u);
        std::vector<uint8_t> out(65536);
        ASSERT_EQ(queue.popRecords(out.data(), uint32_t(out.size()), &written), QE_OK);
        uint32_t firstStretch = written;
        // The event must stay set while records remain, or a link sleeping on it would leave them
        // unsent.
        EXPECT_EQ(queue.tryWait(), QE_OK) << "past kRecordsPerPop the rest waits for the next stretch";
        uint32_t more = 0;
        // Appended right behind the first stretch, so the comparison also covers the seam between
        // the two calls.
        ASSERT_EQ(queue.popRecords(out.data() + written, uint32_t(out.size()) - written, &more), QE_OK);
        written += more;
        out.resize(written);
        EXPECT_EQ(out, expected) << "whole records in order, the first stretch " << firstStretch << " bytes";
        EXPECT_TRUE(queue.isEmpty());
        EXPECT_NE(queue.tryWait(), QE_OK) << "the event is clear once the queue is empty";
        EXPECT_EQ(queue.popRecords(out.data(), uint32_t(out.size()), &more), QE_ENOENT);

        // A buffer with room for two of three records takes two; the third stays for the next one.
        const std::vector<uint8_t> part(20, 7);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(queue.push(DnetMessageTag::make("p", ""), part.data(), uint32_t(part.size())), QE_OK);
        // Four fixed bytes, one for the name "p" and 20 of payload make 25. The buffer below has 2
        // * 25 + 24 = 74 bytes, one short of three records.
        const uint32_t recordBytes = 4 + 1 + uint32_t(part.size());
        std::vector<uint8_t> two(2 * recordBytes + recordBytes - 1);
        ASSERT_EQ(queue.popRecords(two.data(), uint32_t(two.size()), &written), QE_OK);
        EXPECT_EQ(written, 2 * recordBytes);
        EXPECT_FALSE(queue.isEmpty());
        // The third record comes out whole, so the earlier call took no part of it.
        ASSERT_EQ(queue.popRecords(two.data(), uint32_t(two.size()), &written), QE_OK);
        EXPECT_EQ(written, recordBytes);
        EXPECT_TRUE(queue.isEmpty());
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(DnetMessageHandler, TypesQueuesAndSizeLimits)
{
    qetest::QeTestPool pool;
    {
        // The numbers are the limit on types, then the bytes of the outgoing and of the incoming
        // queue.
        DnetMessageHandler handler("Probe", &pool, 8, 65536, 1024);
        char name[16];
        for (int i = 0; i < 8; ++i) {
            snprintf(name, sizeof(name), "t%d", i);
            EXPECT_EQ(handler.addMessageType(name), QE_OK) << name;
        }
        // The table is full by now, yet a name it already holds is reported as a duplicate and not
        // as lack of room.
        EXPECT_EQ(handler.addMessageType("t0"), QE_EALREADY);
        EXPECT_EQ(handler.addMessageType("ninth"), QE_ENOMEM);
        // Link notices are accepted without being registered. The next check shows that the
        // correlation name plays no part in the match.
        EXPECT_TRUE(handler.accepts(DnetMessageTag::make("stat.connected", "")));
        EXPECT_TRUE(handler.accepts(DnetMessageTag::make("t7", "x")));
        EXPECT_FALSE(handler.accepts(DnetMessageTag::make("ninth", "")));

        // A message no record can carry is refused at once, blocking or not, never queued.
        std::vector<uint8_t> large(kDnetMaxPayloadBytes + 1);
        // Two names of 15 letters make the longest header, 4 + 15 + 15 = 34 bytes. Waiting could
        // never help such a message, so even the blocking send fails at once.
        EXPECT_EQ(handler.send(DnetMessageTag::make("fifteen-chars-x", "fifteen-chars-y"), large.data(),
                               uint32_t(large.size()), true),
                  QE_EOVERFLOW);
        // The link takes every payload at the place of the longest header: one of a short tag that
        // passed 16350 bytes would stay at the queue's head for ever.
        EXPECT_EQ(handler.send(DnetMessageTag::make("t", ""), large.data(), uint32_t(large.size()), false), QE_EOVERFLOW);
        EXPECT_TRUE(handler.outgoingQueue()->isEmpty());
        // Off any link, a blocking send into a full queue gives up instead of spinning.
        DnetMessageHandler small("Small", &pool, 1, 256, 256);
        std::vector<uint8_t> part(100);
        QEerrno last = QE_OK;
        // At most two payloads of 100 bytes fit into 256, so the refusal comes by the third
        // message and the limit of 8 is never reached.
        for (int i = 0; i < 8 && last == QE_OK; ++i)
            last = small.send(DnetMessageTag::make("m", ""), part.data(), uint32_t(part.size()), true);
        EXPECT_EQ(last, QE_EOVERFLOW);

        // Incoming: in order, a small buffer leaves the message queued.
        handler.deliver(DnetMessageTag::make("t1", "a"), part.data(), 100);
        handler.deliver(DnetMessageTag::make("t2", "b"), part.data(), 10);
        DnetMessageTag tag;
        uint8_t buffer[128];
        // Here length is the capacity offered: 50 bytes for a message of 100. Nothing is taken,
        // and the next call with a larger buffer gets the same message.
        uint32_t length = 50;
        EXPECT_EQ(handler.receive(&tag, buffer, &length), QE_EOVERFLOW);
        // receive changes this value, so it is set back to the full capacity before each call that
        // expects a message.
        length = sizeof(buffer);
        ASSERT_EQ(handler.receive(&tag, buffer, &length), QE_OK);
        EXPECT_STREQ(tag.typeName, "t1");
        EXPECT_EQ(length, 100u);
        length = sizeof(buffer);
        ASSERT_EQ(handler.receive(&tag, buffer, &length), QE_OK);
        EXPECT_STREQ(tag.correlationName, "b");
        EXPECT_EQ(handler.receive(&tag, buffer, &length), QE_ENOENT);
        // An empty queue reads as a timeout here, while receive reports QE_ENOENT for the same
        // state.
        EXPECT_EQ(handler.pollIncoming(), QE_ETIMEDOUT);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST_F(DnetLinkTest, RecordsReachTheHandlerWholeAndInOrder)
{
    // The incoming queue is the large one, since it has to hold a record of the maximum size along
    // with those before it.
    DnetMessageHandler& probe = makeHandler("Probe", 8, 8192, 65536);
    probe.addMessageType("probe");
    startLink();
    ASSERT_EQ(core->addHandler(&probe), QE_OK);
    EXPECT_EQ(core->addHandler(&probe), QE_EALREADY);
    ASSERT_TRUE(connectTool());

    // Four records leave in a single write, so the link has to find where each one ends by its
    // length.
    std::vector<uint8_t> two = wireRecord("probe", "1", 3);
    std::vector<uint8_t> second = wireRecord("probe", "2", 4);
    two.insert(two.end(), second.begin(), second.end());
    // No handler takes this type. The link must step over the whole record, or it would read the
    // next header from the wrong place.
    std::vector<uint8_t> skipped = wireRecord("nobody.takes", "", 2);
    two.insert(two.end(), skipped.begin(), skipped.end());
    std::vector<uint8_t> third = wireRecord("probe", "3", 5);
    two.insert(two.end(), third.begin(), third.end());
    ASSERT_TRUE(tool->sendBytes(two.data(), uint32_t(two.size())));
    std::vector<uint8_t> split = wireRecord("probe", "4", 300);
    // The record has 4 + 5 + 1 + 300 = 310 bytes. The first 100 carry the header and part of the
    // payload, and the link must keep them until the other 210 arrive.
    ASSERT_TRUE(tool->sendBytes(split.data(), 100));
    ASSERT_TRUE(tool->sendBytes(split.data() + 100, uint32_t(split.size() - 100)));
    // The subtracted 10 bytes are the header: four fixed ones, five for "probe" and one for "5".
    // The record is therefore exactly at the limit and must still pass.
    std::vector<uint8_t> largest = wireRecord("probe", "5", kDnetMaxRecordBytes - 4 - 5 - 1);
    ASSERT_EQ(largest.size(), size_t(kDnetMaxRecordBytes));
    ASSERT_TRUE(tool->sendBytes(largest.data(), uint32_t(largest.size())));

    const struct {
        const char* second;
        uint32_t length;
    } expected[] = {{"1", 3}, {"2", 4}, {"3", 5}, {"4", 300}, {"5", kDnetMaxRecordBytes - 10}};
    static uint8_t buffer[kDnetMaxRecordBytes];
    // The unclaimed record is absent from the list, so "3" has to follow "2" directly.
    for (const auto& e : expected) {
        DnetMessageTag tag;
        uint32_t length = 0;
        ASSERT_TRUE(nextMessage(probe, &tag, buffer, &length, sizeof(buffer))) << e.second;
        EXPECT_STREQ(tag.typeName, "probe");
        EXPECT_STREQ(tag.correlationName, e.second);
        EXPECT_EQ(length, e.length);
    }
    core->stop();
    // Removal works once; a handler that is no longer on the link is reported as not found.
    EXPECT_EQ(core->removeHandler(&probe), QE_OK);
    EXPECT_EQ(core->removeHandler(&probe), QE_ENOENT);
}

// A sender that meets a full queue sleeps until the link has drained a stretch of it: every
// message of a stream fifteen times the queue goes out, in order; a full queue nobody drains
// only times out.
TEST_F(DnetLinkTest, ABlockingSendSleepsUntilTheLinkHasMadeRoom)
{
    {
        qetest::QeTestPool own;
        // Belongs to no link, so nothing drains it and only clear() can make room.
        DnetQueue stuck(&own, 4096);
        std::vector<uint8_t> part(100);
        while (stuck.push(DnetMessageTag::make("m", ""), part.data(), uint32_t(part.size())) == QE_OK) {
        }
        EXPECT_EQ(stuck.waitForRoom(100, 1), QE_ETIMEDOUT);
        stuck.clear();
        EXPECT_EQ(stuck.waitForRoom(100, kLinkWaitMs), QE_OK) << "room at once";
    }
    // The outgoing queue is the 4096 bytes; no type is registered, since this handler only sends.
    DnetMessageHandler& stream = makeHandler("Stream", 1, 4096, 1024);
    startLink();
    ASSERT_EQ(core->addHandler(&stream), QE_OK);
    ASSERT_TRUE(connectTool());
    // 300 messages of 200 bytes are 60000 bytes of payload against a queue of 4096, so the sender
    // has to wait again and again.
    constexpr int kMessages = 300;
    // Counted on the sender's thread, hence atomic. gtest assertions are left to the main thread.
    std::atomic<int> refused{0};
    std::thread sender([&] {
        std::vector<uint8_t> payload(200);
        char serial[16];
        for (int i = 0; i < kMessages; ++i) {
            snprintf(serial, sizeof(serial), "%d", i);
            if (stream.send(DnetMessageTag::make("stream", serial), payload.data(), uint32_t(payload.size()), true) != QE_OK)
                ++refused;
        }
    });
    int received = 0;
    while (received < kMessages && tool->receiveType("stream", record.get(), kLinkWaitMs)) {
        // The serial has to equal the number received so far, so a lost, repeated or swapped
        // message shows at once.
        EXPECT_EQ(std::atoi(record->tag.correlationName), received);
        ++received;
    }
    // Joined before refused is read, so the count is final.
    sender.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(received, kMessages);

    // A tool that stops reading fills the socket, then the queue; once it is lost, the waiting
    // sender is let go instead of waiting for the next tool.
    std::atomic<bool> gaveUp{false};
    std::thread stalled([&] {
        // One such payload fits into the 4096-byte queue but two do not, so a single waiting
        // message is enough to block the sender.
        std::vector<uint8_t> payload(3000);
        for (int i = 0; i < 1000000 && !gaveUp.load(); ++i)
            if (stream.send(DnetMessageTag::make("stream", "x"), payload.data(), uint32_t(payload.size()), true) != QE_OK)
                gaveUp = true;
    });
    // The queue stays full once the socket is: the sender is waiting then.
    while (!gaveUp.load() && stream.outgoingQueue()->waitForRoom(3000, 0) == QE_OK)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Losing the tool is what has to wake the sender. If it kept waiting for room, the join below
    // would never return.
    tool->closeConnection();
    stalled.join();
    EXPECT_TRUE(gaveUp.load());
}

TEST_F(DnetLinkTest, AnOversizeRecordDropsTheLinkAndTheNextConnectionStartsClean)
{
    DnetMessageHandler& probe = makeHandler("Probe", 8, 8192, 8192);
    probe.addMessageType("probe");
    startLink();
    ASSERT_EQ(core->addHandler(&probe), QE_OK);
    ASSERT_TRUE(connectTool());
    // One message left unread in the handler, then a record claiming 16385 bytes.
    std::vector<uint8_t> kept = wireRecord("probe", "old", 1);
    // The first two bytes are the record's length, high byte first: 0x4001 is 16385. No payload
    // needs to follow, since the header alone is enough to drop the link.
    const uint8_t oversize[] = {0x40, 0x01, 0x01, 'p', 0x00};
    // The good record goes first, so the handler has something old to lose when the link is made
    // again.
    ASSERT_TRUE(tool->sendBytes(kept.data(), uint32_t(kept.size())));
    ASSERT_TRUE(tool->sendBytes(oversize, sizeof(oversize)));
    EXPECT_TRUE(tool->waitForClose(kLinkWaitMs));
    EXPECT_TRUE(core->isLost()); // until the next connection proves the key

    ASSERT_TRUE(connectTool());
    EXPECT_FALSE(core->isLost());
    // The queues were emptied on connecting: the old message is gone, the connect notice came after.
    DnetMessageTag tag;
    uint8_t buffer[64];
    uint32_t length = sizeof(buffer);
    // Messages come out in order, so a surviving "old" would be returned here in place of the
    // notice.
    ASSERT_EQ(probe.receive(&tag, buffer, &length), QE_OK);
    EXPECT_STREQ(tag.typeName, "stat.connected");
    std::vector<uint8_t> fresh = wireRecord("probe", "new", 1);
    ASSERT_TRUE(tool->sendBytes(fresh.data(), uint32_t(fresh.size())));
    ASSERT_TRUE(nextMessage(probe, &tag, buffer, &length, sizeof(buffer)));
    EXPECT_STREQ(tag.correlationName, "new");
}

TEST_F(DnetLinkTest, MalformedHeadersDropTheLink)
{
    // The first gives a length of 3, while even an empty header takes 4. The second gives 32 bytes
    // and supplies them, so only the name length is wrong: 16, where the longest is 15.
    const std::vector<uint8_t> cases[] = {
        {0x00, 0x03, 0x00, 0x00},                                  // shorter than any header
        {0x00, 0x20, 0x10, 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', // name length 16
         'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    startLink();
    for (const std::vector<uint8_t>& bytes : cases) {
        // A fresh connection for each case, which also shows that the link recovers after dropping
        // the one before.
        ASSERT_TRUE(connectTool());
        ASSERT_TRUE(tool->sendBytes(bytes.data(), uint32_t(bytes.size())));
        EXPECT_TRUE(tool->waitForClose(kLinkWaitMs)) << bytes.size();
    }
}

TEST_F(DnetLinkTest, KeepAliveAfterTwoSecondsOfSilence)
{
    startLink();
    ASSERT_TRUE(connectTool());
    // The tool sends nothing and no handler was added by this test, so the first record to arrive
    // has to be the keep-alive.
    ASSERT_TRUE(tool->receive(record.get(), kLinkWaitMs));
    EXPECT_STREQ(record->tag.typeName, "hub.lve");
    // Four fixed bytes and the seven letters of "hub.lve" make 11, so the payload is empty.
    EXPECT_EQ(record->tag.headerBytes() + record->length, 11u);
}

TEST_F(DnetLinkTest, ListenRequestsCountListenersAndAreAnswered)
{
    // With these names set, the handler answers the requests itself on the link's side; the test
    // never calls receive on it.
    DnetHandlerNames names;
    names.listenRequest = "q.tty.lstn";
    names.listenReply = "r.tty.lstn";
    names.readyRequest = "q.tty.rdy";
    names.readyReply = "r.tty.rdy";
    DnetMessageHandler& trace = makeHandler("Trace Handler", 4, 8192, 256, names);
    startLink();
    ASSERT_EQ(core->addHandler(&trace), QE_OK);
    ASSERT_TRUE(connectTool());
    // Each count follows from the steps before it: 1, 2, still 2 after the unreadable request,
    // then 1 and 0. One IGNORING too many is still answered OKAY and leaves the count at 0, not
    // below.
    const struct {
        std::vector<uint8_t> payload;
        int32_t listeners;
        Qevo__Proto__General__ListenReply__Status status;
    } steps[] = {
        {packListen(QEVO__PROTO__GENERAL__LISTEN__STATE__LISTENING), 1, QEVO__PROTO__GENERAL__LISTEN_REPLY__STATUS__OKAY},
        {packListen(QEVO__PROTO__GENERAL__LISTEN__STATE__LISTENING), 2, QEVO__PROTO__GENERAL__LISTEN_REPLY__STATUS__OKAY},
        {{0x08}, 2, QEVO__PROTO__GENERAL__LISTEN_REPLY__STATUS__ERROR}, // cut short: does not unpack
        {packListen(QEVO__PROTO__GENERAL__LISTEN__STATE__IGNORING), 1, QEVO__PROTO__GENERAL__LISTEN_REPLY__STATUS__OKAY},
        {packListen(QEVO__PROTO__GENERAL__LISTEN__STATE__IGNORING), 0, QEVO__PROTO__GENERAL__LISTEN_REPLY__STATUS__OKAY},
        {packListen(QEVO__PROTO__GENERAL__LISTEN__STATE__IGNORING), 0, QEVO__PROTO__GENERAL__LISTEN_REPLY__STATUS__OKAY},
    };
    int step = 0;
    for (const auto& s : steps) {
        char second[16];
        snprintf(second, sizeof(second), "req%d", step++);
        ASSERT_TRUE(tool->sendRecord("q.tty.lstn", second, s.payload.data(), uint32_t(s.payload.size())));
        // Waiting for the reply before reading the count keeps the test in step with the link
        // thread. It relies on the count being updated before the reply goes out.
        ASSERT_TRUE(tool->receiveType("r.tty.lstn", record.get(), kLinkWaitMs)) << second;
        EXPECT_STREQ(record->tag.correlationName, second);
        Qevo__Proto__General__ListenReply* reply =
            qevo__proto__general__listen_reply__unpack(nullptr, record->length, record->payload);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->status, s.status) << second;
        // The unpacked reply is owned by the test and freed in each round.
        qevo__proto__general__listen_reply__free_unpacked(reply, nullptr);
        EXPECT_EQ(trace.getListenerCount(), s.listeners) << second;
    }
    // A ready request needs no payload; its reply repeats the correlation name just as the listen
    // reply does.
    ASSERT_TRUE(tool->sendRecord("q.tty.rdy", "r1", nullptr, 0));
    ASSERT_TRUE(tool->receiveType("r.tty.rdy", record.get(), kLinkWaitMs));
    EXPECT_STREQ(record->tag.correlationName, "r1");
    core->stop();
    core->removeHandler(&trace);
}

TEST_F(DnetLinkTest, HandlerMessagesGoOutAsRecords)
{
    // No message type is registered: the list decides what a handler takes in, not what it may
    // send.
    DnetMessageHandler& probe = makeHandler("Probe", 8, 8192, 8192);
    startLink();
    ASSERT_EQ(core->addHandler(&probe), QE_OK);
    ASSERT_TRUE(connectTool());
    const uint8_t payload[] = {1, 2, 3};
    ASSERT_EQ(probe.send(DnetMessageTag::make("out.msg", "c"), payload, sizeof(payload), true), QE_OK);
    ASSERT_TRUE(tool->receiveType("out.msg", record.get(), kLinkWaitMs));
    EXPECT_STREQ(record->tag.correlationName, "c");
    // An ASSERT, so that the payload is not read at index 2 when the record is shorter.
    ASSERT_EQ(record->length, 3u);
    EXPECT_EQ(record->payload[2], 3);
    core->stop();
    core->removeHandler(&probe);
}

TEST_F(DnetLinkTest, StopWhileConnectedHalfClosesAndEnds)
{
    startLink();
    ASSERT_TRUE(connectTool());
    core->stop(); // the tool never closes: the drain ends after its 20 ms of silence
    EXPECT_EQ(core->getState(), DNET_STOPPED);
    EXPECT_TRUE(tool->waitForClose(kLinkWaitMs));

    // A stopped link can be started again and accept the next tool.
    startLink();
    ASSERT_TRUE(connectTool());
    // stop waits for the link to end, so it runs on its own thread while this one watches the
    // tool's side of the connection.
    std::thread stopper([this] { core->stop(); });
    EXPECT_TRUE(tool->waitForClose(kLinkWaitMs)); // the half-close arrives as the end of the stream
    stopper.join();
    EXPECT_EQ(core->getState(), DNET_STOPPED);
}

TEST(DnetEndpoint, StreamRequestsNameFourBytesOfThisMachine)
{
    qetest::QeTestPool pool;
    DnetMessageHandler handler("DNETSCREENSHOTS", &pool, 1, 1, 128);
    struct Case {
        std::vector<uint8_t> ip;
        bool allowRemote;
        QEerrno expect;
    };
    // The address must have four bytes, so 16 are refused for their number whatever they hold. The
    // same foreign address is refused or taken depending only on allowRemote.
    const Case cases[] = {
        {{127, 0, 0, 1}, false, QE_OK},
        {std::vector<uint8_t>(16, 1), false, QE_EMSGSIZE},
        {{10, 0, 0, 1}, false, QE_EACCES},
        {{10, 0, 0, 1}, true, QE_OK},
    };
    for (const Case& c : cases) {
        Qevo__Proto__General__StreamConnectRequest request = QEVO__PROTO__GENERAL__STREAM_CONNECT_REQUEST__INIT;
        // The generated struct wants a writable pointer, but packing only reads from it.
        request.ip.data = const_cast<uint8_t*>(c.ip.data());
        request.ip.len = c.ip.size();
        request.port = 0x12345; // only the low 16 bits are a port
        uint8_t packed[64];
        uint32_t size = uint32_t(qevo__proto__general__stream_connect_request__pack(&request, packed));
        uint32_t address = 0;
        uint16_t port = 0;
        EXPECT_EQ(dnetReadStreamRequest(handler.allocator(), packed, size, c.allowRemote, &address, &port), c.expect)
            << c.ip.size();
        if (c.expect == QE_OK) {
            // 0x12345 without its upper bits is 0x2345; the excess is cut off and not treated as
            // an error.
            EXPECT_EQ(port, 0x2345);
        }
        // Cut short, the request does not unpack.
        EXPECT_EQ(dnetReadStreamRequest(handler.allocator(), packed, size - 1, c.allowRemote, &address, &port), QE_EIO);
    }
}

TEST_F(DnetLinkTest, AReplyWithNoRoomIsDroppedAndTheLinkGoesOn)
{
    DnetHandlerNames names;
    names.listenRequest = "q.tty.lstn";
    names.listenReply = "r.tty.lstn";
    // An outgoing queue too small for any reply: the link thread must not wait for room it makes.
    DnetMessageHandler& trace = makeHandler("Trace Handler", 4, 64, 256, names);
    DnetMessageHandler& probe = makeHandler("Probe", 4, 8192, 8192);
    probe.addMessageType("probe");
    startLink();
    ASSERT_EQ(core->addHandler(&trace), QE_OK);
    ASSERT_EQ(core->addHandler(&probe), QE_OK);
    ASSERT_TRUE(connectTool());
    std::vector<uint8_t> listen = packListen(QEVO__PROTO__GENERAL__LISTEN__STATE__LISTENING);
    // The order matters: the link handles records as they arrive, so once the probe's message is
    // here the listen request has been dealt with.
    ASSERT_TRUE(tool->sendRecord("q.tty.lstn", "l1", listen.data(), uint32_t(listen.size())));
    ASSERT_TRUE(tool->sendRecord("probe", "after", "x", 1));
    DnetMessageTag tag;
    uint8_t buffer[16];
    uint32_t length = 0;
    ASSERT_TRUE(nextMessage(probe, &tag, buffer, &length, sizeof(buffer))); // the listen came first
    // The request took effect although its reply was lost: only the answer is dropped.
    EXPECT_EQ(trace.getListenerCount(), 1);
    // Queued after the reply would have been, so a reply that had gone out should reach the tool
    // ahead of it.
    ASSERT_EQ(probe.send(DnetMessageTag::make("out.msg", ""), "y", 1, true), QE_OK);
    // What the tool gets next (keep-alives aside) is the probe's message: no reply went out.
    do {
        ASSERT_TRUE(tool->receive(record.get(), kLinkWaitMs));
    } while (record->tag.hasType("hub.lve"));
    EXPECT_STREQ(record->tag.typeName, "out.msg");
    // A dropped reply is no reason to drop the connection.
    EXPECT_EQ(core->getState(), DNET_CONNECTED);
}
