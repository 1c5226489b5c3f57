// Remote console requests and output over the tool link.
#include "engine/systems/debug/QeRemoteConsole.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"

#include "dnet_console.pb-c.h"

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// Carries console traffic both ways over one message handler. For commands, step takes at most one
// waiting request, run unpacks and executes it, and reply sends the status back under the
// request's correlation name. For output, mirror packs each printed text and sends it at once,
// from whichever thread printed it. attach must come first, since run and reply use the handler
// without testing it; step and mirror test it themselves.
const char kRequestType[] = "q.con.com";
const char kReplyType[] = "r.con.rep";
const char kOutputType[] = "con.out";
// The largest 32-bit count makes a notice of 35 characters with its newline, "(4294967295 console
// lines dropped)", so 64 bytes hold it.
const uint32_t kMaxOutput = 1024 + 64; // a printed text and the drop notice in front of it

} // namespace

// The object is built on the first call, and C++ makes that construction happen once even when
// threads race to it.
QeRemoteConsole& QeRemoteConsole::instance()
{
    static QeRemoteConsole console;
    return console;
}

QEerrno QeRemoteConsole::attach(QeIAllocPool* newPool, DnetCore* newLink)
{
    if (newLink == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The handler is made on the first attach only. If a step below fails it is deleted and set to
    // null, so a later attach tries again from the start.
    if (handler == nullptr) {
        handler = qeNewFromPool<DnetMessageHandler>(newPool, "DebugConsole", newPool, kMessageTypes, kQueueBytes,
                                                    kQueueBytes);
        if (handler == nullptr)
            return qeSetErrno(QE_ENOMEM);
        pool = newPool;
        QEerrno err = handler->addMessageType(kRequestType);
        if (err == QE_OK)
            err = newLink->addHandler(handler);
        if (err != QE_OK) {
            qeDeleteFromPoolAndNull(pool, handler);
            return qeSetErrno(err);
        }
    }
    link = newLink;
    droppedLines = 0;
    QeDebugConsole::setToolLink(newLink);
    // Set last, when handler and link are both in place, because the console reaches step and
    // mirror through this pointer.
    QeDebugConsole::setRemote(this);
    return QE_OK;
}

void QeRemoteConsole::detach()
{
    // The console lets go first, so that it no longer calls in through this object. The handler
    // then leaves the link before it is deleted, or the link would keep a pointer to freed memory.
    QeDebugConsole::setRemote(nullptr);
    QeDebugConsole::setToolLink(nullptr);
    if (handler != nullptr && link != nullptr)
        link->removeHandler(handler);
    qeDeleteFromPoolAndNull(pool, handler);
    link = nullptr;
}

QeRemoteConsoleStatus QeRemoteConsole::run(const uint8_t* payload, uint32_t length)
{
    // The tool's line replaces whatever was being typed.
    QeDebugConsole::clearInputLine();
    // Tested before unpacking, so an overlong request or one arriving while a command is pending
    // costs no allocation. The typed line is already cleared by then, even though the request is
    // refused.
    if (length >= QeDebugConsole::getInputSize() || QeDebugConsole::isCommandPending())
        return QeRemoteConsoleStatus::Error;
    Qevo__Proto__Console__ConsoleCommand* command =
        qevo__proto__console__console_command__unpack(handler->allocator(), length, payload);
    if (command == nullptr || command->message == nullptr) {
        if (command != nullptr)
            qevo__proto__console__console_command__free_unpacked(command, handler->allocator());
        qeTraceChannel("CONSOLE", "A remote console request did not unpack\n");
        return QeRemoteConsoleStatus::Error;
    }
    // The text is copied out so that the unpacked message can be freed before the command runs.
    // That leaves a single path to free it, whatever the command does.
    char line[1024];
    std::snprintf(line, sizeof(line), "%s", command->message);
    qevo__proto__console__console_command__free_unpacked(command, handler->allocator());
    return QeDebugConsole::executeLine(line) == QE_OK ? QeRemoteConsoleStatus::Okay : QeRemoteConsoleStatus::Error;
}

QEerrno QeRemoteConsole::reply(const char* correlation, QeRemoteConsoleStatus status)
{
    Qevo__Proto__Console__ConsoleReply message = QEVO__PROTO__CONSOLE__CONSOLE_REPLY__INIT;
    // The status is mapped by name, not cast, so the two enums need not share numbers.
    message.status = status == QeRemoteConsoleStatus::Okay ? QEVO__PROTO__CONSOLE__CONSOLE_REPLY__STATUS__OKAY
                                                           : QEVO__PROTO__CONSOLE__CONSOLE_REPLY__STATUS__ERROR;
    uint8_t packed[16];
    const uint32_t size = uint32_t(qevo__proto__console__console_reply__pack(&message, packed));
    return handler->send(DnetMessageTag::make(kReplyType, correlation), packed, size, true);
}

QEerrno QeRemoteConsole::step()
{
    if (handler == nullptr || handler->pollIncoming() != QE_OK)
        return QE_OK;
    // A buffer the size of the incoming queue takes every request it can hold, so an oversized
    // one is answered rather than left blocking the queue.
    DnetMessageTag tag = DnetMessageTag::receiveDefault();
    // Goes in as the buffer's capacity and comes back as the request's length, which run relies
    // on.
    uint32_t length = sizeof(payload);
    if (handler->receive(&tag, payload, &length) != QE_OK) {
        handler->dropIncoming();
        return QE_OK;
    }
    // A message of another type has already been taken from the queue. It is dropped with no reply
    // and is not counted.
    if (!tag.hasType(kRequestType))
        return QE_OK;
    const QeRemoteConsoleStatus status = run(payload, length);
    // Counted before the reply is sent, so a request whose reply fails still counts as answered.
    ++answeredRequests;
    return reply(tag.correlationName, status);
}

void QeRemoteConsole::mirror(const char* text)
{
    // Text that arrives while no tool is connected, or that the link thread itself prints, is not
    // sent. It does not count as dropped either.
    if (handler == nullptr || link == nullptr || link->getState() != DNET_CONNECTED || DnetCore::isLinkThread())
        return;
    char message[kMaxOutput];
    const uint32_t dropped = droppedLines.load();
    if (dropped > 0)
        std::snprintf(message, sizeof(message), "(%u console lines dropped)\n%s", dropped, text);
    else
        std::snprintf(message, sizeof(message), "%s", text);
    Qevo__Proto__Console__ConsoleOutput output = QEVO__PROTO__CONSOLE__CONSOLE_OUTPUT__INIT;
    output.message = message;
    // One buffer per thread, since several threads may print at once. The spare 16 bytes take the
    // string's tag and length; a text of 1087 characters needs two bytes for its length.
    static thread_local uint8_t packed[kMaxOutput + 16];
    const uint32_t size = uint32_t(qevo__proto__console__console_output__pack(&output, packed));
    // After a failed send the older drops stay counted and this line joins them, so 2 becomes 3
    // and the next notice reports 3.
    if (handler->send(DnetMessageTag::make(kOutputType, ""), packed, size, false) == QE_OK)
        droppedLines -= dropped;
    else
        ++droppedLines;
}

} // namespace qevo
