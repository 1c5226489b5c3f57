// Tool-link records from untrusted bytes: the record parser, then each record as the link treats
// it. The first byte picks the phase: before the key is proved only an answer is checked (against
// a fixed key and nonce) and everything else dropped; after it, records go to a trace handler
// (listen and ready requests unpacked and answered) and a plain handler with small queues.
#include "QeFuzzCHeapPool.h"
#include "engine/systems/debug/dnet/DnetAuth.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "engine/systems/debug/dnet/DnetRecord.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

namespace {

struct Link {
    bool proving;
    bool proved;
    uint8_t key[kDnetKeyBytes];
    uint8_t nonce[kDnetNonceBytes];
    DnetMessageHandler* handlers[2];
};

QEerrno offer(void* context, const DnetMessageTag& tag, const uint8_t* payload, uint32_t length)
{
    Link* link = static_cast<Link*>(context);
    if (link->proving) {
        if (tag.hasType(kDnetAuthAnswerType) && dnetCheckProof(link->key, link->nonce, payload, length))
            link->proved = true;
        return QE_OK;
    }
    for (DnetMessageHandler* handler : link->handlers)
        if (handler->accepts(tag))
            return handler->deliver(tag, payload, length);
    return QE_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 3 * kDnetMaxRecordBytes)
        return 0;
    static qefuzz::CHeapPool pool;
    DnetHandlerNames names;
    names.listenRequest = "q.tty.lstn";
    names.listenReply = "r.tty.lstn";
    names.readyRequest = "q.tty.rdy";
    names.readyReply = "r.tty.rdy";
    DnetMessageHandler trace("Trace Handler", &pool, 4, 256, 256, names);
    DnetMessageHandler plain("Plain", &pool, 4, 256, 512);
    plain.addMessageType("probe");
    Link link = {(data[0] & 1) != 0, false, {}, {}, {&trace, &plain}};
    for (uint32_t i = 0; i < kDnetKeyBytes; ++i)
        link.key[i] = uint8_t(i);
    uint32_t offset = 1;
    // The core parses whatever has arrived, keeps the unparsed rest and parses again later.
    while (offset < size) {
        DnetParseResult result = dnetParseRecords(data + offset, uint32_t(size - offset), offer, &link);
        if (result.stop == DnetParseStop::DropLink || result.consumed == 0)
            break;
        offset += result.consumed;
        // The link thread would have sent the replies by now.
        plain.clearQueues();
        trace.clearQueues();
    }
    return 0;
}
