// Particle live-edit server: one step per request type, each unpacking its request with the
// handler's allocator (a malformed request unpacks to nothing and is answered ERROR) and answering
// with the reply's status.
#include "engine/systems/debug/QePfxLiveEditManager.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"

#include "dnet_particles.pb-c.h"

namespace qevo {

// Answers a tool's particle-editing requests by turning each one into calls on the player. A poll
// in update() copies a request into the receive buffer and comes back through answerPolled to
// answerRequest, which picks the step by type name. The step unpacks the message, calls the
// player, packs a status into the one send buffer and sends it under the request's correlation
// name. Buffers, player and settings are shared under the manager lock, and a non-null player
// marks the manager as initialised. Nothing is answered before initialise or after shutdown.
static const char* const kLogChannel = "PfxLiveEdit";

namespace {

typedef Qevo__Proto__Live__Edit__Particles__LiveLinkScope Scope;
typedef Qevo__Proto__Live__Edit__Particles__SyncEmitterParameter EmitterParameter;
typedef Qevo__Proto__Live__Edit__Particles__SyncEffectParameter EffectParameter;
typedef Qevo__Proto__Live__Edit__Particles__CreateEmitter CreateEmitter;

// Reply statuses; every reply names its own enumerators with these numbers.
enum ReplyStatus : int {
    // Zero is no reply status here, while the player's own success code is zero, so a player
    // result must be translated and never copied straight into a reply.
    kReplyOk = 1,
    kReplyError = 2, // also MISSING_EFFECT of "r.pfx.play" and NO_EFFECT_PLAYED of "r.pfx.stop"
};

// Player statuses the parameter replies pass on as themselves.
enum PlayerStatus : int32_t {
    // These numbers belong to the player's results. 3 to 8 can reach the tool unchanged through
    // replyForParameter, so changing one changes what the tool reads.
    kStatusDone = 0,
    kStatusNoEffect = 3,
    kStatusNoEmitter = 4,
    kStatusNoBirth = 5,
    kStatusNoParameter = 6,
    kStatusTypeMismatch = 7,
    kStatusRebuild = 8,
};

// Every single-status reply has this layout: the message header, then its status enum.
struct StatusReply {
    // packStatus has the protobuf library initialise and pack this struct through the descriptor
    // of the real reply. The header must therefore stay first, and the status must sit where the
    // generated struct has it.
    ProtobufCMessage base;
    int status;
};
static_assert(sizeof(StatusReply) == sizeof(Qevo__Proto__Live__Edit__Particles__CreateEmitterReply),
              "a status reply is its header and one enum");

// Holds the section until the end of the scope, so the early returns in the manager's methods
// release it too.
struct LockScope {
    explicit LockScope(QeCriticalSection& section) : held(section) { held.lock(); }
    ~LockScope() { held.unlock(); }
    QeCriticalSection& held;
};

// An unpacked request, freed with the allocator that unpacked it.
template <class T>
struct Unpacked {
    Unpacked(const ProtobufCMessageDescriptor* descriptor, ProtobufCAllocator* owner, const uint8_t* bytes,
             uint32_t length)
        : allocator(owner),
          message(reinterpret_cast<T*>(protobuf_c_message_unpack(descriptor, allocator, length, bytes)))
    {
    }
    // A request that failed to unpack left a null message and has nothing to free. Otherwise the
    // message goes back with its strings, arrays and nested messages, so no pointer into it may
    // outlive this object.
    ~Unpacked()
    {
        if (message != nullptr)
            protobuf_c_message_free_unpacked(&message->base, allocator);
    }
    ProtobufCAllocator* allocator;
    T* message;
};

// The name is registered with the handler and compared with an incoming tag; replyName is the type
// that the answer is sent under.
struct RequestType {
    const char* name;
    const char* replyName;
};

// The result points into the request's bytes and does not copy them, so it may be used only while
// the unpacked message is alive.
QePfxEditValue valueOf(int32_t type, const ProtobufCBinaryData& bytes)
{
    return QePfxEditValue{type, bytes.data, uint32_t(bytes.len)};
}

// The prototype result as the parameter replies carry it: 0 OK, the listed codes as themselves.
int replyForParameter(int32_t status, bool emitterReply)
{
    // Player status 0 becomes 1, and 3 stays 3. Status 4 stays 4 in an emitter reply but becomes 2
    // in an effect reply, where no emitter is involved. A code outside the list, such as 1 or 9,
    // becomes 2.
    switch (status) {
    case kStatusDone: return kReplyOk;
    case kStatusNoEffect:
    case kStatusNoParameter:
    case kStatusTypeMismatch:
    case kStatusRebuild: return status;
    case kStatusNoEmitter:
    case kStatusNoBirth: return emitterReply ? status : kReplyError;
    default: return kReplyError;
    }
}

int32_t applyEmitterParameter(QePfxLiveEditTarget& player, const EmitterParameter& p, bool prototype)
{
    const QePfxEditValue value = valueOf(p.type, p.value);
    // The prototype is one target and its status is what the caller reports. Without the flag the
    // same value goes to each pack listed in the request.
    if (prototype)
        return player.setPrototypeEmitterParameter(p.effecthashedname, p.emitterindex, p.parameter, value);
    int32_t last = kStatusDone;
    for (size_t i = 0; i < p.n_packhashednames; ++i)
        last = player.setEmitterParameter(p.packhashednames[i], p.effecthashedname, p.emitterindex, p.parameter, value);
    // This is the status of the last pack alone, or done when the request lists no packs.
    // syncEmitter does not use it.
    return last;
}

// Creates the emitter and applies its parameters, stopping at the first that fails.
bool createPrototypeEmitter(QePfxLiveEditTarget& player, const CreateEmitter& e, int32_t effectHash)
{
    // The emitter must exist before its parameters can be set, so a refused creation ends here
    // with no parameter touched.
    if (player.createPrototypeEmitter(e.effecthashedname, e.emitterindex, uint32_t(e.complexity)) != kStatusDone)
        return false;
    for (size_t i = 0; i < e.n_parameters; ++i) {
        const EmitterParameter& p = *e.parameters[i];
        // A parameter carries its own effect hash and is skipped when that differs from the effect
        // being built. The emitter index, in contrast, comes from the enclosing request and not
        // from the parameter.
        if (p.effecthashedname == effectHash)
            player.setPrototypeEmitterParameter(p.effecthashedname, e.emitterindex, p.parameter,
                                                valueOf(p.type, p.value));
    }
    // True says that the emitter itself was created; the callers build their answer from that.
    return true;
}

// The same in each pack of the request; the results change no reply.
void createPackEmitters(QePfxLiveEditTarget& player, const CreateEmitter& e)
{
    for (size_t k = 0; k < e.n_packhashednames; ++k) {
        const uint64_t pack = e.packhashednames[k];
        if (player.createEmitter(pack, e.effecthashedname, e.emitterindex, uint32_t(e.complexity)) != kStatusDone)
            return;
        // Effect and emitter index are taken from the enclosing request, so a parameter's own
        // effect hash plays no part here, unlike in createPrototypeEmitter.
        for (size_t i = 0; i < e.n_parameters; ++i) {
            const EmitterParameter& p = *e.parameters[i];
            player.setEmitterParameter(pack, e.effecthashedname, e.emitterindex, p.parameter, valueOf(p.type, p.value));
        }
    }
}

// The position in this table is the request's number: answerRequest searches it and switches on
// the index found. A new request needs its row and its RequestIndex entry at the same position.
const RequestType kRequestTypes[] = {
    {"q.pfx.play", "r.pfx.play"},
    {"q.pfx.stop", "r.pfx.stop"},
    {"q.pfx.syncEffe", "r.pfx.syncEffe"},
    {"q.pfx.syncEmit", "r.pfx.syncEmit"},
    {"q.pfx.syncProt", "r.pfx.syncProt"},
    {"q.pfx.newEmit", "r.pfx.newEmit"},
    {"q.pfx.delEmit", "r.pfx.delEmit"},
    {"q.pfx.swapComp", "r.pfx.swapComp"},
    {"q.pfx.enable", "r.pfx.enable"},
    {"q.pfx.qStatus", "r.pfx.qStatus"},
};
// The order must match the rows of kRequestTypes. The assertion below compares only the counts, so
// two swapped rows would still compile and send requests to the wrong step.
enum RequestIndex : uint32_t {
    kPlay, kStop, kSyncEffect, kSyncEmitter, kSyncPrototype, kNewEmitter, kDeleteEmitter, kSwapComplexity, kEnable,
    kQueryStatus, kRequestTypeCount
};
static_assert(sizeof(kRequestTypes) / sizeof(kRequestTypes[0]) == kRequestTypeCount, "one entry per request");

} // namespace

QePfxLiveEditTarget::~QePfxLiveEditTarget() = default;

QePfxLiveEditManager::~QePfxLiveEditManager()
{
    // Does nothing when shutdown() has already run, since the player is null by then.
    shutdown();
}

QEerrno QePfxLiveEditManager::initialise(QeIAllocPool* newPool, DnetCore* newLink, QePfxLiveEditTarget* newPlayer,
                                         const QePfxLiveEditLinkSettings& newSettings)
{
    LockScope guard(lock);
    // The player is stored as the last step of a successful initialise, so a failed attempt leaves
    // it null and initialise can be called again.
    if (player != nullptr)
        return QE_EALREADY;
    if (newPool == nullptr || newPlayer == nullptr || newSettings.messageBufferSize == 0)
        return qeSetErrno(QE_EINVAL);
    pool = newPool;
    settings = newSettings;
    receiveBuffer = static_cast<uint8_t*>(pool->allocate(settings.messageBufferSize, 8));
    sendBuffer = static_cast<uint8_t*>(pool->allocate(settings.messageBufferSize, 8));
    // One of the two allocations may have succeeded. releaseBuffers skips the null one and needs
    // the pool, so the pool is cleared only afterwards.
    if (receiveBuffer == nullptr || sendBuffer == nullptr) {
        releaseBuffers();
        pool = nullptr;
        return qeSetErrno(QE_ENOMEM);
    }
    const QeLinkHandlerDesc desc = {"PfxLiveEditMsgs", settings.maxMsgTypes, settings.sendBufferSize,
                                    settings.recvBufferSize};
    if (server.attach(pool, newLink, desc) != QE_OK) {
        releaseBuffers();
        pool = nullptr;
        qeTraceChannel(kLogChannel, "No room for the particle live-edit handler\n");
        return qeSetErrno(QE_ENOMEM);
    }
    // Without a link, attach can succeed and leave no handler; there is then nothing to register
    // the request types on, and initialise still succeeds.
    if (DnetMessageHandler* requests = handler())
        for (const RequestType& type : kRequestTypes)
            requests->addMessageType(type.name);
    player = newPlayer;
    qeTraceChannel(kLogChannel, "Log %s Started\n", "QePfxLiveEditManager");
    return QE_OK;
}

void QePfxLiveEditManager::releaseBuffers()
{
    // Each pointer is cleared after its release, so calling this again frees nothing twice. The
    // pool must still be set whenever a buffer is.
    for (uint8_t** buffer : {&receiveBuffer, &sendBuffer}) {
        if (*buffer != nullptr)
            pool->deallocate(*buffer);
        *buffer = nullptr;
    }
}

QEerrno QePfxLiveEditManager::shutdown()
{
    LockScope guard(lock);
    if (player == nullptr)
        return QE_OK;
    qeTraceChannel(kLogChannel, "Log Closed\n");
    // The handler goes first, while the buffers and the pool still exist. The pool is cleared last
    // because releaseBuffers gives the memory back through it.
    server.detach();
    releaseBuffers();
    player = nullptr;
    pool = nullptr;
    return QE_OK;
}

void QePfxLiveEditManager::update()
{
    LockScope guard(lock);
    if (player == nullptr)
        return;
    // The lock is held during the poll, and answerRequest takes it again on the same thread for
    // each request, so it has to be a lock that its owner can enter twice.
    server.update(kLogChannel, receiveBuffer, settings.messageBufferSize, &QePfxLiveEditManager::answerPolled, this);
}

void QePfxLiveEditManager::answerPolled(void* manager, const DnetMessageTag& tag, const uint8_t* payload,
                                        uint32_t length)
{
    // The poll's callback is a plain function, so the manager travels as the untyped pointer that
    // update() passed in. The result is dropped because the callback returns nothing.
    static_cast<QePfxLiveEditManager*>(manager)->answerRequest(tag, payload, length);
}

QEerrno QePfxLiveEditManager::answerRequest(const DnetMessageTag& tag, const uint8_t* payload, uint32_t length)
{
    LockScope guard(lock);
    // Every step below uses the handler's allocator and the player without checking them again, so
    // both are required here.
    if (handler() == nullptr || player == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (length > settings.messageBufferSize)
        return qeSetErrno(QE_EOVERFLOW);
    // A linear search over the ten names. When none matches, request ends at kRequestTypeCount and
    // the switch falls to its default, which sends no reply and still returns QE_OK.
    uint32_t request = 0;
    while (request < kRequestTypeCount && !tag.hasType(kRequestTypes[request].name))
        ++request;
    switch (request) {
    case kPlay: play(payload, length, tag); break;
    case kStop: stop(payload, length, tag); break;
    case kSyncEffect: syncEffect(payload, length, tag); break;
    case kSyncEmitter: syncEmitter(payload, length, tag); break;
    case kSyncPrototype: syncPrototype(payload, length, tag); break;
    case kNewEmitter: newEmitter(payload, length, tag); break;
    case kDeleteEmitter: deleteEmitter(payload, length, tag); break;
    case kSwapComplexity: swapComplexity(payload, length, tag); break;
    case kEnable: enableEmitter(payload, length, tag); break;
    case kQueryStatus: queryStatus(payload, length, tag); break;
    default: break; // a state notice, or a type the handler does not take
    }
    return QE_OK;
}

void QePfxLiveEditManager::sendReply(const char* type, const DnetMessageTag& request, uint32_t length)
{
    // The correlation name is copied from the request so that the tool can pair the answer with
    // its question. The bytes must already be packed in sendBuffer.
    const QEerrno err = handler()->send(DnetMessageTag::make(type, request.correlationName), sendBuffer, length, true);
    // A failed send is only logged: the edit has already been made and is neither repeated nor
    // undone.
    if (err != QE_OK)
        qeTraceChannel(kLogChannel, "Reply \"%s\" not sent (%d)\n", type, int(err));
}

static uint32_t packStatus(const ProtobufCMessageDescriptor* descriptor, int status, uint8_t* out)
{
    StatusReply reply;
    // Sets the descriptor and the field defaults, which packing depends on, so the status must be
    // written after this call.
    protobuf_c_message_init(descriptor, &reply);
    reply.status = status;
    return uint32_t(protobuf_c_message_pack(&reply.base, out));
}

void QePfxLiveEditManager::play(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Unpacked<Qevo__Proto__Live__Edit__Particles__PlayPrototypeEffect> in(
        &qevo__proto__live__edit__particles__play_prototype_effect__descriptor, handler()->allocator(), payload, length);
    // A malformed request and an effect that the player cannot start give the tool the same
    // status.
    const bool started = in.message != nullptr && player->playPrototype(in.message->effecthashedname);
    // The status is packed into sendBuffer while the arguments are evaluated, so the bytes are in
    // place before sendReply runs.
    sendReply(kRequestTypes[kPlay].replyName, request,
              packStatus(&qevo__proto__live__edit__particles__play_prototype_effect_reply__descriptor,
                         started ? kReplyOk : kReplyError, sendBuffer));
}

void QePfxLiveEditManager::stop(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Unpacked<Qevo__Proto__Live__Edit__Particles__StopPrototypeEffect> in(
        &qevo__proto__live__edit__particles__stop_prototype_effect__descriptor, handler()->allocator(), payload, length);
    // The player is told only whether the stop type is KILL; every other type is passed as false.
    const bool stopped =
        in.message != nullptr &&
        player->stopPrototype(in.message->stoptype == QEVO__PROTO__LIVE__EDIT__PARTICLES__STOP_PROTOTYPE_EFFECT__STOP_TYPE__KILL);
    sendReply(kRequestTypes[kStop].replyName, request,
              packStatus(&qevo__proto__live__edit__particles__stop_prototype_effect_reply__descriptor,
                         stopped ? kReplyOk : kReplyError, sendBuffer));
}

void QePfxLiveEditManager::syncEffect(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Unpacked<EffectParameter> in(&qevo__proto__live__edit__particles__sync_effect_parameter__descriptor,
                                 handler()->allocator(), payload, length);
    int status = kReplyError;
    if (in.message != nullptr) {
        const EffectParameter& p = *in.message;
        const QePfxEditValue value = valueOf(p.type, p.value);
        // OK is the starting point, so a request without prototype scope is answered OK once it
        // unpacks.
        status = kReplyOk;
        if (p.scope->prototype)
            status = replyForParameter(player->setPrototypeEffectParameter(p.effecthashedname, p.parameter, value), false);
        // Prototype and global scope are independent and may both be set. The pack results are not
        // kept, so the status speaks for the prototype alone.
        if (p.scope->global)
            for (size_t i = 0; i < p.n_packhashednames; ++i)
                player->setEffectParameter(p.packhashednames[i], p.effecthashedname, p.parameter, value);
    }
    sendReply(kRequestTypes[kSyncEffect].replyName, request,
              packStatus(&qevo__proto__live__edit__particles__sync_effect_parameter_reply__descriptor, status, sendBuffer));
}

void QePfxLiveEditManager::syncEmitter(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Unpacked<EmitterParameter> in(&qevo__proto__live__edit__particles__sync_emitter_parameter__descriptor,
                                  handler()->allocator(), payload, length);
    int status = kReplyError;
    if (in.message != nullptr) {
        const EmitterParameter& p = *in.message;
        status = kReplyOk;
        // As with effects, only the prototype's result reaches the reply. The true argument lets
        // the no-emitter and no-birth codes through, which an effect reply turns into ERROR.
        if (p.scope->prototype)
            status = replyForParameter(applyEmitterParameter(*player, p, true), true);
        if (p.scope->global)
            applyEmitterParameter(*player, p, false);
    }
    sendReply(kRequestTypes[kSyncEmitter].replyName, request,
              packStatus(&qevo__proto__live__edit__particles__sync_emitter_parameter_reply__descriptor, status, sendBuffer));
}

void QePfxLiveEditManager::syncPrototype(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Unpacked<Qevo__Proto__Live__Edit__Particles__SyncPrototypeEffect> in(
        &qevo__proto__live__edit__particles__sync_prototype_effect__descriptor, handler()->allocator(), payload, length);
    bool whole = false;
    // Without an active player nothing is created and the answer is ERROR.
    if (in.message != nullptr && player->isActive()) {
        const auto& sync = *in.message;
        // The effect comes first, then its parameters, then its emitters, because the later calls
        // address the effect by its hash. If creation fails, whole is false and both loops are
        // skipped.
        whole = player->createPrototype(sync.effecthashedname);
        for (size_t i = 0; whole && i < sync.n_parameters; ++i) {
            const EffectParameter& p = *sync.parameters[i];
            player->setPrototypeEffectParameter(sync.effecthashedname, p.parameter, valueOf(p.type, p.value));
        }
        // The first emitter that cannot be created ends the loop and makes the answer ERROR. With
        // three emitters and a failure at the second, the first stays in place and the third is
        // not tried.
        for (size_t i = 0; whole && i < sync.n_emitters; ++i)
            whole = createPrototypeEmitter(*player, *sync.emitters[i], sync.effecthashedname);
    }
    sendReply(kRequestTypes[kSyncPrototype].replyName, request,
              packStatus(&qevo__proto__live__edit__particles__sync_prototype_effect_reply__descriptor,
                         whole ? kReplyOk : kReplyError, sendBuffer));
}

// Answers whether the prototype's emitter was made: the tool must know when its emitter list and
// the game's differ.
void QePfxLiveEditManager::newEmitter(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Unpacked<CreateEmitter> in(&qevo__proto__live__edit__particles__create_emitter__descriptor, handler()->allocator(),
                               payload, length);
    bool made = false;
    if (in.message != nullptr) {
        const CreateEmitter& e = *in.message;
        // When prototype scope is off, made is true without any call, so a purely global request
        // is answered OK.
        made = !e.scope->prototype || createPrototypeEmitter(*player, e, e.effecthashedname);
        // The packs are handled even when the prototype's emitter could not be made, and they do
        // not alter made.
        if (e.scope->global)
            createPackEmitters(*player, e);
    }
    sendReply(kRequestTypes[kNewEmitter].replyName, request,
              packStatus(&qevo__proto__live__edit__particles__create_emitter_reply__descriptor,
                         made ? kReplyOk : kReplyError, sendBuffer));
}

void QePfxLiveEditManager::deleteEmitter(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Unpacked<Qevo__Proto__Live__Edit__Particles__RemoveEmitter> in(
        &qevo__proto__live__edit__particles__remove_emitter__descriptor, handler()->allocator(), payload, length);
    bool removed = false;
    if (in.message != nullptr) {
        const auto& r = *in.message;
        // As in newEmitter, a request without prototype scope counts as a success, and the
        // removals from packs below do not change the answer.
        removed = !r.scope->prototype || player->removePrototypeEmitter(r.effecthashedname, r.emitterindex) == kStatusDone;
        if (r.scope->global)
            for (size_t i = 0; i < r.n_packhashednames; ++i)
                player->removeEmitter(r.packhashednames[i], r.effecthashedname, r.emitterindex);
    }
    sendReply(kRequestTypes[kDeleteEmitter].replyName, request,
              packStatus(&qevo__proto__live__edit__particles__remove_emitter_reply__descriptor,
                         removed ? kReplyOk : kReplyError, sendBuffer));
}

void QePfxLiveEditManager::swapComplexity(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Unpacked<Qevo__Proto__Live__Edit__Particles__SwapEmitterComplexity> in(
        &qevo__proto__live__edit__particles__swap_emitter_complexity__descriptor, handler()->allocator(), payload, length);
    bool swapped = false;
    if (in.message != nullptr) {
        const CreateEmitter& e = *in.message->emitter;
        // The scope comes from the swap message itself, not from the emitter nested in it, which
        // has a scope field of its own.
        const Scope& scope = *in.message->scope;
        swapped = true;
        // The old emitter is removed first because the new one takes the same index. If the
        // removal fails, the new one is not created and the answer is ERROR.
        if (scope.prototype)
            swapped = player->removePrototypeEmitter(e.effecthashedname, e.emitterindex) == kStatusDone &&
                      createPrototypeEmitter(*player, e, e.effecthashedname);
        if (scope.global) {
            // The emitter is removed from all listed packs before createPackEmitters builds the
            // new one in them.
            for (size_t i = 0; i < e.n_packhashednames; ++i)
                player->removeEmitter(e.packhashednames[i], e.effecthashedname, e.emitterindex);
            createPackEmitters(*player, e);
        }
    }
    sendReply(kRequestTypes[kSwapComplexity].replyName, request,
              packStatus(&qevo__proto__live__edit__particles__swap_emitter_complexity_reply__descriptor,
                         swapped ? kReplyOk : kReplyError, sendBuffer));
}

void QePfxLiveEditManager::enableEmitter(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Unpacked<Qevo__Proto__Live__Edit__Particles__UpdateEmitterEnabled> in(
        &qevo__proto__live__edit__particles__update_emitter_enabled__descriptor, handler()->allocator(), payload, length);
    // This request has no scope: it acts on the prototype alone. The protobuf boolean is an
    // integer, hence the comparison with zero.
    const bool done = in.message != nullptr &&
                      player->setPrototypeEmitterEnabled(in.message->effecthashedname, in.message->emitterid,
                                                         in.message->enabled != 0) == kStatusDone;
    sendReply(kRequestTypes[kEnable].replyName, request,
              packStatus(&qevo__proto__live__edit__particles__update_emitter_enabled_reply__descriptor,
                         done ? kReplyOk : kReplyError, sendBuffer));
}

// One status per requested effect, in request order. Entries that would take the reply past the
// send buffer are left off and the reply says ERROR, so the tool asks again for the rest.
void QePfxLiveEditManager::queryStatus(const uint8_t* payload, uint32_t length, const DnetMessageTag& request)
{
    Unpacked<Qevo__Proto__Live__Edit__Particles__QueryEffectStatus> in(
        &qevo__proto__live__edit__particles__query_effect_status__descriptor, handler()->allocator(), payload, length);
    typedef Qevo__Proto__Live__Edit__Particles__QueryEffectStatusReply__EffectStatus EffectStatus;
    Qevo__Proto__Live__Edit__Particles__QueryEffectStatusReply reply =
        QEVO__PROTO__LIVE__EDIT__PARTICLES__QUERY_EFFECT_STATUS_REPLY__INIT;
    // ERROR stands until the list has been built, so a malformed request, an inactive player and a
    // failed allocation all answer ERROR with no entries.
    reply.status = QEVO__PROTO__LIVE__EDIT__PARTICLES__QUERY_EFFECT_STATUS_REPLY__STATUS__ERROR;
    const uint32_t count = in.message != nullptr ? uint32_t(in.message->n_effects) : 0;
    EffectStatus* entries = nullptr;
    EffectStatus** list = nullptr;
    if (in.message != nullptr && player->isActive()) {
        if (count != 0) {
            // protobuf-c packs a repeated message field from an array of pointers, so the entries
            // and the pointers to them need an array each. Both are taken from the manager's pool
            // and must last until the reply is packed.
            entries = static_cast<EffectStatus*>(pool->allocate(uint32_t(sizeof(EffectStatus)) * count, 8));
            list = static_cast<EffectStatus**>(pool->allocate(uint32_t(sizeof(EffectStatus*)) * count, 8));
        }
        // A request for no effects needs no memory and is answered OK with an empty list.
        if (count == 0 || (entries != nullptr && list != nullptr)) {
            reply.status = QEVO__PROTO__LIVE__EDIT__PARTICLES__QUERY_EFFECT_STATUS_REPLY__STATUS__OK;
            for (uint32_t i = 0; i < count; ++i) {
                const auto& effect = *in.message->effects[i];
                // The initialiser also sets the entry's descriptor, without which it could not be
                // packed; raw pool memory does not have it.
                entries[i] = QEVO__PROTO__LIVE__EDIT__PARTICLES__QUERY_EFFECT_STATUS_REPLY__EFFECT_STATUS__INIT;
                entries[i].hashedeffectname = effect.effecthashedname;
                // One pack that has the effect is enough, so the search stops at the first hit.
                for (size_t k = 0; k < effect.n_packhashednames && !entries[i].isavailable; ++k)
                    entries[i].isavailable = player->isEffectAvailable(effect.packhashednames[k], effect.effecthashedname);
                list[i] = &entries[i];
            }
            reply.n_effectstatuses = count;
            reply.effectstatuses = list;
            // The packed size is measured before anything is written, as packing itself does not
            // know the buffer's end. Halving keeps the front of the list: 10 entries that do not
            // fit become 5, then 2, then 1. One halving is enough to turn the status into ERROR.
            while (reply.n_effectstatuses != 0 &&
                   qevo__proto__live__edit__particles__query_effect_status_reply__get_packed_size(&reply) >
                       settings.messageBufferSize) {
                reply.n_effectstatuses /= 2;
                reply.status = QEVO__PROTO__LIVE__EDIT__PARTICLES__QUERY_EFFECT_STATUS_REPLY__STATUS__ERROR;
            }
        } else {
            qeTraceChannel(kLogChannel, "No room to answer for %u effects\n", count);
        }
    }
    const uint32_t packed = uint32_t(qevo__proto__live__edit__particles__query_effect_status_reply__pack(&reply, sendBuffer));
    sendReply(kRequestTypes[kQueryStatus].replyName, request, packed);
    // Either array can be null, when no effects were asked for or when just one allocation
    // succeeded. They are freed here, after packing, because the reply points into them until
    // then.
    for (void* array : {static_cast<void*>(entries), static_cast<void*>(list)})
        if (array != nullptr)
            pool->deallocate(array);
}

} // namespace qevo
