// The MechEditor channel: its handler on the tool link, and its request state: what the
// editor's "q.mec" requests leave for the
// vehicle module to apply (handling data, a damage selection, a materials document, the
// telemetry request, the editor's flags) and the chunked transfers. Every request is checked
// against the bytes that arrived before anything is allocated or kept: a refused request changes
// nothing. The clock of the transfers is the caller's, so tests and replays repeat. One thread
// (the vehicle module's update).
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/vehicle/QeCarTelemetry.h"

#include <cstdint>

namespace qevo {

class DnetCore;
class DnetMessageHandler;
class QeIAllocPool;

// Command codes (word 0 of a request); a code n >= 0 is n words of handling data.
enum QeMecCommand : int32_t {
    QE_MEC_TELEMETRY = -3,
    QE_MEC_MATERIALS = -4,
    QE_MEC_TOGGLE = -6,
    QE_MEC_FLAG = -13,
    QE_MEC_CHUNK = -777,
    QE_MEC_NEXT_KIND = -88911,
    QE_MEC_PREVIOUS_KIND = -88912,
    QE_MEC_SET_LEVEL = -88913,
};

// The selection command the service applies: next or previous kind, or 100 + a level in percent.
enum QeMecSelection : int32_t {
    QE_MEC_SELECT_NONE = 0,
    QE_MEC_SELECT_NEXT = 1,
    QE_MEC_SELECT_PREVIOUS = 2,
    QE_MEC_SELECT_LEVEL_BASE = 100,
};

static constexpr uint32_t QE_MEC_MAX_MESSAGE_BYTES = 48000;
static constexpr uint32_t QE_MEC_CHUNK_BYTES = 8192;
// Far above any handling table: a transfer of more chunks is refused before it allocates.
static constexpr uint32_t QE_MEC_MAX_CHUNKS = 64;
static constexpr uint32_t QE_MEC_CHUNK_DATA_OFFSET = 64; // a chunk's bytes start here
static constexpr double QE_MEC_TRANSFER_TIMEOUT = 2.0;   // s between chunks before a restart
// The handler's queues: the incoming one holds a whole chunk (8192 bytes after its 64-byte head)
// with room to spare, where 8192 bytes would refuse every full chunk; the outgoing one a second of
// telemetry (a sample every sub-step) while the tool is slow to read.
static constexpr uint32_t QE_MEC_OUTGOING_BYTES = 512u << 10;
static constexpr uint32_t QE_MEC_INCOMING_BYTES = 65536;
static constexpr uint32_t QE_MEC_HANDLER_TYPES = 8;

class QeMechEditorLink : public QeCarTelemetrySink {
public:
    explicit QeMechEditorLink(QeIAllocPool& pool);
    ~QeMechEditorLink() override;
    QeMechEditorLink(const QeMechEditorLink&) = delete;
    QeMechEditorLink& operator=(const QeMechEditorLink&) = delete;

    // Applies one request payload (little-endian 32-bit words: code, value, data) received at
    // `now` seconds. 0: accepted, answered with an empty "r.mec". 5 with a trace line, answered
    // with ERROR, nothing allocated or kept: fewer than two words, more than 48000 bytes, handling
    // data or a chunk whose counts pass the bytes that arrived, a chunk index at or above its
    // transfer's total, a total of 0 or above 64 chunks, a total that changes within a transfer,
    // or a chunk whose offset plus byte count passes the end of the assembly buffer. 12 when the
    // pool refuses (nothing kept then either).
    QEerrno handleRequest(const void* payload, uint32_t size, double now);

    // With a link: the channel's handler "MechEditor" (accepting "q.mec") is made and added to
    // it, unless it is open already. With null: the handler leaves its link and is freed. 12
    // when the pool refuses; the link's or handler's code when they refuse.
    QEerrno open(DnetCore* link);
    void close() { open(nullptr); }
    // While the link is connected: serviceIncoming.
    void poll(double now);
    // One waiting message: a "q.mec" request is applied and answered with "r.mec" (its second
    // name the request's; the payload empty when accepted, "ERROR" when refused); anything else
    // is dropped. 2 when nothing waits or the channel is closed.
    QEerrno serviceIncoming(double now);
    uint32_t requestsAnswered() const { return answered; } // "q.mec" requests answered, either way
    DnetMessageHandler* handler() const { return channel; }

    // The telemetry sink: samples go out as "mec.anl" (empty second name) while the link is
    // connected; a full outgoing queue refuses one at once (any thread).
    bool telemetryListened() const override;
    bool postTelemetry(const uint8_t* payload, uint32_t length) override;

    // Handling data waiting for the service (null: none); newer data replaces what waits.
    const uint32_t* pendingHandling(uint32_t* words) const;
    void freePendingHandling();
    const uint8_t* pendingMaterials(uint32_t* bytes) const;
    void freePendingMaterials();
    // The pending selection command, cleared (QE_MEC_SELECT_NONE when none).
    int32_t takeSelection();
    bool takeTelemetryRequest();
    bool toggleFlag() const { return toggled; }
    bool flagSet() const { return flagged; }

    // The last transfer whose chunks all arrived: its buffer up to the furthest byte written.
    const uint8_t* completedTransfer(uint32_t* bytes, uint32_t* identifier) const;
    bool transferInProgress() const { return assembly != nullptr; }
    uint32_t chunksReceived() const { return chunkCount; }

private:
    QEerrno handleChunk(const uint8_t* bytes, uint32_t size, uint32_t identifier, double now);
    void dropTransfer();

    QeIAllocPool* pool;
    DnetCore* link = nullptr;
    DnetMessageHandler* channel = nullptr; // from pool while open
    uint8_t* received = nullptr;           // QE_MEC_MAX_MESSAGE_BYTES from pool while open
    uint32_t* handling = nullptr; // from pool
    uint32_t handlingWords = 0;
    uint8_t* materials = nullptr; // from pool
    uint32_t materialsBytes = 0;
    int32_t selection = QE_MEC_SELECT_NONE;
    bool telemetry = false;
    bool toggled = false;
    bool flagged = false;
    uint32_t answered = 0;

    // The transfer being assembled.
    uint32_t transferId = 0;
    uint32_t total = 0;
    uint32_t chunkCount = 0;
    uint32_t furthest = 0;
    uint8_t* arrived = nullptr;  // total flags, from pool
    uint8_t* assembly = nullptr; // (total + 1) x QE_MEC_CHUNK_BYTES, from pool
    double lastChunk = 0.0;
    // The last completed one.
    uint8_t* completed = nullptr; // from pool
    uint32_t completedBytes = 0;
    uint32_t completedId = 0;
};

} // namespace qevo
