// The tool link's thread: connect, prove the key, pump queued messages out and records in.
#include "engine/systems/debug/dnet/DnetCore.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "engine/systems/debug/dnet/DnetQueue.h"
#include "platform/win32/W32Socket.h"

#include <openssl/crypto.h>

#include <cstring>

namespace qevo {

// Runs a state machine on its own thread that connects to the tool, checks its proof of the key,
// then alternates between sending handler records and parsing arrivals. start() and stop() work on
// the caller's thread under the link lock, while runLink() picks a step by state and phase, and
// the step's result says whether the loop goes on. Until a stop is requested, a failed send or
// receive ends in dropConnection(), which puts the state back to waiting so that a later pass
// connects again. The socket, buffers and phase need no lock of their own, because stop() touches
// them only after the thread has ended.
static const char* const kKeepAliveType = "hub.lve";
static const uint32_t kLingerSeconds = 2;
static const uint32_t kThreadStackBytes = 65536;

// These texts become the tag type of the notices setState() delivers. Handlers match them in
// accepts(), so changing one silently cuts off the handlers that wait for it.
static const char* stateNoticeName(DnetLinkState state)
{
    switch (state) {
    case DNET_STOPPED:
        return "stopped";
    case DNET_STARTING:
        return "starting";
    case DNET_WAITING:
        return "stat.waiting";
    case DNET_CONNECTED:
        return "stat.connected";
    case DNET_STOPPING:
        return "stopping";
    }
    return "";
}

DnetCore::DnetCore(QeIAllocPool* owner, uint32_t handlerCapacity, uint32_t, uint32_t sendBytes, uint32_t receiveBytes)
    : pool(owner), maxHandlers(handlerCapacity), handlers(nullptr), handlerCount(0), lost(false), thread(nullptr),
      stopEvent(false, false), state(DNET_STOPPED), socket(w32::kInvalidSocket),
      sendBuffer(nullptr), receiveBuffer(nullptr),
      sendBufferSize(sendBytes < kDnetMaxRecordBytes ? kDnetMaxRecordBytes : sendBytes),
      receiveBufferSize(receiveBytes < kDnetMaxRecordBytes ? kDnetMaxRecordBytes : receiveBytes), receiveFill(0),
      address(0), port(0), phase(Phase::Disconnected), proofAccepted(false), proofRejected(false)
{
    memset(nonce, 0, sizeof(nonce));
    if (pool == nullptr)
        return;
    // With a null pool or no handler slots the list stays null, and start() then answers QE_ENOMEM
    // instead of running without it.
    if (maxHandlers > 0)
        handlers = static_cast<DnetMessageHandler**>(pool->allocate(uint32_t(sizeof(void*)) * maxHandlers, 8));
    sendBuffer = static_cast<uint8_t*>(pool->allocate(sendBufferSize, 1));
    receiveBuffer = static_cast<uint8_t*>(pool->allocate(receiveBufferSize, 1));
}

DnetCore::~DnetCore()
{
    // The thread must end before anything below is released: it uses the key, both buffers and the
    // handler list until its last step.
    stop();
    OPENSSL_cleanse(options.key, sizeof(options.key));
    if (pool == nullptr)
        return;
    qeDeleteFromPool(pool, thread);
    if (sendBuffer != nullptr)
        pool->deallocate(sendBuffer);
    if (receiveBuffer != nullptr)
        pool->deallocate(receiveBuffer);
    handlerLock.lock();
    // Handlers are not owned by the link. They are only detached, so none keeps a pointer to a
    // destroyed link.
    for (uint32_t i = 0; i < handlerCount; ++i)
        handlers[i]->setLink(nullptr);
    handlerCount = 0;
    if (handlers != nullptr)
        pool->deallocate(handlers);
    handlers = nullptr;
    handlerLock.unlock();
}

QEerrno DnetCore::addHandler(DnetMessageHandler* handler)
{
    linkLock.lock();
    handlerLock.lock();
    QEerrno result = QE_OK;
    for (uint32_t i = 0; i < handlerCount && result == QE_OK; ++i)
        if (handlers[i] == handler)
            result = QE_EALREADY;
    // Checked after the duplicate search, so adding a listed handler to a full list gives
    // QE_EALREADY and not QE_ENOMEM.
    if (result == QE_OK && (handlers == nullptr || handlerCount >= maxHandlers))
        result = QE_ENOMEM;
    if (result == QE_OK) {
        handlers[handlerCount++] = handler;
        handler->setLink(this);
    }
    handlerLock.unlock();
    linkLock.unlock();
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

QEerrno DnetCore::removeHandler(DnetMessageHandler* handler)
{
    linkLock.lock();
    // The link thread holds this lock for a whole send or parse pass, so a removal from another
    // thread waits until the pass has finished with the handler.
    handlerLock.lock();
    QEerrno result = QE_ENOENT;
    for (uint32_t i = 0; i < handlerCount; ++i) {
        if (handlers[i] == handler) {
            // Closes the gap and keeps the order, which matters because offerRecord() gives a
            // record to the first handler that accepts it. Removing index 1 of 4 moves 4 - 1 - 1 =
            // 2 pointers.
            memmove(handlers + i, handlers + i + 1, sizeof(void*) * (handlerCount - i - 1));
            --handlerCount;
            handler->setLink(nullptr);
            result = QE_OK;
            break;
        }
    }
    handlerLock.unlock();
    linkLock.unlock();
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

// The lock orders this against start() and stop() only. The link thread reads the options without
// it, which is why they must be set while the link is stopped.
void DnetCore::setOptions(const DnetLinkOptions& newOptions)
{
    linkLock.lock();
    options = newOptions;
    linkLock.unlock();
}

bool DnetCore::isRunning() const
{
    DnetLinkState now = getState();
    return now == DNET_STARTING || now == DNET_WAITING || now == DNET_CONNECTED;
}

static thread_local bool t_onLinkThread = false;

bool DnetCore::isLinkThread()
{
    return t_onLinkThread;
}

QEerrno DnetCore::start(const char* addressText, uint32_t portNumber)
{
    linkLock.lock();
    QEerrno result = QE_OK;
    uint32_t parsed = 0;
    if (getState() != DNET_STOPPED)
        result = QE_EALREADY;
    else if (qeParseIpv4Address(addressText, &parsed) != QE_OK)
        result = QE_EINVAL;
    else if (!qeIsLoopbackAddress(parsed) && !options.allowRemote)
        result = QE_EACCES;
    else if (portNumber > 0xFFFF)
        result = QE_ERANGE;
    else if (sendBuffer == nullptr || receiveBuffer == nullptr || handlers == nullptr)
        result = QE_ENOMEM;
    if (result == QE_OK && thread == nullptr) {
        // Made at the first start and kept for later ones; the destructor gives it back to the
        // pool.
        thread = qeNewFromPool<QeThread>(pool, "DnetCore", kThreadStackBytes);
        if (thread == nullptr)
            result = QE_ENOMEM;
    }
    if (result == QE_OK) {
        // The first socket is opened here, so that a failure reaches the caller as QE_ENETDOWN.
        // connectStep() uses it for its first attempt and opens the later ones itself.
        socket = w32::socketOpenStream(kLingerSeconds);
        if (socket == w32::kInvalidSocket)
            result = QE_ENETDOWN;
    }
    if (result != QE_OK) {
        linkLock.unlock();
        if (result == QE_EACCES)
            qeTraceChannel("DNET", "tool address %s refused: only 127.0.0.0/8 unless Dnet.allowRemote is set\n",
                           addressText);
        return qeSetErrno(result);
    }
    address = parsed;
    port = uint16_t(portNumber);
    lost = false;
    phase = Phase::Disconnected;
    // Clears a request left by an earlier stop(), which would otherwise end the new thread at its
    // first check.
    stopEvent.reset();
    // Must come before run(): the thread sets DNET_WAITING itself, and a late DNET_STARTING would
    // overwrite that and send runLink() into its default case, ending the loop.
    setState(DNET_STARTING, true);
    if (thread->run(threadMain, this) != QE_OK) {
        w32::socketClose(socket);
        socket = w32::kInvalidSocket;
        setState(DNET_STOPPED, true);
        linkLock.unlock();
        return qeSetErrno(QE_EIO);
    }
    linkLock.unlock();
    return QE_OK;
}

void DnetCore::stop()
{
    linkLock.lock();
    if (getState() != DNET_STOPPED) {
        stopEvent.set();
        // Waits with the link lock held, so the link thread must never take that lock. For the
        // same reason a handler must not call stop() from the link thread: it would wait for
        // itself to end.
        if (thread != nullptr)
            thread->wait(QE_WAIT_INFINITE);
        w32::socketClose(socket);
        socket = w32::kInvalidSocket;
        phase = Phase::Disconnected;
        setState(DNET_STOPPED, true);
    }
    linkLock.unlock();
}

QEerrno DnetCore::send(const char*, uint32_t, const void*, uint32_t)
{
    return qeSetErrno(QE_ENOTCONN);
}

uint32_t DnetCore::threadMain(QeEvent*, void* data)
{
    static_cast<DnetCore*>(data)->runLink();
    return 0;
}

void DnetCore::runLink()
{
    t_onLinkThread = true;
    setState(DNET_WAITING, true);
    for (bool going = true; going;) {
        switch (getState()) {
        case DNET_WAITING:
            // Connecting and proving share the public state DNET_WAITING; only the phase tells
            // them apart.
            going = phase == Phase::Proving ? proveStep() : connectStep();
            break;
        case DNET_CONNECTED:
            going = pumpConnected();
            break;
        case DNET_STOPPING:
            going = drainStep();
            break;
        default:
            going = false;
            break;
        }
    }
    t_onLinkThread = false;
    // The thread's handle is signalled before the pthread key destructors run, so OpenSSL's own
    // per-thread clean-up could still be freeing when the process exits: free it here instead.
    OPENSSL_thread_stop();
}

bool DnetCore::waitForStop(uint32_t milliseconds)
{
    return stopEvent.wait(milliseconds) == QE_OK;
}

void DnetCore::flushHandlerQueues()
{
    handlerLock.lock();
    clearHandlerQueues();
    handlerLock.unlock();
}

void DnetCore::clearHandlerQueues()
{
    for (uint32_t i = 0; i < handlerCount; ++i)
        handlers[i]->clearQueues();
}

bool DnetCore::connectStep()
{
    if (stopEvent.tryWait() == QE_OK)
        return false;
    // A fresh socket per attempt: one whose connect failed is not reusable.
    if (socket == w32::kInvalidSocket)
        socket = w32::socketOpenStream(kLingerSeconds);
    bool connected = socket != w32::kInvalidSocket && w32::socketConnect(socket, address, port, kConnectTimeoutMs);
    if (!connected) {
        w32::socketClose(socket);
        socket = w32::kInvalidSocket;
        // No tool is there, so what the handlers have queued is discarded. A tool that connects
        // later does not get records from before the last failed attempt.
        flushHandlerQueues();
        // The retry pause is a wait on the stop event, so a stop request cuts it short and ends
        // the loop.
        return !waitForStop(kRetryMs);
    }
    receiveFill = 0;
    if (!options.authenticate) {
        becomeConnected();
        return true;
    }
    proofAccepted = false;
    proofRejected = false;
    if (dnetMakeNonce(nonce) != QE_OK || !sendRecord(DnetMessageTag::make(kDnetAuthChallengeType, ""), nonce, sizeof(nonce))) {
        dropConnection(false, false);
        return !waitForStop(kRetryMs);
    }
    // Set only once the challenge has gone out. From here offerRecord() withholds records from the
    // handlers until the answer is accepted.
    phase = Phase::Proving;
    proofClock.restart();
    return true;
}

bool DnetCore::proveStep()
{
    if (stopEvent.tryWait() == QE_OK) {
        dropConnection(false, false);
        return false;
    }
    int received = receiveIntoBuffer(kReceiveWaitMs);
    if (received < 0) {
        dropConnection(false, false);
        return true;
    }
    parseReceived();
    if (socket == w32::kInvalidSocket) // a malformed record dropped the link
        return true;
    // Tested before the timeout, so an answer that arrives in time counts even if handling it
    // passes the limit.
    if (proofAccepted) {
        becomeConnected();
        return true;
    }
    if (proofRejected || proofClock.elapsedMs() > double(kAuthTimeoutMs)) {
        qeTraceChannel("DNET", "tool did not prove the key; link closed\n");
        dropConnection(false, false);
        return !waitForStop(kRetryMs);
    }
    return true;
}

void DnetCore::becomeConnected()
{
    phase = Phase::Proved;
    if (lost.exchange(false)) // with authentication off; a proved link cleared at its proof
        flushHandlerQueues();
    keepAlive.restart();
    setState(DNET_CONNECTED, true);
}

void DnetCore::dropConnection(bool markLost, bool notify)
{
    if (markLost) // before the close, so whoever sees the close sees the flag
        lost = true;
    w32::socketClose(socket);
    socket = w32::kInvalidSocket;
    // Bytes of a half-received record must not be joined to the first bytes of the next
    // connection.
    receiveFill = 0;
    phase = Phase::Disconnected;
    // Each authenticated connection gets a fresh nonce, so an answer is checked only against the
    // challenge of its own connection.
    OPENSSL_cleanse(nonce, sizeof(nonce));
    setState(DNET_WAITING, notify);
}

// The queued records go out together, one send per filled buffer rather than one per record: a
// record costs a send call otherwise, which bounds a busy service (the memory tracker sends one
// per allocation) far below what the connection carries. Each handler gives at most one buffer's
// worth per pass, so a busy one cannot hold back the others.
void DnetCore::sendHandlerMessages(bool* sentAny)
{
    // Held for the whole pass so that the list cannot change. If a flush fails, dropConnection()
    // reaches setState(), which takes this lock again on the same thread, so it must be
    // re-entrant.
    handlerLock.lock();
    uint32_t fill = 0;
    bool linkUp = true;
    for (uint32_t i = 0; i < handlerCount && linkUp && socket != w32::kInvalidSocket; ++i) {
        DnetQueue* queue = handlers[i]->outgoingQueue();
        uint32_t given = 0;
        while (linkUp && queue != nullptr && given < sendBufferSize) {
            uint32_t size = 0;
            const QEerrno popped = queue->popRecords(sendBuffer + fill, sendBufferSize - fill, &size);
            // The next record does not fit behind those already gathered. Sending them empties the
            // buffer and the pop is tried again; with fill at 0 there is nothing to send, and the
            // handler's turn ends.
            if (popped == QE_EOVERFLOW && fill != 0) {
                linkUp = flushBatch(&fill);
                continue;
            }
            if (popped != QE_OK)
                break;
            fill += size;
            given += size;
            *sentAny = true;
        }
    }
    // Sends the last, partly filled batch. It also leaves the buffer free for sendRecord(), which
    // writes from its start.
    if (linkUp)
        flushBatch(&fill);
    if (*sentAny) {
        keepAlive.restart();
        sinceSent.restart();
    }
    handlerLock.unlock();
}

bool DnetCore::flushBatch(uint32_t* fill)
{
    if (*fill == 0 || socket == w32::kInvalidSocket)
        return socket != w32::kInvalidSocket;
    const bool sent = w32::socketSendAll(socket, sendBuffer, *fill);
    *fill = 0;
    if (!sent)
        dropConnection(false, true);
    return sent;
}

void DnetCore::sendKeepAlive()
{
    // Handler records restart this clock too, so a keep-alive goes out only after more than 2
    // seconds without any.
    if (keepAlive.elapsedSeconds() > double(kKeepAliveSeconds)) {
        sendRecord(DnetMessageTag::make(kKeepAliveType, ""), nullptr, 0);
        keepAlive.restart();
    }
}

bool DnetCore::pumpConnected()
{
    if (stopEvent.tryWait() == QE_OK) {
        setState(DNET_STOPPING, true);
        w32::socketShutdownSend(socket);
        return true;
    }
    bool sentAny = false;
    sendHandlerMessages(&sentAny);
    if (socket != w32::kInvalidSocket)
        sendKeepAlive();
    // A failed send has already dropped the link and set the state to waiting, so the next pass
    // connects again.
    if (socket == w32::kInvalidSocket)
        return true;
    // Only handler records restart sinceSent. 40 ms after the last of them the wait is 1 ms, after
    // 150 ms it is 20 ms, and a pass that has just sent does not wait at all.
    const uint32_t idleWaitMs = sinceSent.elapsedMs() < double(kBusyWindowMs) ? kBusyReceiveWaitMs : kReceiveWaitMs;
    int received = receiveIntoBuffer(sentAny ? 0 : idleWaitMs);
    if (received == -1) {
        dropConnection(true, true);
        return true;
    }
    if (received == -2) {
        dropConnection(false, false);
        return true;
    }
    parseReceived();
    return true;
}

int DnetCore::receiveIntoBuffer(uint32_t waitMs)
{
    if (socket == w32::kInvalidSocket || receiveFill >= kDnetMaxRecordBytes)
        return 0;
    int ready = w32::socketWaitReadable(socket, waitMs);
    if (ready < 0)
        return -2;
    if (ready == 0)
        return 0;
    int32_t count = w32::socketReceive(socket, receiveBuffer + receiveFill, kDnetMaxRecordBytes - receiveFill);
    if (count == 0)
        return -1;
    // Here -2 from the socket means no bytes for now, unlike this method's own -2, which reports
    // an error.
    if (count == -2)
        return 0;
    if (count < 0)
        return -2;
    receiveFill += uint32_t(count);
    return 1;
}

QEerrno DnetCore::recordSink(void* context, const DnetMessageTag& tag, const uint8_t* payload, uint32_t length)
{
    return static_cast<DnetCore*>(context)->offerRecord(tag, payload, length);
}

QEerrno DnetCore::offerRecord(const DnetMessageTag& tag, const uint8_t* payload, uint32_t length)
{
    // Before the proof only the answer counts; anything else is dropped unread. Records that
    // follow an accepted answer in the same read are the tool's first requests: they go on.
    if (phase == Phase::Proving && !proofAccepted) {
        if (tag.hasType(kDnetAuthAnswerType)) {
            // Runs inside parseReceived() with the handler lock held, so the queues can be cleared
            // below without taking it.
            if (dnetCheckProof(options.key, nonce, payload, length)) {
                proofAccepted = true;
                // What waited for a lost tool goes now, before this tool's first requests
                // (they may follow in this read) reach the queues.
                if (lost.exchange(false))
                    clearHandlerQueues();
            } else
                proofRejected = true;
        }
        return QE_OK;
    }
    for (uint32_t i = 0; i < handlerCount; ++i)
        if (handlers[i]->accepts(tag))
            return handlers[i]->deliver(tag, payload, length);
    return QE_OK; // no taker: dropped
}

void DnetCore::parseReceived()
{
    if (receiveFill == 0)
        return;
    handlerLock.lock();
    DnetParseResult parsed = dnetParseRecords(receiveBuffer, receiveFill, recordSink, this);
    handlerLock.unlock();
    if (parsed.stop == DnetParseStop::DropLink) {
        qeTraceChannel("DNET", "malformed record from the tool; link dropped\n");
        dropConnection(true, true);
        return;
    }
    // Moves an incomplete record to the front so that the next read continues it. With 300 bytes
    // held and 260 consumed, 40 bytes move and receiveFill becomes 40.
    memmove(receiveBuffer, receiveBuffer + parsed.consumed, receiveFill - parsed.consumed);
    receiveFill -= parsed.consumed;
}

bool DnetCore::sendRecord(const DnetMessageTag& tag, const void* payload, uint32_t length)
{
    uint32_t size = 0;
    if (dnetWriteRecord(tag, payload, length, sendBuffer, sendBufferSize, &size) != QE_OK)
        return true; // refused at send already; nothing of it goes out
    if (w32::socketSendAll(socket, sendBuffer, size))
        return true;
    dropConnection(false, true);
    return false;
}

bool DnetCore::drainStep()
{
    if (socket == w32::kInvalidSocket)
        return false;
    int ready = w32::socketWaitReadable(socket, kReceiveWaitMs);
    if (ready == 1) {
        int32_t count = w32::socketReceive(socket, receiveBuffer, kDnetMaxRecordBytes);
        // Late bytes are read and thrown away, since closing a TCP socket with unread data can
        // reset the connection and lose what the tool has yet to read. The loop ends on a close,
        // an error or 20 ms of silence.
        if (count > 0 || count == -2)
            return true;
    }
    w32::socketClose(socket);
    socket = w32::kInvalidSocket;
    return false;
}

void DnetCore::setState(DnetLinkState next, bool notify)
{
    // Stored before the notices go out, so a handler that asks for the state sees the new one.
    // Unlike a record, a notice goes to every handler that accepts it.
    state.exchange(next);
    if (!notify)
        return;
    DnetMessageTag tag = DnetMessageTag::make(stateNoticeName(next), "");
    handlerLock.lock();
    for (uint32_t i = 0; i < handlerCount; ++i)
        if (handlers[i]->accepts(tag))
            handlers[i]->deliver(tag, nullptr, 0);
    handlerLock.unlock();
}

} // namespace qevo
