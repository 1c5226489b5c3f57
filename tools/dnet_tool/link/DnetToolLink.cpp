// Tool end of the tool link over the platform's sockets.
#include "DnetToolLink.h"

#include "base/core/QeStopwatch.h"
#include "platform/win32/W32Socket.h"

#include <cstring>

namespace qevo {

// Carries wire records over one accepted connection at a time. listen comes first, then accept,
// then sending and receiving. Incoming bytes collect in one buffer; receive hands out a record
// already complete there and reads the socket when there is none. receiveType and answerChallenge
// build on receive, while waitForClose reads the socket directly and discards the data.
static const uint32_t kLoopback = 0x7F000001u;

DnetToolLink::~DnetToolLink()
{
    closeConnection();
    w32::socketClose(listener);
}

// Can be called again: the old listener is closed first. The socket layer fills in port, which
// getPort then reports.
bool DnetToolLink::listen(uint16_t wanted)
{
    w32::socketClose(listener);
    listener = w32::socketListen(kLoopback, wanted, &port);
    return listener >= 0;
}

bool DnetToolLink::accept(uint32_t timeoutMs)
{
    // Leftover bytes and the malformed mark belong to the old connection; kept, they would spoil
    // the first receive on the new one.
    closeConnection();
    connection = w32::socketAccept(listener, timeoutMs);
    start = 0;
    fill = 0;
    malformed = false;
    return connection >= 0;
}

// Also drops bytes received but not yet taken. The malformed mark stays until the next accept.
void DnetToolLink::closeConnection()
{
    w32::socketClose(connection);
    connection = -1;
    start = 0;
    fill = 0;
}

void DnetToolLink::shutdownSend()
{
    w32::socketShutdownSend(connection);
}

bool DnetToolLink::sendRecord(const char* type, const char* correlation, const void* payload, uint32_t length)
{
    uint8_t record[kDnetMaxRecordBytes];
    uint32_t size = 0;
    if (dnetWriteRecord(DnetMessageTag::make(type, correlation), payload, length, record, sizeof(record), &size) != QE_OK)
        return false;
    return sendBytes(record, size);
}

bool DnetToolLink::sendBytes(const void* bytes, uint32_t length)
{
    return connection >= 0 && w32::socketSendAll(connection, bytes, length);
}

// Context that takeBufferedRecord passes through the parser to takeFirst, which fills in one
// record and refuses a second.
struct TakenRecord {
    DnetToolRecord* record;
    bool taken;
};

static QEerrno takeFirst(void* context, const DnetMessageTag& tag, const uint8_t* payload, uint32_t length)
{
    TakenRecord* taken = static_cast<TakenRecord*>(context);
    if (taken->taken)
        return QE_EOVERFLOW; // leave the rest for the next call
    taken->record->tag = tag;
    // Copied out because the buffer's bytes are moved or overwritten by later reads.
    memcpy(taken->record->payload, payload, length);
    taken->record->length = length;
    taken->taken = true;
    return QE_OK;
}

bool DnetToolLink::takeBufferedRecord(DnetToolRecord* record)
{
    TakenRecord taken = {record, false};
    DnetParseResult parsed = dnetParseRecords(buffer + start, fill - start, takeFirst, &taken);
    // A good record taken ahead of the bad bytes is still returned; the next receive then fails.
    if (parsed.stop == DnetParseStop::DropLink)
        malformed = true;
    start += parsed.consumed;
    // With nothing left over, resetting both ends frees the whole buffer without moving any bytes.
    if (start == fill)
        start = fill = 0;
    return taken.taken;
}

// Moves the part of a record still to come to the front: the bytes left behind by each record
// taken are moved once a read, not once a record.
void DnetToolLink::compactBuffer()
{
    memmove(buffer, buffer + start, fill - start);
    fill -= start;
    start = 0;
}

bool DnetToolLink::receive(DnetToolRecord* record, uint32_t timeoutMs)
{
    // Most reads find their record already buffered: the clock starts only when one must wait.
    if (takeBufferedRecord(record))
        return true;
    QeStopwatch clock;
    for (;;) {
        if (takeBufferedRecord(record))
            return true;
        if (malformed || connection < 0)
            return false;
        // The deadline covers the whole call, however many reads one record takes. The wait below
        // is rounded up, so a remainder under 1 ms does not become a wait of zero.
        double left = double(timeoutMs) - clock.elapsedMs();
        if (left <= 0)
            return false;
        if (w32::socketWaitReadable(connection, uint32_t(left) + 1) != 1)
            continue;
        // Moving the leftover to the front gives the read all the remaining room in the buffer.
        compactBuffer();
        int32_t count = w32::socketReceive(connection, buffer + fill, uint32_t(sizeof(buffer)) - fill);
        if (count == 0 || count == -1) {
            closeConnection();
            return false;
        }
        if (count > 0)
            fill += uint32_t(count);
    }
}

// One clock runs across the skipped records, so unrelated traffic cannot extend the wait. Unlike
// receive, a zero time-out returns false even when a record is already buffered.
bool DnetToolLink::receiveType(const char* type, DnetToolRecord* record, uint32_t timeoutMs)
{
    QeStopwatch clock;
    for (;;) {
        double left = double(timeoutMs) - clock.elapsedMs();
        if (left <= 0 || !receive(record, uint32_t(left) + 1))
            return false;
        if (record->tag.hasType(type))
            return true;
    }
}

// True means the proof was sent, not that the game accepted it. A challenge whose length is not
// exactly the nonce size is left unanswered.
bool DnetToolLink::answerChallenge(const uint8_t key[kDnetKeyBytes], uint32_t timeoutMs)
{
    DnetToolRecord* record = new DnetToolRecord;
    bool answered = false;
    if (receiveType(kDnetAuthChallengeType, record, timeoutMs) && record->length == kDnetNonceBytes) {
        memcpy(nonce, record->payload, kDnetNonceBytes);
        uint8_t proof[kDnetProofBytes];
        dnetProve(key, nonce, proof);
        answered = sendRecord(kDnetAuthAnswerType, "", proof, sizeof(proof));
    }
    delete record;
    return answered;
}

bool DnetToolLink::waitForClose(uint32_t timeoutMs)
{
    QeStopwatch clock;
    // Without a connection the loop is skipped and the answer is true at once.
    while (connection >= 0) {
        double left = double(timeoutMs) - clock.elapsedMs();
        if (left <= 0)
            return false;
        if (w32::socketWaitReadable(connection, uint32_t(left) + 1) != 1)
            continue;
        uint8_t scratch[4096];
        int32_t count = w32::socketReceive(connection, scratch, sizeof(scratch));
        if (count == 0 || count == -1)
            closeConnection();
    }
    return true;
}

} // namespace qevo
