// The players' platform pictures: slots, the fetch queue and job, and the game's sources.
#include "gameplay/players/GamerPictureSystem.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/presence/QePresenceModule.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "platform/steam/SteamApi.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

#include <cstdio>
#include <new>

namespace game {

namespace {

// The user behind a player's local user index, present on this machine; null when none.
const qevo::QeLocalUser* localUserOf(const Player& player)
{
    // A player bound to a local user is answered from that user alone: when it is not present the
    // result is null, and the index is not tried.
    if (player.localUser != nullptr)
        return player.localUser->present ? player.localUser : nullptr;
    const GameModule* game = GameModule::getInstance();
    qevo::QeModule* presence = game != nullptr ? game->getPresenceModule() : nullptr;
    qevo::QeLocalUsers* users = presence != nullptr ? static_cast<qevo::QePresenceModule*>(presence)->getLocalUsers() : nullptr;
    // The sign is tested before the cast below, which would turn -1 into 4294967295.
    if (users == nullptr || player.getLocalUserIndex() < 0)
        return nullptr;
    const qevo::QeLocalUser* user = users->getUser(uint32_t(player.getLocalUserIndex()));
    return user != nullptr && user->present ? user : nullptr;
}

// The game's players: the player system's slots and the lobby session's members.
class GamePicturePlayers final : public GamerPicturePlayers {
public:
    const Player* playerOf(uint32_t slot) const override
    {
        GameModule* game = GameModule::getInstance();
        PlayerSystem* system = game != nullptr ? game->getPlayerSystem() : nullptr;
        if (system == nullptr || !system->isOccupied(slot))
            return nullptr;
        const Player* player = system->getPlayer(slot);
        // Other kinds of player read as null, so watchPlayers passes over their slots.
        const bool shown = player->getKind() == Player::eTypeProfile || player->getKind() == Player::eTypeRemote;
        return shown ? player : nullptr;
    }

    bool onlineUserIdOf(const Player& player, qevo::QeOnlineUserId& out) const override
    {
        const network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
        const network::LobbySession* lobby = network != nullptr ? network->getLobbySession() : nullptr;
        // The lobby's id comes first. A complete lobby slot decides the answer even when its id is
        // none; only a missing or incomplete one falls through to the local user.
        if (lobby != nullptr && player.lobbySlot >= 0) {
            const network::LobbyPlayerSlot* slot = lobby->getSlot(uint32_t(player.lobbySlot));
            if (slot != nullptr && slot->isComplete()) {
                out.setValue(slot->userId);
                return !out.isNone();
            }
        }
        const qevo::QeLocalUser* user = localUserOf(player);
        if (user == nullptr)
            return false;
        user->getUserId(out);
        return !out.isNone();
    }

    bool isPlatformUser(const Player& player) const override
    {
        const qevo::QeLocalUser* user = localUserOf(player);
        return user != nullptr && user->isSignedIn();
    }
};

GamePicturePlayers s_gamePlayers; // holds nothing: one serves every system

void swapRedAndBlue(uint8_t* pixels, uint32_t count)
{
    // Works in place on four-byte pixels; green and alpha stay put, so 10, 20, 30, 255 becomes 30,
    // 20, 10, 255.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* pixel = pixels + size_t(i) * 4;
        const uint8_t red = pixel[0];
        pixel[0] = pixel[2];
        pixel[2] = red;
    }
}

} // namespace

GamerPicturePlayers::~GamerPicturePlayers() = default;
GamerPictureAvatars::~GamerPictureAvatars() = default;

GamerPictureAvatars::Result SteamGamerPictureAvatars::fetch(const qevo::QeOnlineUserId& user, uint8_t* pixels,
                                                            uint32_t capacity, uint32_t* width, uint32_t* height)
{
    steam::ISteamFriends* friends = steam::SteamFriends();
    steam::ISteamUtils* utils = steam::SteamUtils();
    if (friends == nullptr || utils == nullptr)
        return eFailed;
    // True means the platform is still getting the user's details, so the job stays in eFetch and
    // asks again on the next update. The false argument asks for the avatar as well as the name.
    if (friends->RequestUserInformation(user.getValue(), false))
        return ePending;
    // The platform may answer the first ask with a handle it replaces once the image is in.
    friends->GetMediumFriendAvatar(user.getValue());
    const int image = friends->GetMediumFriendAvatar(user.getValue());
    uint32_t w = 0, h = 0;
    if (image == 0 || !utils->GetImageSize(image, &w, &h) || w == 0 || h == 0)
        return eFailed;
    // Widened to 64 bits before multiplying: in 32 bits an image of 65536 by 65536 would come to 0
    // bytes and pass the capacity test. A 64 by 64 avatar takes 16384 bytes, which fits the job's
    // 16400.
    const uint64_t bytes = uint64_t(w) * h * 4;
    if (bytes > capacity || !utils->GetImageRGBA(image, pixels, int(bytes)))
        return eFailed;
    *width = w;
    *height = h;
    return eFetched;
}

// --- The fetch job.

bool GamerPictureFetchJob::start(uint32_t target)
{
    // Only arms the job. The loader starts requests after it has run the job, so the first fetch
    // comes with the next update.
    slot = target;
    busy = true;
    cancelled = false;
    state = eFetch;
    return true;
}

void GamerPictureFetchJob::finish(bool ok)
{
    state = eIdle;
    GamerPictureSlot& target = *owner.system.getSlot(slot);
    // A cancel outranks the outcome: the slot goes idle, and watchPlayers can then give it an id
    // afresh.
    target.fetchState = cancelled ? GAMER_PICTURE_IDLE : ok ? GAMER_PICTURE_LOADED : GAMER_PICTURE_FAILED;
    // The slot already has its final state here, but the job still counts as busy until the
    // callback has returned.
    if (callback != nullptr)
        callback(callbackData, ok, target.playerIndex);
    owner.hasCurrent = false;
    owner.current = qevo::QeOnlineUserId();
    busy = false;
}

void GamerPictureFetchJob::run()
{
    // Takes one step per call. A fetch that succeeds also posts its pixels in the same step, so
    // the texture is first checked on the following update; an idle job matches no branch.
    if (state == eFetch)
        fetch();
    else if (state == eWaitForTexture && owner.system.getSlot(slot)->picture.isReady())
        finish(true);
    else if (state == eWaitForTexture && owner.system.getSlot(slot)->picture.wasRefused())
        finish(false); // the device would not take it: the queue moves on
}

void GamerPictureFetchJob::fetch()
{
    switch (owner.avatars.fetch(owner.current, pixels, kPixelBytes, &width, &height)) {
    case GamerPictureAvatars::ePending:
        return;
    case GamerPictureAvatars::eFailed:
        finish(false);
        return;
    case GamerPictureAvatars::eFetched:
        break;
    }
    // Swapped here and not in post, because repost sends the same buffer again and a second swap
    // would undo the first.
    swapRedAndBlue(pixels, width * height);
    post();
}

void GamerPictureFetchJob::post()
{
    // Without a renderer nothing would ever make the texture: the fetch fails rather than hold
    // the queue.
    if (!owner.system.getSlot(slot)->picture.postTexture(width, height, pixels, width * height * 4)) {
        finish(false);
        return;
    }
    state = eWaitForTexture;
}

void GamerPictureFetchJob::repost()
{
    // Only pixels already posted need sending again. A job still in eFetch will post to the new
    // picture by itself.
    if (state == eWaitForTexture)
        post();
}

// --- The loader.

GamerPictureLoader::~GamerPictureLoader()
{
    leaveRenderer();
}

qevo::QEerrno GamerPictureLoader::queue(uint32_t slot)
{
    // A request holds a slot, not an id, so duplicates are found by comparing the ids the slots
    // hold now.
    const qevo::QeOnlineUserId& user = system.getSlot(slot)->userId;
    if (hasCurrent && current.equals(user))
        return qevo::QE_OK;
    for (uint32_t i = 0; i < queuedCount; ++i)
        if (system.getSlot(requests[i].slot)->userId.equals(user))
            return qevo::QE_OK;
    if (queuedCount == kQueueCapacity)
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    requests[queuedCount++] = Request{slot, 0};
    return qevo::QE_OK;
}

void GamerPictureLoader::cancel(const qevo::QeOnlineUserId& user)
{
    if (hasCurrent) {
        // This only marks the job. It still runs to its end, and finish then makes the slot idle
        // instead of loaded or failed.
        if (current.equals(user))
            job.cancel();
        return;
    }
    // Packs the queue in place and keeps its order: `kept` never passes `i`, so no unread request
    // is overwritten. With slots 2, 5, 7 queued and 5 dropped, 2, 7 remain and the count is 2.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < queuedCount; ++i) {
        GamerPictureSlot& slot = *system.getSlot(requests[i].slot);
        if (!slot.userId.equals(user)) {
            requests[kept++] = requests[i];
            continue;
        }
        slot.userId = qevo::QeOnlineUserId();
        slot.fetchState = GAMER_PICTURE_IDLE;
    }
    queuedCount = kept;
}

void GamerPictureLoader::update()
{
    // The job runs first, so one that finishes here frees the loader for the next request in the
    // same update.
    job.run();
    if (!job.isBusy() && queuedCount > 0)
        startNext();
}

void GamerPictureLoader::startNext()
{
    // Oldest first: the front request is copied out before the shift overwrites it.
    const Request request = requests[0];
    for (uint32_t i = 1; i < queuedCount; ++i)
        requests[i - 1] = requests[i];
    --queuedCount;
    // Held as a value of its own, so it still names the user being fetched after watchPlayers
    // clears the slot's id.
    current = system.getSlot(request.slot)->userId;
    hasCurrent = true;
    job.start(request.slot);
}

bool GamerPictureLoader::joinRenderer(qevo::QeGfxDX11* newDevice, qevo::QeIAllocPool& pool)
{
    qevo::QeRnPluginHost* published = qevo::qeRnGetPluginHost();
    // A changed host or device, a null device included, withdraws the old factory first. With both
    // unchanged the call ends below with false, which keeps synchronise from remaking the pictures
    // each time.
    if (factory != nullptr && (host != published || device != newDevice))
        leaveRenderer();
    if (factory != nullptr || published == nullptr || newDevice == nullptr)
        return false;
    void* block = pool.allocate(uint32_t(sizeof(GamerPicTextureFactory)), 16);
    if (block == nullptr)
        return false;
    factory = new (block) GamerPicTextureFactory(pool, *newDevice, published->getTextureObjects());
    factoryPool = &pool;
    if (published->registerFactory(&GamerPicTextureInterface::typeInfo, factory) != qevo::QE_OK) {
        // Host and device are not recorded yet, so undoing the factory is enough and a later call
        // can try again.
        factory->~GamerPicTextureFactory();
        pool.deallocate(factory);
        factory = nullptr;
        return false;
    }
    host = published;
    device = newDevice;
    return true;
}

void GamerPictureLoader::leaveRenderer()
{
    if (factory == nullptr)
        return;
    // A renderer no longer published took its factory table with it.
    if (host == qevo::qeRnGetPluginHost())
        host->unregisterFactory(factory);
    // Made by placement new, so it is destroyed by hand and its block goes back to the pool it
    // came from. It leaves a live host's table above first, or the host would keep a pointer to
    // freed memory.
    factory->~GamerPicTextureFactory();
    factoryPool->deallocate(factory);
    factory = nullptr;
    host = nullptr;
    device = nullptr;
}

// --- The system.

const qevo::QeObjectTypeInfo GamerPictureSystem::typeInfo("GamerPicSystem", "GamerPicSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_gamerPictureSystemPools[] = {{"APPLICATION", "IXO_NETWORK"}};
// The 1 counts the entries of the array above; `taken` has one place to match.
const GameSubsystemPools GamerPictureSystem::pools = {s_gamerPictureSystemPools, 1};

// The address of steamAvatars is taken before that member is constructed, which is fine because it
// is only stored here.
GamerPictureSystem::GamerPictureSystem(GamerPicturePlayers* playerSource, GamerPictureAvatars* avatarSource)
    : players(playerSource != nullptr ? playerSource : &s_gamePlayers),
      avatars(avatarSource != nullptr ? avatarSource : &steamAvatars)
{
}

GamerPictureSystem::~GamerPictureSystem()
{
    shutdown();
}

const qevo::QeObjectTypeInfo* GamerPictureSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno GamerPictureSystem::initialise()
{
    // Without the pool or the loader every picture stays the default.
    const qevo::QEerrno taking = takePools(pools, taken);
    if (taking != qevo::QE_OK)
        return taking;
    void* block = taken[0]->allocate(uint32_t(sizeof(GamerPictureLoader)), 4);
    // Running out of memory is not reported as an error: the null loader makes update return at
    // once, no slot gets loaded, and the getters keep giving the default picture.
    if (block == nullptr)
        return qevo::QE_OK;
    loader = new (block) GamerPictureLoader(*this, *avatars);
    active = 1;
    return qevo::QE_OK;
}

qevo::QEerrno GamerPictureSystem::shutdown()
{
    if (loader != nullptr) {
        // The loader's destructor also withdraws the texture factory, so it must run before the
        // block is returned. Clearing the pointer makes a second shutdown, such as the
        // destructor's, do nothing.
        loader->~GamerPictureLoader();
        taken[0]->deallocate(loader);
        loader = nullptr;
    }
    return qevo::QE_OK;
}

qevo::QEerrno GamerPictureSystem::update(float)
{
    if (loader == nullptr)
        return qevo::QE_OK;
    // The order saves frames. At the earliest, a new id is noted in update 1, queued and started
    // in 2, fetched and posted in 3, and loaded and named in 4.
    watchPlayers();
    loader->update();
    nameReadyPictures();
    return qevo::QE_OK;
}

void GamerPictureSystem::nameReadyPictures()
{
    if (pictureNames == nullptr)
        return;
    for (uint32_t i = 0; i < kSlots; ++i) {
        const GamerPictureSlot& slot = slots[i];
        const uint64_t handle = slot.picture.getHandle();
        // Skips slots whose override already names this handle, so the table is written only on a
        // change.
        if (slot.fetchState != GAMER_PICTURE_LOADED || namedHandles[i] == handle)
            continue;
        char name[kPictureNameBytes];
        // The longest name, "GamerPics.11", takes 13 bytes with its terminator, within the 16 of
        // the buffer.
        std::snprintf(name, sizeof name, "GamerPics.%u", unsigned(i));
        // The record lives for the table's lifetime; an earlier one of the name is replaced.
        qevo::QeUIOverride picture;
        picture.setBits = qevo::QeUIOverride::textureObjectSet;
        picture.textureObject = handle;
        // The handle is noted only once the table accepts the record and can find it by name;
        // otherwise the next update tries again.
        if (pictureNames->set(name, picture) != 0 && pictureNames->find(qevo::qeUIHashName(name)) != nullptr)
            namedHandles[i] = handle;
    }
}

void GamerPictureSystem::watchPlayers()
{
    for (uint32_t i = 0; i < kSlots; ++i) {
        const Player* player = players->playerOf(i);
        qevo::QeOnlineUserId id;
        // A slot whose player has gone or has no id is left alone, so it keeps its user and
        // picture until a different id turns up.
        if (player == nullptr || !players->onlineUserIdOf(*player, id))
            continue;
        GamerPictureSlot& slot = slots[i];
        // Each slot moves at most one state per pass: when user B replaces A, the slot goes idle,
        // then NEW_ID, then REQUESTED over three updates. A loaded or failed slot with the same id
        // matches no branch, so a failure is not retried here.
        if (slot.fetchState == GAMER_PICTURE_IDLE) {
            slot.userId = id;
            slot.playerIndex = i;
            slot.fetchState = GAMER_PICTURE_NEW_ID;
        } else if (!slot.userId.equals(id)) {
            // Must come before the id is cleared, since the loader matches on the id the slot
            // still holds.
            loader->cancel(slot.userId);
            slot.userId = qevo::QeOnlineUserId();
            slot.fetchState = GAMER_PICTURE_IDLE;
        } else if (slot.fetchState == GAMER_PICTURE_NEW_ID) {
            slot.fetchState = GAMER_PICTURE_REQUESTED;
            loader->queue(i); // a full queue leaves the slot requested without a request
        }
    }
}

void GamerPictureSystem::synchronise(qevo::QeGfxDX11* device, qevo::QeUIOverrideTable* overrides)
{
    if (loader != nullptr && loader->joinRenderer(device, *taken[0]))
        remakePictures();
    // Another table has none of the names yet; zeroing the noted handles makes the loaded slots be
    // named again on the next update.
    if (overrides != pictureNames) {
        pictureNames = overrides;
        for (uint64_t& named : namedHandles)
            named = 0;
    }
}

void GamerPictureSystem::remakeInterface(GamerPicTextureInterface& picture)
{
    // Read before the old picture is destroyed. The new one sits at the same address under the
    // same handle, so pointers already given out and overrides already named still fit.
    const uint64_t handle = picture.getHandle();
    picture.~GamerPicTextureInterface();
    new (&picture) GamerPicTextureInterface(handle);
}

void GamerPictureSystem::remakePictures()
{
    remakeInterface(defaultPicture);
    for (GamerPictureSlot& slot : slots) {
        remakeInterface(slot.picture);
        // Back to NEW_ID and not idle, because the user id is still right. A requested slot is
        // left out: its fetch is still queued or running.
        if (slot.fetchState == GAMER_PICTURE_LOADED || slot.fetchState == GAMER_PICTURE_FAILED)
            slot.fetchState = GAMER_PICTURE_NEW_ID;
    }
    // After the loop, since it posts to the remade picture of the slot being fetched.
    loader->getJob().repost();
}

const GamerPicTextureInterface* GamerPictureSystem::getPictureForPlayer(const Player& player) const
{
    if (players->isPlatformUser(player))
        return &defaultPicture;
    qevo::QeOnlineUserId id;
    // Matched by id, not by slot, so a player also gets a picture that another slot loaded for the
    // same user.
    if (players->onlineUserIdOf(player, id))
        for (const GamerPictureSlot& slot : slots)
            if (slot.fetchState == GAMER_PICTURE_LOADED && slot.userId.equals(id))
                return &slot.picture;
    return &defaultPicture;
}

const GamerPicTextureInterface* GamerPictureSystem::getPictureForSlot(uint32_t index) const
{
    // The bound is tested first, so an index of 12 or more gives the default without reading the
    // array.
    return index < kSlots && slots[index].fetchState == GAMER_PICTURE_LOADED ? &slots[index].picture : &defaultPicture;
}

void GamerPictureSystem::setLoaderCallback(GamerPictureLoaded function, void* userData)
{
    // The callback is kept in the loader's job, so it has to be set after initialise and is lost
    // at shutdown; without a loader the call does nothing.
    if (loader != nullptr)
        loader->getJob().setCallback(function, userData);
}

} // namespace game
