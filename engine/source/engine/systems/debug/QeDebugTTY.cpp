// DebugTTY: trace lines to the tool as "tty.msg".
#include "engine/systems/debug/QeDebugTTY.h"

#include "base/core/QeConfig.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"

#include "dnet_tty.pb-c.h"

#include <cstdio>

namespace qevo {

static const uint32_t kTraceLineBytes = 1024; // the trace functions' longest line and terminator
static const uint32_t kChannelBytes = 128;
// A packed line: the text and channel with their tags and lengths.
static const uint32_t kPackedBytes = kTraceLineBytes + kChannelBytes + 16;
static const uint32_t kIncomingProbeBytes = 512;

// One flag per thread: it stops a line traced from inside a send on this thread, while other
// threads may still enter send and wait for the lock.
static thread_local bool t_sending = false;

QeDebugTTY& QeDebugTTY::instance()
{
    static QeDebugTTY object;
    return object;
}

QeDebugTTY::QeDebugTTY()
    : pool(nullptr), toolLink(nullptr), handler(nullptr), previousHook(nullptr), stallOnBufferOverrun(true),
      initialised(false), updateCount(0), droppedLines(0)
{
}

// Without a pool or a link the object still counts as initialised, but it has no handler and no
// hook, so send answers QE_EIO. The error is kept in a local and reported through qeSetErrno after
// the unlock.
QEerrno QeDebugTTY::initialise(QeIAllocPool* newPool, DnetCore* link, QeConfig* config)
{
    lock.lock();
    pool = newPool;
    toolLink = link;
    updateCount = 0;
    droppedLines = 0;
    stallOnBufferOverrun = true;
    if (config != nullptr)
        config->getBool("DebugTTY.stallOnBufferOverrun", &stallOnBufferOverrun, true);
    initialised = true;
    QEerrno result = QE_OK;
    if (pool != nullptr && toolLink != nullptr) {
        DnetHandlerNames names;
        names.ready = "tty.rdy";
        names.readyRequest = "q.tty.rdy";
        names.readyReply = "r.tty.rdy";
        names.listenRequest = "q.tty.lstn";
        names.listenReply = "r.tty.lstn";
        handler = qeNewFromPool<DnetMessageHandler>(pool, "Trace Handler", pool, 4u, 8192u, 256u, names);
        if (handler == nullptr || toolLink->addHandler(handler) != QE_OK) {
            qeDeleteFromPoolAndNull(pool, handler);
            result = QE_ENOMEM;
        } else {
            // Installed last, once the handler is on the link, so a non-null handler also tells
            // shutdown that there is a hook to put back.
            previousHook = qeSetTraceHook(traceHook);
        }
    }
    lock.unlock();
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

void QeDebugTTY::update()
{
    ++updateCount;
    if (handler == nullptr || handler->pollIncoming() != QE_OK)
        return;
    DnetMessageTag tag;
    uint8_t scratch[kIncomingProbeBytes];
    uint32_t length = sizeof(scratch);
    if (handler->receive(&tag, scratch, &length) == QE_EOVERFLOW)
        handler->dropIncoming(); // nothing the tool sends here is read; a long one must not stick
}

QEerrno QeDebugTTY::shutdown()
{
    lock.lock();
    if (handler != nullptr) {
        // The hook goes back first so that new lines stop arriving here, then the handler leaves
        // the link before it is freed. A send already waiting for the lock finds both pointers
        // null afterwards and returns QE_EIO.
        qeSetTraceHook(previousHook);
        if (toolLink != nullptr)
            toolLink->removeHandler(handler);
        qeDeleteFromPoolAndNull(pool, handler);
    }
    previousHook = nullptr;
    pool = nullptr;
    toolLink = nullptr;
    initialised = false;
    lock.unlock();
    return QE_OK;
}

void QeDebugTTY::traceHook(const char* channel, const char* text)
{
    instance().send(channel, text);
}

QEerrno QeDebugTTY::send(const char* channel, const char* text)
{
    // Nothing here may trace: this runs inside the trace hook.
    if (t_sending || DnetCore::isLinkThread())
        return QE_EIO;
    // Set before the lock is taken, so a trace from the locking or from the handler's send returns
    // at the test above instead of coming in again.
    t_sending = true;
    lock.lock();
    QEerrno result = QE_OK;
    // Tested under the lock because shutdown clears both pointers under it. A link that is present
    // but not connected falls past both branches and leaves QE_OK.
    if (toolLink == nullptr || handler == nullptr || !handler->isListened()) {
        result = QE_EIO;
    } else if (toolLink->getState() == DNET_CONNECTED) {
        Qevo__Proto__Tty__TraceMessage message = QEVO__PROTO__TTY__TRACE_MESSAGE__INIT;
        // Local copies bound the packed size: at most 127 characters of channel and 1023 of text
        // are kept, 1150 together, which leaves 18 of the 1168 bytes in `packed` for tags and
        // lengths. The pack call takes no buffer size, so enlarging either copy means enlarging
        // kPackedBytes.
        char channelText[kChannelBytes];
        char lineText[kTraceLineBytes];
        snprintf(channelText, sizeof(channelText), "%s", channel != nullptr ? channel : "TRACE");
        snprintf(lineText, sizeof(lineText), "%s", text != nullptr ? text : "");
        message.channel = channelText;
        message.message = lineText;
        uint8_t packed[kPackedBytes];
        uint32_t size = uint32_t(qevo__proto__tty__trace_message__pack(&message, packed));
        result = handler->send(DnetMessageTag::make("tty.msg", ""), packed, size, stallOnBufferOverrun);
        // Counts lines whose send failed; those turned away earlier, with no listener or no
        // connection, are not counted.
        if (result != QE_OK)
            ++droppedLines;
    }
    lock.unlock();
    t_sending = false;
    return result;
}

} // namespace qevo
