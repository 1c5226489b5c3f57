// The MechEditor requests: word checks, the kept handling data and materials document, the
// selection and flags, and chunk assembly.
#include "engine/systems/vehicle/QeMechEditorLink.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"

#include <cstring>

namespace qevo {

namespace {

// Offsets of a chunk request's words.
enum ChunkWord : uint32_t {
    // Turns editor messages into pending state that the owner collects later. poll receives at
    // most one message per call into a fixed buffer, handleRequest checks and stores it, and
    // serviceIncoming replies with the outcome. Handling data, materials and chunk transfers live
    // in pool blocks owned by the link, and a new block is obtained before the old one is
    // released, so a failed request leaves earlier data in place. Single commands wait in fields
    // that the take calls read and clear.
    kChunkIdentifier = 4,
    kChunkIndex = 8,
    kChunkTotal = 12,
    kChunkByteCount = 16,
    kChunkOffset = 20,
};

// Builds the word byte by byte, so neither the payload's alignment nor the host's byte order
// matters. The casts come before the shifts because a byte promoted to int could overflow when
// shifted by 24.
uint32_t readWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

QEerrno refuse(const char* why)
{
    qeTraceChannel("VEHICLE", "MechEditor request refused: %s\n", why);
    return qeSetErrno(QE_EIO);
}

} // namespace

QeMechEditorLink::QeMechEditorLink(QeIAllocPool& owner) : pool(&owner) {}

// The handler leaves its link before its memory goes, so both the pool and an open link must
// outlive this object.
QeMechEditorLink::~QeMechEditorLink()
{
    close();
    freePendingHandling();
    freePendingMaterials();
    dropTransfer();
    if (completed != nullptr)
        pool->deallocate(completed);
}

QEerrno QeMechEditorLink::handleRequest(const void* payload, uint32_t size, double now)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    // Both words are read before the code is examined, so even commands that ignore the value must
    // carry it.
    if (bytes == nullptr || size < 8)
        return refuse("fewer than two words");
    if (size > QE_MEC_MAX_MESSAGE_BYTES)
        return refuse("longer than 48000 bytes");
    const int32_t code = int32_t(readWord(bytes));
    const uint32_t value = readWord(bytes + 4);
    if (code >= 0) {
        // n words from word 1 on: word 1 itself is the first of them.
        const uint32_t words = uint32_t(code);
        // The count is widened first: 0x40000000 words times 4 would wrap to 0 in 32 bits and
        // pass. A code of 3 needs 12 bytes after the first word, so 16 in all.
        if (uint64_t(words) * 4 > size - 4)
            return refuse("handling word count past the message");
        uint32_t* copy = nullptr;
        // A count of zero allocates nothing and leaves copy null, so the request withdraws any
        // handling data still waiting.
        if (words > 0) {
            copy = static_cast<uint32_t*>(pool->allocate(words * 4, 4));
            if (copy == nullptr)
                return qeSetErrno(QE_ENOMEM);
            for (uint32_t i = 0; i < words; ++i)
                copy[i] = readWord(bytes + 4 + 4 * i);
        }
        // Released only once the new copy is complete. A failed allocation above returns with the
        // old data still pending.
        freePendingHandling();
        handling = copy;
        handlingWords = words;
        return QE_OK;
    }
    switch (code) {
    case QE_MEC_TELEMETRY:
        // Stays set until takeTelemetryRequest, so repeated requests before then count as one.
        telemetry = true;
        return QE_OK;
    case QE_MEC_MATERIALS: {
        // The document starts at word 1, so the bytes read as value above are its first four. The
        // size check makes the length at least 4.
        const uint32_t length = size - 4;
        uint8_t* copy = static_cast<uint8_t*>(pool->allocate(length, 4));
        if (copy == nullptr)
            return qeSetErrno(QE_ENOMEM);
        std::memcpy(copy, bytes + 4, length);
        freePendingMaterials();
        materials = copy;
        materialsBytes = length;
        return QE_OK;
    }
    case QE_MEC_NEXT_KIND:
        selection = QE_MEC_SELECT_NEXT;
        return QE_OK;
    case QE_MEC_PREVIOUS_KIND:
        selection = QE_MEC_SELECT_PREVIOUS;
        return QE_OK;
    case QE_MEC_SET_LEVEL:
        // Offset by 100 to keep levels apart from the next and previous commands: level 50 is
        // stored as 150. There is one slot, so a later selection replaces an untaken one.
        selection = int32_t(value) + QE_MEC_SELECT_LEVEL_BASE;
        return QE_OK;
    case QE_MEC_CHUNK:
        return handleChunk(bytes, size, value, now);
    case QE_MEC_TOGGLE:
        toggled = !toggled;
        return QE_OK;
    case QE_MEC_FLAG:
        // Nothing in the class clears the flag, so it stays set for the life of the link.
        flagged = true;
        return QE_OK;
    default: // the editor's own state and unknown codes: acknowledged
        return QE_OK;
    }
}

// Chunks may arrive in any order. Each is copied to its own offset and ticked off by index, and
// the transfer completes when every index has been seen once.
QEerrno QeMechEditorLink::handleChunk(const uint8_t* bytes, uint32_t size, uint32_t identifier, double now)
{
    // Must come before the byte count check, whose subtraction would wrap for a shorter message.
    if (size < QE_MEC_CHUNK_DATA_OFFSET)
        return refuse("chunk shorter than its header");
    const uint32_t index = readWord(bytes + kChunkIndex);
    const uint32_t chunks = readWord(bytes + kChunkTotal);
    const uint32_t count = readWord(bytes + kChunkByteCount);
    const uint32_t offset = readWord(bytes + kChunkOffset);
    // Also bounds the buffer size below: 64 chunks need 65 * 8192 = 532480 bytes, well within 32
    // bits.
    if (chunks == 0 || chunks > QE_MEC_MAX_CHUNKS)
        return refuse("chunk total outside 1..64");
    if (index >= chunks)
        return refuse("chunk index at or past the total");
    if (count > size - QE_MEC_CHUNK_DATA_OFFSET)
        return refuse("chunk byte count past the message");
    // One chunk more than the total, so 4 chunks get 40960 bytes.
    const uint32_t bufferBytes = (chunks + 1) * QE_MEC_CHUNK_BYTES;
    // Summed in 64 bits, so an offset near the 32-bit limit cannot wrap round to a small end.
    if (uint64_t(offset) + count > bufferBytes)
        return refuse("chunk past the end of the assembly buffer");
    // A new identifier or a pause of more than 2 s abandons the unfinished transfer, and so does
    // having none under way.
    const bool restart =
        assembly == nullptr || identifier != transferId || now - lastChunk > QE_MEC_TRANSFER_TIMEOUT;
    // arrived holds one flag per chunk of the first total, so a larger total later could index
    // past its end.
    if (!restart && chunks != total)
        return refuse("chunk total changed within its transfer");
    if (restart) {
        uint8_t* newAssembly = static_cast<uint8_t*>(pool->allocate(bufferBytes, 16));
        uint8_t* newArrived = static_cast<uint8_t*>(pool->allocate(chunks, 4));
        if (newAssembly == nullptr || newArrived == nullptr) {
            if (newAssembly != nullptr)
                pool->deallocate(newAssembly);
            if (newArrived != nullptr)
                pool->deallocate(newArrived);
            return qeSetErrno(QE_ENOMEM);
        }
        // The old transfer goes only after both new blocks exist. If the pool refuses, it can
        // still be continued.
        dropTransfer();
        // Ranges that no chunk covers read as zero in the finished buffer.
        std::memset(newAssembly, 0, bufferBytes);
        std::memset(newArrived, 0, chunks);
        assembly = newAssembly;
        arrived = newArrived;
        transferId = identifier;
        total = chunks;
        chunkCount = furthest = 0;
    }
    // Repeated chunks reach this line too and keep the transfer alive; refused ones do not.
    lastChunk = now;
    if (arrived[index] != 0)
        return QE_OK; // a repeated chunk changes nothing
    arrived[index] = 1;
    ++chunkCount;
    std::memcpy(assembly + offset, bytes + QE_MEC_CHUNK_DATA_OFFSET, count);
    // Tracks the end of the data and not the sum of the counts: 8192 bytes at 0 and 100 bytes at
    // 8192 give 8292.
    furthest = offset + count > furthest ? offset + count : furthest;
    if (chunkCount < total)
        return QE_OK;
    // The previous result lives until the next transfer completes, so a pointer from
    // completedTransfer is valid only up to then.
    if (completed != nullptr)
        pool->deallocate(completed);
    completed = assembly;
    completedBytes = furthest;
    completedId = transferId;
    // Ownership has moved to completed. The null also makes the next chunk start afresh, even with
    // the same identifier.
    assembly = nullptr;
    pool->deallocate(arrived);
    arrived = nullptr;
    total = chunkCount = 0;
    return QE_OK;
}

// Leaves the completed transfer alone. With assembly null, the next accepted chunk restarts
// whatever its identifier.
void QeMechEditorLink::dropTransfer()
{
    if (assembly != nullptr)
        pool->deallocate(assembly);
    if (arrived != nullptr)
        pool->deallocate(arrived);
    assembly = arrived = nullptr;
    total = chunkCount = furthest = 0;
}

QEerrno QeMechEditorLink::open(DnetCore* newLink)
{
    if (newLink == nullptr) {
        if (channel != nullptr) {
            // The link has to let go of the handler before it is destroyed, or it would keep a
            // dangling pointer.
            if (link != nullptr)
                link->removeHandler(channel);
            // Placement new built the handler in pool memory, so the destructor is called by hand
            // before the block is returned.
            channel->~DnetMessageHandler();
            pool->deallocate(channel);
            pool->deallocate(received);
        }
        channel = nullptr;
        received = nullptr;
        link = nullptr;
        return QE_OK;
    }
    // An open channel stays on its current link even when another is passed; close first to move
    // it.
    if (channel != nullptr)
        return QE_OK;
    uint8_t* buffer = static_cast<uint8_t*>(pool->allocate(QE_MEC_MAX_MESSAGE_BYTES, 16));
    void* memory = pool->allocate(sizeof(DnetMessageHandler), alignof(DnetMessageHandler));
    if (buffer == nullptr || memory == nullptr) {
        if (buffer != nullptr)
            pool->deallocate(buffer);
        if (memory != nullptr)
            pool->deallocate(memory);
        return qeSetErrno(QE_ENOMEM);
    }
    DnetMessageHandler* made = new (memory)
        DnetMessageHandler("MechEditor", pool, QE_MEC_HANDLER_TYPES, QE_MEC_OUTGOING_BYTES, QE_MEC_INCOMING_BYTES);
    QEerrno err = made->addMessageType("q.mec");
    // Joining the link is the last step that can fail, so the error path has only memory to undo.
    // The members are set after it and never describe a half-open channel.
    if (err == QE_OK)
        err = newLink->addHandler(made);
    if (err != QE_OK) {
        made->~DnetMessageHandler();
        pool->deallocate(memory);
        pool->deallocate(buffer);
        return err;
    }
    channel = made;
    received = buffer;
    link = newLink;
    return QE_OK;
}

void QeMechEditorLink::poll(double now)
{
    if (channel != nullptr && link != nullptr && link->getState() == DNET_CONNECTED)
        serviceIncoming(now);
}

QEerrno QeMechEditorLink::serviceIncoming(double now)
{
    if (channel == nullptr)
        return qeSetErrno(QE_ENOENT);
    DnetMessageTag tag = DnetMessageTag::receiveDefault();
    // Holds the buffer's capacity going in and the message's length coming out.
    uint32_t length = QE_MEC_MAX_MESSAGE_BYTES;
    const QEerrno err = channel->receive(&tag, received, &length);
    if (err == QE_ENOENT)
        return err;
    if (err != QE_OK) {
        channel->dropIncoming();
        return err;
    }
    // Other message types are consumed without a reply and are not counted as answered.
    if (!tag.hasType("q.mec"))
        return QE_OK;
    static const char kRefused[] = "ERROR";
    const bool accepted = handleRequest(received, length, now) == QE_OK;
    char correlation[kDnetNameBytes + 1]; // the tag's name may fill all its bytes
    std::memcpy(correlation, tag.correlationName, kDnetNameBytes);
    correlation[kDnetNameBytes] = 0;
    const DnetMessageTag reply = DnetMessageTag::make("r.mec", correlation);
    // Counted before the send, so a reply that fails to go out still counts.
    ++answered;
    // Sends the five letters of ERROR without the terminator.
    return channel->send(reply, accepted ? nullptr : kRefused, accepted ? 0u : uint32_t(sizeof kRefused - 1), false);
}

bool QeMechEditorLink::telemetryListened() const
{
    return channel != nullptr && link != nullptr && link->getState() == DNET_CONNECTED;
}

bool QeMechEditorLink::postTelemetry(const uint8_t* payload, uint32_t length)
{
    // A failed send is reported as false and the sample is not kept for another try.
    return channel != nullptr && channel->send(DnetMessageTag::make("mec.anl", ""), payload, length, false) == QE_OK;
}

// The link keeps ownership: the pointer is valid until freePendingHandling or the next accepted
// handling request.
const uint32_t* QeMechEditorLink::pendingHandling(uint32_t* words) const
{
    *words = handlingWords;
    return handling;
}

void QeMechEditorLink::freePendingHandling()
{
    if (handling != nullptr)
        pool->deallocate(handling);
    handling = nullptr;
    handlingWords = 0;
}

const uint8_t* QeMechEditorLink::pendingMaterials(uint32_t* bytes) const
{
    *bytes = materialsBytes;
    return materials;
}

void QeMechEditorLink::freePendingMaterials()
{
    if (materials != nullptr)
        pool->deallocate(materials);
    materials = nullptr;
    materialsBytes = 0;
}

// Reading clears the command, so each one is applied once.
int32_t QeMechEditorLink::takeSelection()
{
    const int32_t command = selection;
    selection = QE_MEC_SELECT_NONE;
    return command;
}

bool QeMechEditorLink::takeTelemetryRequest()
{
    const bool requested = telemetry;
    telemetry = false;
    return requested;
}

const uint8_t* QeMechEditorLink::completedTransfer(uint32_t* bytes, uint32_t* identifier) const
{
    *bytes = completedBytes;
    *identifier = completedId;
    return completed;
}

} // namespace qevo
