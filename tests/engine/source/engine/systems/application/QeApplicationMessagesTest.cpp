// Application messages: the exit helper, the fence handler and the multicast exit subscription.
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/application/QeFrameCapture.h"

#include "engine/source/tasks/messaging/QeDirectoryTestFixture.h"
#include "support/QeTestHeap.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// The heaps are members and the tests build their queues as locals, so each queue is destroyed
// before the memory it uses.
class AppMessagesTest : public QeDirectoryTest {
protected:
    qetest::QeTestHeap messages{"IXO_APPLICATION_MESSAGE_QUEUE", 1u << 20};
    qetest::QeTestHeap handlers{"IXO_APPLICATION_MESSAGE_HANDLERMAP", 1u << 20};
};

// The cast is unchecked, so this may be registered for QeExitNowMessage alone. The context is the
// vector that collects the flags in the order of arrival.
uint32_t record(void* context, QeMessage* message)
{
    static_cast<std::vector<int>*>(context)->push_back(static_cast<QeExitNowMessage*>(message)->flag);
    return QE_DISPATCH_CONTINUE;
}

// Adds 100, a value no message here carries as its flag, so that one shared vector shows which
// handler ran first.
uint32_t recordSecond(void* context, QeMessage*)
{
    static_cast<std::vector<int>*>(context)->push_back(100);
    return QE_DISPATCH_CONTINUE;
}

} // namespace

// The names are compared with their exact spelling, since queues look handlers up by them, as
// handlerCount("exitNow") does below. Note that "ExitAllowed" starts with a capital and the others
// do not.
TEST_F(AppMessagesTest, TypeNamesAndDefaults)
{
    EXPECT_STREQ(QeExitNowMessage().getTypeName(), "exitNow");
    EXPECT_STREQ(QeExitAllowedMessage().getTypeName(), "ExitAllowed");
    EXPECT_STREQ(QePauseMessage().getTypeName(), "pause");
    EXPECT_STREQ(QeWindowSizeChangeMessage().getTypeName(), "windowsizechange");
    EXPECT_STREQ(QeBrightnessChangeMessage().getTypeName(), "brightnesschange");
    EXPECT_EQ(QeExitNowMessage().flag, 0);
}

TEST_F(AppMessagesTest, PostExitNowFindsTheQueueByName)
{
    qePostExitNow(); // no queue yet: nothing happens
    QeMessageQueue queue(&messages, &handlers, "application_object");
    std::vector<int> seen;
    ASSERT_EQ(queue.registerHandler<QeExitNowMessage>(&record, &seen), QE_OK);
    // Two posts must give two deliveries, as equal requests are not merged. Both carry the default
    // flag 0.
    qePostExitNow();
    qePostExitNow();
    queue.dispatch();
    EXPECT_EQ(seen, (std::vector<int>{0, 0}));
}

// A fence ends the current dispatch and leaves what was posted after it in the queue. With 1,
// fence, 2 posted, the first dispatch delivers 1 and the second one delivers 2.
TEST_F(AppMessagesTest, FenceHandlerStopsTheDispatch)
{
    QeMessageQueue queue(&messages, &handlers, "render_task");
    std::vector<int> seen;
    ASSERT_EQ(queue.registerHandler<QeFenceMessage>(&qeOnFence, nullptr), QE_OK);
    ASSERT_EQ(queue.registerHandler<QeExitNowMessage>(&record, &seen), QE_OK);
    queue.post(QeExitNowMessage(1));
    queue.post(QeFenceMessage());
    queue.post(QeExitNowMessage(2));
    queue.dispatch();
    EXPECT_EQ(seen, (std::vector<int>{1}));
    queue.dispatch();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// Unlike a second request, a second subscription adds a handler for the same type. One message
// therefore reaches both, and the result {100, 0} comes from a single post.
TEST_F(AppMessagesTest, SubscribeExitNowOnAMulticastQueue)
{
    QeMulticastMessageQueue queue(&messages, &handlers, "WorldMessages");
    std::vector<int> seen;
    ASSERT_EQ(QeMulticastMessageQueue::subscribeExitNow(queue, &seen, &record), QE_OK);
    ASSERT_EQ(QeMulticastMessageQueue::subscribeExitNow(queue, &seen, &recordSecond), QE_OK);
    EXPECT_EQ(queue.handlerCount("exitNow"), 2u);
    queue.post(QeExitNowMessage(0));
    queue.dispatch();
    EXPECT_EQ(seen, (std::vector<int>{100, 0})); // newest first
}

namespace {
// The path is copied into a string so that it outlasts the message, which belongs to the queue.
uint32_t recordCapturePath(void* context, QeMessage* message)
{
    static_cast<std::vector<std::string>*>(context)->push_back(static_cast<QeCaptureFrameMessage*>(message)->path);
    return QE_DISPATCH_CONTINUE;
}
} // namespace

// A capture by name carries its file through the queue; the plain request carries none.
TEST_F(AppMessagesTest, ACaptureByNameCarriesItsFileAndRefusesAPathThatDoesNotFit)
{
    EXPECT_EQ(qePostCaptureFrameTo("/tmp/title.png"), QE_ENOENT); // no queue yet
    QeMessageQueue queue(&messages, &handlers, "application_object");
    std::vector<std::string> seen;
    ASSERT_EQ(queue.registerHandler<QeCaptureFrameMessage>(&recordCapturePath, &seen), QE_OK);
    // The path buffer needs one byte for the terminating zero, so kPathBytes - 1 characters is the
    // longest that fits.
    const std::string longest(QeCaptureFrameMessage::kPathBytes - 1, 'a');
    EXPECT_EQ(qePostCaptureFrameTo("/tmp/title.png"), QE_OK);
    qePostCaptureFrame();
    EXPECT_EQ(qePostCaptureFrameTo(longest.c_str()), QE_OK);
    // One character more is refused outright and not cut short, since a shortened path would name
    // another file.
    EXPECT_EQ(qePostCaptureFrameTo((longest + "a").c_str()), QE_EINVAL);
    EXPECT_EQ(qePostCaptureFrameTo(""), QE_EINVAL);
    EXPECT_EQ(qePostCaptureFrameTo(nullptr), QE_EINVAL);
    queue.dispatch();
    // The refused posts leave nothing behind: three accepted requests give three entries, in the
    // order they were made.
    EXPECT_EQ(seen, (std::vector<std::string>{"/tmp/title.png", "", longest}));
}

// Requests by name wait for the same next frame, without the settings; each is answered once.
TEST(QeFrameCaptureNamed, RequestsWaitTogetherForTheNextFrameAndAreAnsweredOnce)
{
    QeFrameCapture capture;
    // No settings are given, so what follows depends on the requests by name alone.
    capture.configure(nullptr);
    EXPECT_EQ(capture.requestNextFrameTo(""), QE_EINVAL);
    EXPECT_EQ(capture.requestNextFrameTo(std::string(QeFrameCapture::kMaxPath + 1, 'a').c_str()), QE_EINVAL);
    // Every place can still be filled, which shows that the two refused requests above took none.
    for (uint32_t i = 0; i < QeFrameCapture::kMaxNamedRequests; ++i)
        ASSERT_EQ(capture.requestNextFrameTo(("/tmp/frame" + std::to_string(i) + ".png").c_str()), QE_OK);
    EXPECT_EQ(capture.requestNextFrameTo("/tmp/one_too_many.png"), QE_ENOSPC);
    EXPECT_FALSE(capture.isArmed()) << "no settings' file";
    // Without a device no picture can be read: the frame answers so, and the requests are gone.
    EXPECT_EQ(capture.afterFrame(nullptr), QE_EFAULT);
    EXPECT_EQ(capture.getNamedRequests(), 0u);
    // With no request left, the missing device no longer matters and the frame succeeds.
    EXPECT_EQ(capture.afterFrame(nullptr), QE_OK);
    // Both calls count as frames, including the one that returned an error.
    EXPECT_EQ(capture.getFrameCount(), 2u);
}
