// Proving the key: only a tool holding the user's key gets its requests to a handler; the key
// file is private to its owner.
#include "DnetTestLink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace qevo;
using qetest::DnetLinkTest;
using qetest::kLinkWaitMs;

namespace {

// True when `handler` holds a message of type "probe" (notices aside).
bool holdsProbe(DnetMessageHandler& handler)
{
    // Takes messages off the queue until one is a probe or receive fails, so whatever it passes
    // over is gone afterwards. An empty queue is what normally ends the search with false.
    DnetMessageTag tag;
    uint8_t buffer[64];
    for (;;) {
        // Set again on each pass, because receive reads it as the buffer's capacity and then
        // overwrites it with the message's length.
        uint32_t length = sizeof(buffer);
        if (handler.receive(&tag, buffer, &length) != QE_OK)
            return false;
        if (tag.hasType("probe"))
            return true;
    }
}

std::string temporaryFolder()
{
    // mkdtemp replaces the X's in place, so this has to be a writable array, not a pointer to a
    // literal. On failure the caller gets an empty string and must check for it.
    char pattern[] = "/tmp/dnet_auth_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? made : "";
}

} // namespace

TEST_F(DnetLinkTest, OnlyTheRightProofOpensTheLink)
{
    DnetMessageHandler& probe = makeHandler("Probe", 4, 4096, 4096);
    probe.addMessageType("probe");
    uint8_t wrongKey[kDnetKeyBytes];
    qetest::fillTestKey(wrongKey, 99);
    startLink();
    ASSERT_EQ(core->addHandler(&probe), QE_OK);

    enum class Answer { Wrong, None, Replayed };
    uint8_t earlierProof[kDnetProofBytes];
    {
        // A first, good connection whose answer is kept for a replay.
        ASSERT_TRUE(tool->accept(kLinkWaitMs));
        // The nonce exists only once the challenge has been read, so the proof for the replay is
        // computed after this call.
        ASSERT_TRUE(tool->answerChallenge(key, kLinkWaitMs));
        dnetProve(key, tool->lastNonce(), earlierProof);
        // Reaching this state shows that the kept proof belongs to an accepted connection. The
        // later wait for DNET_WAITING keeps this connection's state from being mistaken for that
        // of the next one.
        ASSERT_TRUE(waitForState(DNET_CONNECTED));
        tool->closeConnection();
        ASSERT_TRUE(waitForState(DNET_WAITING));
    }
    for (Answer answer : {Answer::Wrong, Answer::None, Answer::Replayed}) {
        ASSERT_TRUE(tool->accept(kLinkWaitMs));
        // Read in all three cases, even where no answer follows, so that each connection has got
        // as far as expecting a proof.
        ASSERT_TRUE(tool->receiveType(kDnetAuthChallengeType, record.get(), kLinkWaitMs));
        if (answer == Answer::Wrong) {
            uint8_t proof[kDnetProofBytes];
            dnetProve(wrongKey, record->payload, proof);
            tool->sendRecord(kDnetAuthAnswerType, "", proof, sizeof(proof));
        }
        // The proof was right for the first connection's nonce. This connection was challenged
        // with another one, so the same bytes no longer match.
        if (answer == Answer::Replayed)
            tool->sendRecord(kDnetAuthAnswerType, "", earlierProof, sizeof(earlierProof));
        // Sent without waiting for a verdict. In the None case it is the first record to arrive
        // where the answer belongs.
        tool->sendRecord("probe", "", "x", 1);
        // Waiting for the close comes first: until then the core may not have dealt with the
        // records, and the two checks below could pass too early.
        EXPECT_TRUE(tool->waitForClose(kLinkWaitMs)) << int(answer);
        EXPECT_NE(core->getState(), DNET_CONNECTED) << int(answer);
        EXPECT_FALSE(holdsProbe(probe)) << int(answer);
    }
    // The right key still works afterwards, and then requests arrive.
    ASSERT_TRUE(connectTool());
    tool->sendRecord("probe", "", "x", 1);
    DnetMessageTag tag;
    uint8_t buffer[16];
    uint32_t length = 0;
    ASSERT_TRUE(nextMessage(probe, &tag, buffer, &length, sizeof(buffer)));
    EXPECT_STREQ(tag.typeName, "probe");
    // The link is stopped before the handler is taken off it, so no delivery can be under way
    // during the removal.
    core->stop();
    core->removeHandler(&probe);
}

// A tool may send its first request in the same write as its proof; after a lost link the old
// tool's leftovers are cleared then, and the new request must survive it.
TEST_F(DnetLinkTest, ARequestSentWithTheProofReachesTheHandlerAfterALostLinkToo)
{
    DnetMessageHandler& probe = makeHandler("Probe", 4, 4096, 4096);
    probe.addMessageType("probe");
    startLink();
    ASSERT_EQ(core->addHandler(&probe), QE_OK);
    for (const char* round : {"first link", "after a lost link"}) {
        ASSERT_TRUE(tool->accept(kLinkWaitMs)) << round;
        ASSERT_TRUE(tool->receiveType(kDnetAuthChallengeType, record.get(), kLinkWaitMs)) << round;
        uint8_t proof[kDnetProofBytes];
        dnetProve(key, record->payload, proof);
        uint8_t bytes[256];
        uint32_t proofSize = 0, probeSize = 0;
        // The proof goes to the front of the buffer and the probe directly behind it, at bytes +
        // proofSize with only the remaining capacity offered, so one sendBytes call carries both
        // records.
        ASSERT_EQ(dnetWriteRecord(DnetMessageTag::make(kDnetAuthAnswerType, ""), proof, sizeof(proof), bytes,
                                  sizeof(bytes), &proofSize),
                  QE_OK);
        ASSERT_EQ(dnetWriteRecord(DnetMessageTag::make("probe", ""), "x", 1, bytes + proofSize,
                                  uint32_t(sizeof(bytes)) - proofSize, &probeSize),
                  QE_OK);
        ASSERT_TRUE(tool->sendBytes(bytes, proofSize + probeSize));
        DnetMessageTag tag;
        uint8_t buffer[16];
        uint32_t length = 0;
        ASSERT_TRUE(nextMessage(probe, &tag, buffer, &length, sizeof(buffer))) << round;
        EXPECT_STREQ(tag.typeName, "probe") << round;
        // Closing here makes the next round start from a lost link, the case in which leftovers
        // are cleared. The wait keeps that round from starting before the loss is noticed.
        tool->closeConnection();
        ASSERT_TRUE(waitForState(DNET_WAITING)) << round;
    }
    core->stop();
    core->removeHandler(&probe);
}

TEST_F(DnetLinkTest, WithAuthenticationOffTheLinkOpensAtOnce)
{
    DnetMessageHandler& probe = makeHandler("Probe", 4, 4096, 4096);
    probe.addMessageType("probe");
    startLink(false);
    ASSERT_EQ(core->addHandler(&probe), QE_OK);
    ASSERT_TRUE(tool->accept(kLinkWaitMs));
    // Neither a challenge is read nor a proof sent: accepting the connection is enough to reach
    // this state.
    ASSERT_TRUE(waitForState(DNET_CONNECTED));
    tool->sendRecord("probe", "", "x", 1);
    DnetMessageTag tag;
    uint8_t buffer[16];
    uint32_t length = 0;
    ASSERT_TRUE(nextMessage(probe, &tag, buffer, &length, sizeof(buffer)));
    EXPECT_STREQ(tag.typeName, "probe");
    core->stop();
    core->removeHandler(&probe);
}

TEST(DnetKeyFile, MadeOnceAndPrivateOrRefused)
{
    const std::string folder = temporaryFolder();
    ASSERT_FALSE(folder.empty());
    // The inner folder does not exist yet, so creating the key has to create the folder too.
    const std::string path = folder + "/tumblewheel/dnet.key";
    uint8_t made[kDnetKeyBytes], again[kDnetKeyBytes];
    // With false a missing key is only reported. The next call, with true, makes it.
    EXPECT_EQ(dnetLoadKey(path.c_str(), false, made), QE_ENOENT);
    ASSERT_EQ(dnetLoadKey(path.c_str(), true, made), QE_OK);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, off_t(kDnetKeyBytes));
    ASSERT_EQ(dnetLoadKey(path.c_str(), true, again), QE_OK);
    // Asking for creation again returns the stored key and does not replace it, otherwise tools
    // holding the first key would be locked out.
    EXPECT_EQ(memcmp(made, again, kDnetKeyBytes), 0);

    struct Case {
        mode_t mode;
        QEerrno expect;
    };
    // Any group or other permission bit refuses the key: 0644 has 044, 0604 has 004 and 0660 has
    // 060, while 0400 and 0600 have none. Creation is allowed in these calls, yet a refused file
    // is not replaced by a new key.
    const Case modes[] = {{0644, QE_EACCES}, {0604, QE_EACCES}, {0660, QE_EACCES}, {0400, QE_OK}, {0600, QE_OK}};
    for (const Case& c : modes) {
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(dnetLoadKey(path.c_str(), true, again), c.expect) << std::oct << c.mode;
    }
    // A key of the wrong length is no key.
    FILE* file = fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    // The last mode set was 0600, so the one extra byte is all that can make this load fail.
    fputc('x', file);
    fclose(file);
    EXPECT_EQ(dnetLoadKey(path.c_str(), true, again), QE_EIO);
    // rmdir removes only empty folders, hence the file first, then the inner folder, then the
    // outer one.
    unlink(path.c_str());
    rmdir((folder + "/tumblewheel").c_str());
    rmdir(folder.c_str());
}

TEST(DnetKeyFile, ProofsDependOnKeyAndNonce)
{
    uint8_t key[kDnetKeyBytes], other[kDnetKeyBytes], nonce[kDnetNonceBytes], nonce2[kDnetNonceBytes];
    qetest::fillTestKey(key, 1);
    qetest::fillTestKey(other, 2);
    ASSERT_EQ(dnetMakeNonce(nonce), QE_OK);
    ASSERT_EQ(dnetMakeNonce(nonce2), QE_OK);
    EXPECT_NE(memcmp(nonce, nonce2, kDnetNonceBytes), 0);
    uint8_t proof[kDnetProofBytes];
    dnetProve(key, nonce, proof);
    EXPECT_TRUE(dnetCheckProof(key, nonce, proof, kDnetProofBytes));
    EXPECT_FALSE(dnetCheckProof(other, nonce, proof, kDnetProofBytes));
    EXPECT_FALSE(dnetCheckProof(key, nonce2, proof, kDnetProofBytes));
    // The bytes offered are a correct beginning, but a proof one byte short is refused, so a
    // matching prefix is not enough.
    EXPECT_FALSE(dnetCheckProof(key, nonce, proof, kDnetProofBytes - 1));
}
