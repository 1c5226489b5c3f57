// Live-edit server: "q.edit.changed" writes one property, "q.edit.get" reads several; each is
// answered under its request's second name.
#include "engine/systems/debug/QeLiveEditManager.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QePropertyRegistry.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"

#include "dnet_live_edit.pb-c.h"

namespace qevo {

static const char* const kLogChannel = "LiveEdit";
static const char* const kChangeType = "q.edit.changed";
static const char* const kChangeReplyType = "r.edit.changed";
static const char* const kGetType = "q.edit.get";
static const char* const kGetReplyType = "r.edit.get";

namespace {

// These scopes nest on one thread: update holds the lock while answerRequest takes it again, and
// initialise calls shutdown under it. The section must therefore allow its holder to enter again.
struct LockScope {
    explicit LockScope(QeCriticalSection& section) : held(section) { held.lock(); }
    ~LockScope() { held.unlock(); }
    QeCriticalSection& held;
};

struct ValueScope {
    QeValueBox* box = nullptr;
    ~ValueScope() { QeValueBox::destroy(box); }
};

// Acquires a property for the length of a block. The result of the acquire is not kept; users test
// handle.isValid(), and so does the destructor, so a name that was not found releases nothing.
struct HandleScope {
    QePropertyRegistry& registry;
    QePropertyHandle handle{};
    HandleScope(QePropertyRegistry& owner, const char* address, QePropertyMode mode) : registry(owner)
    {
        registry.acquireByName(&handle, address, mode);
    }
    ~HandleScope()
    {
        if (handle.isValid())
            registry.release(&handle);
    }
};

// A text value's bytes are a header pointing into its box's storage, which would leave the
// property aimed at freed memory (and a read would free the property's own text): a tool edits
// fixed-size values only.
const QeValueType* findFixedSizeType(uint32_t code)
{
    const QeValueType* type = qeFindValueType(code);
    return type != nullptr && !type->isText() ? type : nullptr;
}

// Bytes a message of `size` bytes takes as one element of a repeated message field.
uint32_t repeatedFieldBytes(size_t size)
{
    // Counts the bytes of the length prefix, seven bits to a byte. A size of 127 needs one, giving
    // 1 + 1 + 127 = 129; a size of 300 leaves 2 after the first shift and needs two, giving 1 + 2
    // + 300 = 303. The leading 1 is the field's tag, which is a single byte for field numbers up
    // to 15.
    uint32_t lengthBytes = 1;
    for (size_t rest = size >> 7; rest != 0; rest >>= 7)
        ++lengthBytes;
    return 1 + lengthBytes + uint32_t(size);
}

} // namespace

QeLiveEditManager::~QeLiveEditManager()
{
    shutdown();
}

// A non-null registry means running, here and in the other methods. It is set only after the three
// buffers exist, so a failure before that leaves the manager stopped and open to another try.
QEerrno QeLiveEditManager::initialise(QeIAllocPool* newPool, QePropertyRegistry* newRegistry, DnetCore* newLink,
                                      const QeLiveEditSettings& newSettings)
{
    LockScope guard(lock);
    if (registry != nullptr)
        return QE_EALREADY;
    if (newRegistry == nullptr || newPool == nullptr)
        return qeSetErrno(QE_EINVAL);
    // Set ahead of the allocations because releaseBuffers gives back through it whichever buffers
    // were obtained.
    pool = newPool;
    settings = newSettings;
    updateCount = 0;
    receiveBuffer = static_cast<uint8_t*>(pool->allocate(kBufferBytes, 8));
    sendBuffer = static_cast<uint8_t*>(pool->allocate(kBufferBytes, 8));
    valueBuffer = static_cast<uint8_t*>(pool->allocate(kBufferBytes, 8));
    if (receiveBuffer == nullptr || sendBuffer == nullptr || valueBuffer == nullptr) {
        releaseBuffers();
        return qeSetErrno(QE_ENOMEM);
    }
    registry = newRegistry;
    qeTraceChannel(kLogChannel, "Log %s Started\n", "QeLiveEditManager");
    // A link passed in wins over one that setLink stored earlier; the stored one is forgotten
    // either way.
    const QEerrno err = attachHandler(newLink != nullptr ? newLink : waitingLink);
    waitingLink = nullptr;
    if (err != QE_OK) {
        // The registry is already set, so this closes the log opened above as well as freeing the
        // buffers.
        shutdown();
        return err;
    }
    return QE_OK;
}

QEerrno QeLiveEditManager::setLink(DnetCore* newLink)
{
    LockScope guard(lock);
    if (newLink == getLink())
        return QE_OK;
    if (registry == nullptr) {
        waitingLink = newLink; // initialise puts the handler on it
        return QE_OK;
    }
    // While running, the change happens at once: attaching takes the handler off the old link
    // first, and a null link leaves the manager running without a handler.
    return attachHandler(newLink);
}

QEerrno QeLiveEditManager::attachHandler(DnetCore* newLink)
{
    const QeLinkHandlerDesc desc = {"LiveEditMsgs", settings.maxMsgTypes, settings.sendBufferSize,
                                    settings.recvBufferSize};
    if (server.attach(pool, newLink, desc) != QE_OK) {
        qeTraceChannel(kLogChannel, "No room for the live-edit handler\n");
        return qeSetErrno(QE_ENOMEM);
    }
    // Attaching to a null link succeeds without making a handler, so there may be nothing to add
    // the request types to.
    if (DnetMessageHandler* requests = handler()) {
        requests->addMessageType(kChangeType);
        requests->addMessageType(kGetType);
    }
    return QE_OK;
}

void QeLiveEditManager::releaseBuffers()
{
    // Walks the addresses of the fields, not their values, so each field itself becomes null. That
    // makes the call fit for a partly failed initialise and for repeated use, but the pool must
    // still be set while a buffer is.
    for (uint8_t** buffer : {&receiveBuffer, &sendBuffer, &valueBuffer}) {
        if (*buffer != nullptr)
            pool->deallocate(*buffer);
        *buffer = nullptr;
    }
}

// Works from any state, including a half-finished initialise, and returns QE_OK at once when there
// is no pool. The buffers are given back before the pool pointer is cleared, since releaseBuffers
// needs it.
QEerrno QeLiveEditManager::shutdown()
{
    LockScope guard(lock);
    waitingLink = nullptr;
    if (pool == nullptr)
        return QE_OK;
    // The registry is set just before the "Started" line is traced, so the closing line appears
    // only after an opening one.
    if (registry != nullptr)
        qeTraceChannel(kLogChannel, "Log Closed\n");
    server.detach();
    releaseBuffers();
    registry = nullptr;
    pool = nullptr;
    return QE_OK;
}

void QeLiveEditManager::update()
{
    LockScope guard(lock);
    if (registry == nullptr)
        return;
    ++updateCount;
    server.update(kLogChannel, receiveBuffer, kBufferBytes, &QeLiveEditManager::answerPolled, this);
}

void QeLiveEditManager::answerPolled(void* manager, const DnetMessageTag& tag, const uint8_t* payload,
                                     uint32_t length)
{
    static_cast<QeLiveEditManager*>(manager)->answerRequest(tag, payload, length);
}

// Picks the work by the message's type. QE_OK says only that the request was looked at: a failed
// write or read is told to the tool in the reply, and a type that is neither of the two gets no
// reply.
QEerrno QeLiveEditManager::answerRequest(const DnetMessageTag& tag, const uint8_t* payload, uint32_t length)
{
    LockScope guard(lock);
    if (handler() == nullptr || registry == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The reply to a read is sized on the rule that its request fitted a buffer of kBufferBytes,
    // so a longer payload is refused before it is unpacked.
    if (length > kBufferBytes)
        return qeSetErrno(QE_EOVERFLOW);
    if (tag.hasType(kChangeType))
        applyChange(payload, length, tag);
    else if (tag.hasType(kGetType))
        readProperties(payload, length, tag);
    return QE_OK;
}

// Expects the reply already packed into sendBuffer, `length` bytes of it. The request's
// correlation name goes back in the tag so the tool can match the two. A failed send is traced and
// not retried.
void QeLiveEditManager::sendReply(const char* type, const DnetMessageTag& request, uint32_t length)
{
    const QEerrno err =
        handler()->send(DnetMessageTag::make(type, request.correlationName), sendBuffer, length, true);
    if (err != QE_OK)
        qeTraceChannel(kLogChannel, "Reply \"%s\" not sent (%d)\n", type, int(err));
}

// Unpacks the request, reads its raw bytes into a temporary value of the type the tool named, and
// lets the registry copy that into the property. Each path ends in the one reply at the bottom, so
// the tool hears of a failure too.
void QeLiveEditManager::applyChange(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Qevo__Proto__Live__Edit__PropertyChanged* change =
        qevo__proto__live__edit__property_changed__unpack(handler()->allocator(), length, payload);
    // Stands when the address names no property or the type is unknown or a text; the other
    // outcomes overwrite it. The reply carries only OKAY or ERROR, so the codes do not reach the
    // tool apart.
    QEerrno result = QE_ENOENT;
    if (change == nullptr || change->address == nullptr || change->variant == nullptr) {
        qeTraceChannel(kLogChannel, "Unreadable property change answered ERROR\n");
        result = QE_EINVAL;
    } else {
        // The handle and the value box last until this block closes, which is before the unpacked
        // message holding the address and the value bytes is freed. The box, declared later, is
        // destroyed before the handle is released.
        HandleScope property(*registry, change->address, QE_PROPERTY_WRITER);
        const QeValueType* type = findFixedSizeType(change->variant->typeuid);
        ValueScope value;
        if (property.handle.isValid() && type != nullptr) {
            value.box = type->createValue(*pool);
            if (value.box == nullptr) {
                result = QE_ENOMEM;
            } else {
                QeMemoryReadStream reader(change->variant->valuebuffer.data, uint32_t(change->variant->valuebuffer.len));
                result = type->readRaw(*value.box, reader);
                if (result == QE_OK)
                    result = registry->setValue(property.handle, *value.box);
            }
        }
    }
    // Freed with the same allocator that unpacked it. Only `result` is needed from here on.
    if (change != nullptr)
        qevo__proto__live__edit__property_changed__free_unpacked(change, handler()->allocator());
    Qevo__Proto__Live__Edit__PropertyChangedReply reply = QEVO__PROTO__LIVE__EDIT__PROPERTY_CHANGED_REPLY__INIT;
    reply.status = result == QE_OK ? QEVO__PROTO__LIVE__EDIT__PROPERTY_CHANGED_REPLY__STATUS__OKAY
                                   : QEVO__PROTO__LIVE__EDIT__PROPERTY_CHANGED_REPLY__STATUS__ERROR;
    sendReply(kChangeReplyType, request,
              uint32_t(qevo__proto__live__edit__property_changed_reply__pack(&reply, sendBuffer)));
}

// Every result starts as ERROR without a value, which always fits: a result is smaller than the
// request entry it answers, and the request fitted the receive buffer. A value is attached only
// while it fits the value buffer and the reply still fits the send buffer; once one does not, the
// rest stay ERROR, so the tool can ask again from there.
void QeLiveEditManager::readProperties(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Qevo__Proto__Live__Edit__GetProperties* query =
        qevo__proto__live__edit__get_properties__unpack(handler()->allocator(), length, payload);
    // An unreadable request counts as zero properties: no arrays are allocated and the tool still
    // gets a reply, with an empty list.
    const uint32_t count = query != nullptr ? uint32_t(query->n_properties) : 0;
    if (query == nullptr)
        qeTraceChannel(kLogChannel, "Unreadable property read answered with no results\n");
    // Three parallel arrays, indexed like the request: the results, the pointer list the reply
    // format wants, and the values the results point to. They must outlive the packing below.
    auto* results = static_cast<Qevo__Proto__Live__Edit__GetPropertyReply*>(
        count != 0 ? pool->allocate(uint32_t(sizeof(Qevo__Proto__Live__Edit__GetPropertyReply)) * count, 8) : nullptr);
    auto* resultList = static_cast<Qevo__Proto__Live__Edit__GetPropertyReply**>(
        count != 0 ? pool->allocate(uint32_t(sizeof(void*)) * count, 8) : nullptr);
    auto* variants = static_cast<Qevo__Proto__Variant__VariantValue*>(
        count != 0 ? pool->allocate(uint32_t(sizeof(Qevo__Proto__Variant__VariantValue)) * count, 8) : nullptr);
    Qevo__Proto__Live__Edit__GetPropertiesReply reply = QEVO__PROTO__LIVE__EDIT__GET_PROPERTIES_REPLY__INIT;
    // If one array is missing, the reply keeps its initial empty list; the loop at the end frees
    // those that were obtained.
    if (count != 0 && (results == nullptr || resultList == nullptr || variants == nullptr)) {
        qeTraceChannel(kLogChannel, "No room to read %u properties\n", count);
    } else if (count != 0) {
        // Running size of the reply, first with each result as an ERROR, then corrected as values
        // are attached.
        size_t replyBytes = 0;
        for (uint32_t i = 0; i < count; ++i) {
            results[i] = QEVO__PROTO__LIVE__EDIT__GET_PROPERTY_REPLY__INIT;
            // Borrowed from the request, not copied, so the request may be freed only after the
            // reply is packed.
            results[i].address = query->properties[i]->address != nullptr ? query->properties[i]->address
                                                                           : const_cast<char*>("");
            results[i].status = QEVO__PROTO__LIVE__EDIT__GET_PROPERTY_REPLY__STATUS__ERROR;
            resultList[i] = &results[i];
            replyBytes += repeatedFieldBytes(qevo__proto__live__edit__get_property_reply__get_packed_size(&results[i]));
        }
        // Values are written one after another into valueBuffer, and each variant points at its
        // own stretch until the reply is packed.
        QeMemoryStream values(valueBuffer, kBufferBytes);
        bool full = false;
        // An unknown property, an unfit type or a failed read skips just that entry, and the ones
        // after it are still tried. Only running out of room ends the loop.
        for (uint32_t i = 0; i < count && !full; ++i) {
            HandleScope property(*registry, results[i].address, QE_PROPERTY_READER);
            const QeValueType* type = findFixedSizeType(query->properties[i]->typeuid);
            if (!property.handle.isValid() || type == nullptr)
                continue;
            ValueScope value;
            value.box = type->createValue(*pool);
            if (value.box == nullptr || registry->getValue(property.handle, *value.box) != QE_OK)
                continue;
            // Where this value begins. With 16 bytes already written and a value of 4, start is 16
            // and tell() then gives 20, so the variant gets valueBuffer + 16 and a length of 4.
            const uint32_t start = values.tell();
            if (type->writeRaw(*value.box, values) != QE_OK) {
                full = true;
                break;
            }
            // Measured before the value is attached, since the ERROR form's share must come off
            // the total. With replyBytes at 1000, an ERROR form of 30 bytes and a form with its
            // value of 45, the new total is 1015.
            const uint32_t errorBytes =
                repeatedFieldBytes(qevo__proto__live__edit__get_property_reply__get_packed_size(&results[i]));
            variants[i] = QEVO__PROTO__VARIANT__VARIANT_VALUE__INIT;
            variants[i].typeuid = query->properties[i]->typeuid;
            variants[i].valuebuffer.data = valueBuffer + start;
            variants[i].valuebuffer.len = values.tell() - start;
            results[i].variant = &variants[i];
            results[i].status = QEVO__PROTO__LIVE__EDIT__GET_PROPERTY_REPLY__STATUS__OKAY;
            const size_t withValue = replyBytes - errorBytes +
                repeatedFieldBytes(qevo__proto__live__edit__get_property_reply__get_packed_size(&results[i]));
            if (withValue > kBufferBytes) {
                // Puts the entry back to the ERROR form already counted in replyBytes. Its bytes
                // stay in valueBuffer, but nothing points at them.
                results[i].variant = nullptr;
                results[i].status = QEVO__PROTO__LIVE__EDIT__GET_PROPERTY_REPLY__STATUS__ERROR;
                full = true;
            } else {
                replyBytes = withValue;
            }
        }
        if (full)
            qeTraceChannel(kLogChannel, "Property values past %u bytes answered ERROR\n", kBufferBytes);
        reply.n_results = count;
        reply.results = resultList;
    }
    // The pack call takes no buffer size, so the real packed size is compared first; a reply that
    // is too long goes out with no results.
    if (qevo__proto__live__edit__get_properties_reply__get_packed_size(&reply) > kBufferBytes)
        reply.n_results = 0;
    const uint32_t packed = uint32_t(qevo__proto__live__edit__get_properties_reply__pack(&reply, sendBuffer));
    // The reply's addresses point into the request, so this has to come after packing. The send
    // needs nothing but sendBuffer.
    if (query != nullptr)
        qevo__proto__live__edit__get_properties__free_unpacked(query, handler()->allocator());
    sendReply(kGetReplyType, request, packed);
    for (void* array : {static_cast<void*>(results), static_cast<void*>(resultList), static_cast<void*>(variants)})
        if (array != nullptr)
            pool->deallocate(array);
}

} // namespace qevo
