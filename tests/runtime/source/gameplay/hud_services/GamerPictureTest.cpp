// The players' platform pictures: a slot's fetch from a new user id through the render side's
// texture to the loaded picture, one fetch per user id, a changed id cancelling its fetch, the
// failures that leave a slot at the default picture, and the platform's avatars.
#include "base/core/memory/QeMemoryContext.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "game_event_structure/Player.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "gameplay/players/GamerPictureSystem.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamTestHooks.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gamer_picture_test {

using game::GamerPictureAvatars;
using game::GamerPictureSystem;
using game::Player;

// The two ids differ in their low byte, 0x11 and 0x22. FakeAvatars paints that byte into the
// pixels, so a test can tell whose picture was posted.
constexpr uint64_t kUserA = 0x0110000100000011ull;
constexpr uint64_t kUserB = 0x0110000100000022ull;

// Twelve player slots whose presence, user id and platform flag a test sets directly. The system
// asks again through these methods, so a change takes effect without any notice being sent.
class FakePlayers final : public game::GamerPicturePlayers {
public:
    FakePlayers()
    {
        for (auto& player : players)
            player = std::make_unique<Player>(Player::eTypeRemote);
    }
    const Player* playerOf(uint32_t slot) const override { return shown[slot] ? players[slot].get() : nullptr; }
    // An id of 0 stands for a player without one: `out` is still written, but the false return
    // tells the caller not to use it.
    bool onlineUserIdOf(const Player& player, qevo::QeOnlineUserId& out) const override
    {
        const uint64_t id = ids[indexOf(player)];
        out.setValue(id);
        return id != 0;
    }
    bool isPlatformUser(const Player& player) const override { return platformUser[indexOf(player)]; }
    void show(uint32_t slot, uint64_t id)
    {
        shown[slot] = true;
        ids[slot] = id;
    }
    // Finds the slot by the object's address, so the player must be one of this fake's own; any
    // other would come out as slot 0.
    uint32_t indexOf(const Player& player) const
    {
        for (uint32_t i = 0; i < 12; ++i)
            if (players[i].get() == &player)
                return i;
        return 0;
    }
    std::unique_ptr<Player> players[12];
    bool shown[12] = {};
    uint64_t ids[12] = {};
    bool platformUser[12] = {};
};

// Each user's avatar: asked `pending` times before it is in, then `width` x `height` pixels whose
// red byte is the user id's low byte (blue 0); a size of 0 is no avatar.
class FakeAvatars final : public GamerPictureAvatars {
public:
    // The defaults describe an avatar that is in at the first ask, at 64 x 64.
    struct Avatar {
        uint32_t pending = 0;
        uint32_t width = 64, height = 64;
    };
    Result fetch(const qevo::QeOnlineUserId& user, uint8_t* pixels, uint32_t capacity, uint32_t* width,
                 uint32_t* height) override
    {
        // The map's operator[] creates a missing entry, so a user the test never described gets
        // the default avatar.
        Avatar& avatar = avatars[user.getValue()];
        // Counts each ask, including those answered with ePending, while `fetched` counts only
        // deliveries. Together they show whether a user was asked again or loaded again.
        ++asked[user.getValue()];
        // With `pending` at 1 the first ask returns ePending and the second delivers.
        if (avatar.pending > 0) {
            --avatar.pending;
            return ePending;
        }
        // Four bytes a pixel, multiplied in 64 bits so that a large size cannot wrap and pass the
        // check. 65 x 64 needs 16,640 bytes, more than the 16,384 of a 64 x 64 picture.
        const uint64_t bytes = uint64_t(avatar.width) * avatar.height * 4;
        if (avatar.width == 0 || bytes > capacity)
            return eFailed;
        for (uint64_t i = 0; i < bytes; i += 4) {
            // Written as red, green, blue, alpha. The posted command has red and blue swapped, so
            // this byte is found at index 2 there.
            pixels[i] = uint8_t(user.getValue());
            pixels[i + 1] = 0x40;
            pixels[i + 2] = 0;
            pixels[i + 3] = 0xFF;
        }
        ++fetched[user.getValue()];
        *width = avatar.width;
        *height = avatar.height;
        return eFetched;
    }
    std::map<uint64_t, Avatar> avatars;
    std::map<uint64_t, uint32_t> asked, fetched;
};

// One report from the loader's callback, kept in the order the reports came.
struct Loaded {
    bool ok;
    uint32_t playerIndex;
};

// `context` is the fixture's `loaded` vector, handed over in start().
void recordLoaded(void* context, bool ok, uint32_t playerIndex)
{
    static_cast<std::vector<Loaded>*>(context)->push_back(Loaded{ok, playerIndex});
}

// Plays both sides of the picture path on one thread. updates() runs the game side, whose commands
// are only recorded; renderFrame() then carries them out on the published renderer's factories.
// Nothing is made on the render side until a test calls it, so the states in between can be
// checked.
class hud_services_gamer_pictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One region on the root pool, then a memory map that adds the IXO_NETWORK heap the system
        // needs to initialise.
        ASSERT_EQ(table.setupRegions(1), qevo::QE_OK);
        ASSERT_EQ(table.setRegionRootPool(0, &root), qevo::QE_OK);
        qetest::XmlDoc map("<memorymap name=\"APPLICATION\" shared=\"1\"><HEAP name=\"IXO_NETWORK\" size=\"256K\"/></memorymap>");
        ASSERT_EQ(table.loadContext(map.reader, nullptr, 0), qevo::QE_OK);
        qevo::qeRnSetPluginHost(&host);
        qevo::QeGfxDeviceDesc desc;
        qevo::qeGfxDefaultDeviceDesc(&desc);
        device = std::make_unique<qevo::QeGfxDX11>(root, backend, desc);
        // Built but not initialised: tests choose when to initialise and when to join the
        // renderer, most of them through start().
        system = std::make_unique<GamerPictureSystem>(&players, &avatars);
        system->setMemoryContexts(&table);
    }
    void TearDown() override
    {
        system.reset();
        // The system's factory left with it; the renderer's own table would still destroy the
        // objects' textures with the device.
        game::GamerPicTextureFactory leftover(root, *device, current->getTextureObjects());
        // Gives the destroy commands a factory to run on, now that the system's own is gone. It is
        // unregistered before it leaves scope, and the device goes only after the textures made
        // from it.
        current->registerFactory(&game::GamerPicTextureInterface::typeInfo, &leftover);
        renderFrame();
        current->unregisterFactory(&leftover);
        device.reset();
        qevo::qeRnSetPluginHost(nullptr);
    }
    void start()
    {
        ASSERT_EQ(system->initialise(), qevo::QE_OK);
        ASSERT_NE(system->getLoader(), nullptr);
        // The callback can be set only once initialise has made the loader.
        system->setLoaderCallback(&recordLoaded, &loaded);
        // Joins the system to the published renderer, which registers the factory that renderFrame
        // looks up.
        system->synchronise(device.get());
    }
    void updates(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            system->update(1.0f / 60.0f);
    }
    // The render thread's part: the records posted since the last frame, in order.
    void renderFrame()
    {
        // `executed` lives on between calls, so a record runs once, even when it found no factory
        // and had no effect.
        for (; executed < proxies.records.size(); ++executed) {
            qetest::QeRecordingProxyManager::Record& record = proxies.records[executed];
            // Looked up for each record, as a system may join between two frames. Without a
            // factory a create leaves the proxy with no object, and later commands to that proxy
            // are then passed over.
            qevo::QeRnObjectFactory* factory = current->findFactory(record.proxy->kind);
            if (record.command == qevo::QE_RN_COMMAND_CREATE) {
                record.proxy->renderObject = factory != nullptr ? factory->createObject(record.payload.data()) : nullptr;
            } else if (record.command == qevo::QE_RN_COMMAND_DESTROY) {
                if (factory != nullptr)
                    factory->destroyObject(static_cast<qevo::QeRnObject*>(record.proxy->renderObject));
                record.proxy->renderObject = nullptr;
            } else if (record.proxy->renderObject != nullptr) {
                // The size covers the 16 bytes of the record's header as well as the payload.
                const qevo::QeRnCommandRecord header{record.command, uint32_t(16 + record.payload.size()), record.proxy};
                static_cast<qevo::QeRnObject*>(record.proxy->renderObject)->handleCommand(header, record.payload.data());
            }
        }
    }
    // The pixel payloads posted so far.
    std::vector<const qetest::QeRecordingProxyManager::Record*> texturePosts() const
    {
        // These point into the recorder's own list, so use them before more records are posted.
        std::vector<const qetest::QeRecordingProxyManager::Record*> out;
        for (const auto& record : proxies.records)
            if (record.command == game::GAMER_PIC_COMMAND_TEXTURE)
                out.push_back(&record);
        return out;
    }
    const game::GamerPicTextureInterface* pictureOf(uint32_t slot) { return system->getPictureForPlayer(*players.players[slot]); }
    // The texture the renderer lends under a picture's handle; null for none.
    const qevo::QeGfxTexture2D* lentTexture(const game::GamerPicTextureInterface& picture) const
    {
        return static_cast<const qevo::QeGfxTexture2D*>(current->getTextureObjects().find(picture.getHandle()));
    }
    // Updates and render frames until the slot's picture is loaded (or 30 of them).
    void loadSlot(uint32_t slot)
    {
        // The limit keeps a picture that never loads from hanging the test. The helper reports
        // nothing itself, so callers check the state afterwards. A slot that is already loaded
        // ends the loop at once.
        for (int frame = 0; frame < 30 && system->getSlot(slot)->fetchState != game::GAMER_PICTURE_LOADED; ++frame) {
            updates(1);
            renderFrame();
        }
        updates(1);
    }

    // Members are destroyed in reverse order, so the pool the others allocate from comes first and
    // the system comes after the players and avatars it points at.
    qetest::QeTestPool root;
    qevo::QeMemoryContextTable table;
    qetest::QeRecordingProxyManager proxies;
    qevo::QeRnPluginHost host{root, nullptr, nullptr};
    qevo::QeRnPluginHost rejoined{root, nullptr, nullptr}; // a renderer that comes after the first
    qevo::QeRnPluginHost* current = &host;                 // the published renderer's
    qevo::QeGfxNullBackend backend;
    std::unique_ptr<qevo::QeGfxDX11> device;
    FakePlayers players;
    FakeAvatars avatars;
    std::unique_ptr<GamerPictureSystem> system;
    std::vector<Loaded> loaded;
    // Index of the first record that renderFrame has not yet run.
    size_t executed = 0;
};

TEST_F(hud_services_gamer_pictures, APlayersPictureLoadsOnceTheRenderSideHasItsTextureAndTheDefaultShowsUntilThen)
{
    ASSERT_NO_FATAL_FAILURE(start());
    players.show(3, kUserA);
    avatars.avatars[kUserA].pending = 1;
    updates(4); // new id, queued and started, still fetching, fetched and posted
    ASSERT_EQ(texturePosts().size(), 1u);
    // The pixels have been posted, but the slot stays requested until the render side has made its
    // texture.
    EXPECT_EQ(system->getSlot(3)->fetchState, game::GAMER_PICTURE_REQUESTED);
    EXPECT_EQ(pictureOf(3), system->getDefaultPicture()) << "the default until the texture is made";
    updates(3);
    EXPECT_TRUE(loaded.empty()) << "the job waits on the render side";

    // The frame makes the texture, but the slot turns loaded only in the update that follows,
    // which notices it.
    renderFrame();
    updates(1);
    EXPECT_EQ(system->getSlot(3)->fetchState, game::GAMER_PICTURE_LOADED);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0].ok);
    EXPECT_EQ(loaded[0].playerIndex, 3u);
    const game::GamerPicTextureInterface* picture = pictureOf(3);
    EXPECT_EQ(picture, &system->getSlot(3)->picture);
    EXPECT_EQ(system->getPictureForSlot(3), picture);
    const qevo::QeGfxTexture2D* lent = lentTexture(*picture);
    ASSERT_NE(lent, nullptr) << "lent under the picture's handle";
    // The levels are 64, 32, 16, 8, 4, 2 and 1: seven in all.
    EXPECT_EQ(lent->getDesc().mipCount, 7u) << "64 x 64 with every level down to 1 x 1";
    EXPECT_EQ(lent->getDesc().format, 0x100Cu) << "sampled as sRGB, as the UI's own pictures";
    EXPECT_EQ(lentTexture(*system->getDefaultPicture()), nullptr);
    EXPECT_EQ(picture->getState(), game::GamerPicTextureInterface::kStateTextureMade);
    EXPECT_EQ(system->getPictureForSlot(4), system->getDefaultPicture());
    // Slot 4 has no player and slot 12 is past the last one; both give the default picture rather
    // than null.
    EXPECT_EQ(system->getPictureForSlot(12), system->getDefaultPicture());

    // The command carries the 64 x 64 pixels with red and blue swapped.
    const auto* post = texturePosts()[0];
    game::GamerPicTextureRequest request;
    // The payload is the request followed directly by its pixels, 16,384 bytes of them.
    ASSERT_GE(post->payload.size(), sizeof(request) + 64 * 64 * 4);
    // Copied out, because the payload is a plain run of bytes with no promise of the struct's
    // alignment.
    memcpy(&request, post->payload.data(), sizeof(request));
    EXPECT_EQ(request.width, 64u);
    EXPECT_EQ(request.height, 64u);
    EXPECT_EQ(request.bytes, 64u * 64u * 4u) << "a 64 x 64 avatar fits the job's buffer";
    const uint8_t* first = post->payload.data() + sizeof(request);
    // The avatar wrote 0x11, 0x40, 0, 0xFF; with the first and third bytes exchanged it reads 0,
    // 0x40, 0x11, 0xFF.
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[1], 0x40);
    EXPECT_EQ(first[2], 0x11);
    EXPECT_EQ(first[3], 0xFF);
    updates(20);
    EXPECT_EQ(avatars.fetched[kUserA], 1u) << "a loaded picture is not fetched again";
}

TEST_F(hud_services_gamer_pictures, TwoPlayersWithOneUserIdMakeOneFetchAndShareItsPicture)
{
    ASSERT_NO_FATAL_FAILURE(start());
    players.show(1, kUserA);
    players.show(5, kUserA);
    players.show(7, kUserB);
    // Frames enough for two fetches, one after the other, each with its texture made on the render
    // side.
    for (int frame = 0; frame < 12; ++frame) {
        updates(1);
        renderFrame();
    }
    EXPECT_EQ(avatars.fetched[kUserA], 1u);
    EXPECT_EQ(avatars.fetched[kUserB], 1u);
    EXPECT_EQ(texturePosts().size(), 2u);
    EXPECT_EQ(pictureOf(1), &system->getSlot(1)->picture);
    // Compares addresses: slot 5 shows slot 1's own picture object, not a second copy of the same
    // pixels.
    EXPECT_EQ(pictureOf(5), pictureOf(1)) << "the loaded slot of the same id";
    EXPECT_EQ(pictureOf(7), &system->getSlot(7)->picture);
}

TEST_F(hud_services_gamer_pictures, AUserIdThatChangesDuringItsFetchCancelsItAndTheSlotFetchesTheNewOne)
{
    ASSERT_NO_FATAL_FAILURE(start());
    players.show(2, kUserA);
    // Long enough that A is still pending after the three updates below, so the change of id falls
    // in the middle of its fetch.
    avatars.avatars[kUserA].pending = 5;
    updates(3); // A is being fetched
    ASSERT_TRUE(system->getLoader()->getJob().isBusy());
    players.show(2, kUserB);
    updates(1);
    // The update that notices the new id only drops the old fetch; asking for B is left to the
    // updates after it.
    EXPECT_EQ(system->getSlot(2)->fetchState, game::GAMER_PICTURE_IDLE);
    for (int frame = 0; frame < 20; ++frame) {
        updates(1);
        renderFrame();
    }
    // The abandoned fetch reports to the callback as well as the one that loads, hence two or
    // more.
    ASSERT_GE(loaded.size(), 2u);
    EXPECT_EQ(system->getSlot(2)->fetchState, game::GAMER_PICTURE_LOADED);
    EXPECT_TRUE(system->getSlot(2)->userId.equals(qevo::QeOnlineUserId(kUserB)));
    EXPECT_EQ(pictureOf(2), &system->getSlot(2)->picture);
    const auto posts = texturePosts();
    // Index 2 holds the red byte after the swap, which is the low byte of the user id.
    const uint8_t* last = posts.back()->payload.data() + sizeof(game::GamerPicTextureRequest);
    EXPECT_EQ(last[2], 0x22) << "B's pixels are the last posted";
}

TEST_F(hud_services_gamer_pictures, AFailedFetchLeavesItsSlotAtTheDefaultUntilItsUserIdChanges)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // A width of 0 makes the fake answer eFailed at the first ask.
    avatars.avatars[kUserA] = FakeAvatars::Avatar{0, 0, 0};   // no avatar
    avatars.avatars[kUserB] = FakeAvatars::Avatar{0, 65, 64}; // 16,640 bytes: over the buffer
    players.show(0, kUserA);
    players.show(1, kUserB);
    for (int frame = 0; frame < 12; ++frame) {
        updates(1);
        renderFrame();
    }
    EXPECT_EQ(system->getSlot(0)->fetchState, game::GAMER_PICTURE_FAILED);
    EXPECT_EQ(system->getSlot(1)->fetchState, game::GAMER_PICTURE_FAILED);
    EXPECT_TRUE(texturePosts().empty());
    EXPECT_EQ(pictureOf(0), system->getDefaultPicture());
    EXPECT_EQ(pictureOf(1), system->getDefaultPicture());
    // A failure is reported through the same callback as a success, with `ok` false.
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_FALSE(loaded[0].ok);
    // Taken once the fetch has failed, so the ten updates after it would show a retry as a higher
    // count.
    const uint32_t asked = avatars.asked[kUserA];
    updates(10);
    EXPECT_EQ(avatars.asked[kUserA], asked) << "not asked again";

    // A third id with no entry in the map, so it gets the default 64 x 64 avatar; the new id is
    // what frees the slot from its failed state.
    players.show(0, kUserB + 1);
    for (int frame = 0; frame < 8; ++frame) {
        updates(1);
        renderFrame();
    }
    EXPECT_EQ(system->getSlot(0)->fetchState, game::GAMER_PICTURE_LOADED);
}

// Nothing would ever make the texture: the fetch fails and the next one goes ahead.
TEST_F(hud_services_gamer_pictures, WithoutARendererAFetchFailsRatherThanHoldTheQueue)
{
    ASSERT_NO_FATAL_FAILURE(start());
    players.show(0, kUserA);
    players.show(1, kUserB);
    {
        // With no proxy manager published the pixels have nowhere to be posted, which is how the
        // missing renderer is played.
        qevo::qeRnSetProxyObjectManager(nullptr);
        updates(10);
        // Put back before the checks, because TearDown still needs the recorder to carry out the
        // pictures' destruction.
        qevo::qeRnSetProxyObjectManager(&proxies);
    }
    EXPECT_EQ(system->getSlot(0)->fetchState, game::GAMER_PICTURE_FAILED);
    EXPECT_EQ(system->getSlot(1)->fetchState, game::GAMER_PICTURE_FAILED);
    // B was asked for and delivered, so A's failure did release the queue for it.
    EXPECT_EQ(avatars.fetched[kUserB], 1u);
}

TEST_F(hud_services_gamer_pictures, APlatformUserOfThisMachineAndAPlayerWithoutAnIdGetTheDefault)
{
    ASSERT_NO_FATAL_FAILURE(start());
    players.show(0, kUserA);
    // An id of 0 makes onlineUserIdOf return false, so no fetch begins and the slot stays idle.
    players.show(1, 0);
    for (int frame = 0; frame < 8; ++frame) {
        updates(1);
        renderFrame();
    }
    // Loaded first, so that the default shown below comes from the platform flag and not from a
    // missing picture.
    ASSERT_EQ(system->getSlot(0)->fetchState, game::GAMER_PICTURE_LOADED);
    EXPECT_EQ(pictureOf(0), &system->getSlot(0)->picture);
    // No update runs between this and the check: the flag is read when the picture is asked for,
    // and it outranks a loaded one.
    players.platformUser[0] = true;
    EXPECT_EQ(pictureOf(0), system->getDefaultPicture());
    EXPECT_EQ(pictureOf(1), system->getDefaultPicture());
    EXPECT_EQ(system->getSlot(1)->fetchState, game::GAMER_PICTURE_IDLE);
}

// A renderer that joins later remakes the pictures, so their commands reach its factory, and a
// loaded slot fetches again into its new texture.
TEST_F(hud_services_gamer_pictures, ARendererThatJoinsLaterGetsEveryPictureAgain)
{
    // Initialised without synchronise, unlike start(), so the system has registered no factory
    // with the renderer.
    ASSERT_EQ(system->initialise(), qevo::QE_OK);
    players.show(4, kUserA);
    updates(6);
    // These records are now used up without effect, so the slot can only load if joining posts
    // them anew.
    renderFrame(); // no factory yet: no objects
    EXPECT_EQ(system->getSlot(4)->fetchState, game::GAMER_PICTURE_REQUESTED);
    system->synchronise(device.get());
    // A second call with the same renderer must be harmless, as it is made again while nothing has
    // changed.
    system->synchronise(device.get()); // joined once
    for (int frame = 0; frame < 8; ++frame) {
        updates(1);
        renderFrame();
    }
    EXPECT_EQ(system->getSlot(4)->fetchState, game::GAMER_PICTURE_LOADED);
    EXPECT_NE(lentTexture(*pictureOf(4)), nullptr);
}

// A loaded slot's picture is named "GamerPics.<slot>" for the screens, as the texture object the
// renderer lends under the picture's handle; another user's picture at another size is a new
// texture under the same name, and the one before is no longer lent.
TEST_F(hud_services_gamer_pictures, ALoadedPictureIsNamedForTheScreensAndAPictureRemadeAtANewSizeLendsOnlyItsNew)
{
    qevo::QeUIOverrideTable overrides(root);
    ASSERT_NO_FATAL_FAILURE(start());
    // start() has already joined the renderer without a table; this call hands over the one where
    // the names are to go.
    system->synchronise(device.get(), &overrides);
    const uint32_t key = qevo::qeUIHashName("GamerPics.5");
    players.show(5, kUserA);
    updates(3);
    // Three updates and no render frame leave the picture short of loaded, and until then the
    // screens find no record under its name.
    EXPECT_EQ(overrides.find(key), nullptr) << "named once loaded";
    loadSlot(5);
    ASSERT_EQ(system->getSlot(5)->fetchState, game::GAMER_PICTURE_LOADED);
    const game::GamerPicTextureInterface& picture = system->getSlot(5)->picture;
    const qevo::QeUIOverride* named = overrides.find(key);
    ASSERT_NE(named, nullptr);
    // Only the texture-object bit is set, so the override touches nothing else of what it is
    // applied to.
    EXPECT_EQ(named->setBits, uint32_t(qevo::QeUIOverride::textureObjectSet));
    EXPECT_EQ(named->textureObject, picture.getHandle());
    const qevo::QeGfxTexture2D* first = lentTexture(picture);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getDesc().width, 64u);

    avatars.avatars[kUserB].width = 32;
    avatars.avatars[kUserB].height = 16;
    players.show(5, kUserB);
    // Without this update the slot would still count as loaded with A's picture, and loadSlot
    // would stop before B was fetched.
    updates(1); // the changed id leaves the slot idle
    loadSlot(5);
    ASSERT_EQ(system->getSlot(5)->fetchState, game::GAMER_PICTURE_LOADED);
    EXPECT_EQ(avatars.fetched[kUserB], 1u);
    const qevo::QeGfxTexture2D* second = lentTexture(picture);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getDesc().width, 32u);
    EXPECT_EQ(second->getDesc().height, 16u);
    // The longer side decides: 32, 16, 8, 4, 2 and 1 make six levels.
    EXPECT_EQ(second->getDesc().mipCount, 6u) << "32 x 16 down to 1 x 1";
    EXPECT_EQ(current->getTextureObjects().size(), 1u) << "the texture before is not lent beside it";
    // Compares the record's address, so a pointer looked up before the change of picture is still
    // good after it.
    EXPECT_EQ(overrides.find(key), named) << "the name's record stays where it was";
    EXPECT_EQ(named->textureObject, picture.getHandle());
}

// When the renderer goes and another comes, every picture is made again under its handle, so
// the names the screens hold still find it; the new renderer lends nothing until its texture is
// made, and the old one's object withdrew its own as it went.
TEST_F(hud_services_gamer_pictures, ARejoinedRendererLendsThePictureUnderTheNameItHadOnceMadeAgain)
{
    qevo::QeUIOverrideTable overrides(root);
    ASSERT_NO_FATAL_FAILURE(start());
    system->synchronise(device.get(), &overrides);
    players.show(2, kUserA);
    loadSlot(2);
    ASSERT_EQ(system->getSlot(2)->fetchState, game::GAMER_PICTURE_LOADED);
    // Kept to show that the rejoin makes the picture again under the same handle, which is what
    // the named record stores.
    const uint64_t handle = system->getSlot(2)->picture.getHandle();
    ASSERT_NE(lentTexture(system->getSlot(2)->picture), nullptr);

    qevo::qeRnSetPluginHost(&rejoined);
    // The helpers follow `current`, so from here renderFrame and lentTexture work on the new
    // renderer, and the old one has to be asked through `host`.
    current = &rejoined;
    system->synchronise(device.get(), &overrides);
    EXPECT_EQ(system->getSlot(2)->picture.getHandle(), handle);
    // Joining took the slot out of its loaded state, since the new renderer has none of its
    // pixels, so it fetches again.
    EXPECT_NE(system->getSlot(2)->fetchState, game::GAMER_PICTURE_LOADED);
    EXPECT_EQ(lentTexture(system->getSlot(2)->picture), nullptr);
    loadSlot(2);
    ASSERT_EQ(system->getSlot(2)->fetchState, game::GAMER_PICTURE_LOADED);
    EXPECT_NE(lentTexture(system->getSlot(2)->picture), nullptr);
    EXPECT_EQ(host.getTextureObjects().find(handle), nullptr) << "the old renderer's object withdrew it";
    const qevo::QeUIOverride* named = overrides.find(qevo::qeUIHashName("GamerPics.2"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->textureObject, handle);
}

TEST_F(hud_services_gamer_pictures, WithoutItsPoolThereIsNoLoaderAndEveryPictureIsTheDefault)
{
    qevo::QeMemoryContextTable empty;
    // Replaces the table given in SetUp and must come before initialise, which looks for the pool
    // there.
    system->setMemoryContexts(&empty);
    EXPECT_EQ(system->initialise(), qevo::QE_EFAULT);
    EXPECT_EQ(system->getLoader(), nullptr);
    players.show(0, kUserA);
    // With no loader the updates have nothing to start a fetch with, so the slot never leaves idle
    // even though its player has an id.
    updates(10);
    EXPECT_EQ(system->getSlot(0)->fetchState, game::GAMER_PICTURE_IDLE);
    EXPECT_EQ(pictureOf(0), system->getDefaultPicture());
}

// The platform's avatars: the first ask waits for the user's information; then the 64 x 64 RGBA
// picture; none when the platform shows no avatars.
TEST(hud_services_gamer_picture_avatars, ThePlatformsAvatarArrivesAfterTheUsersInformation)
{
    const std::string root = qetest::scratchDir("gamer_picture_avatars");
    // Set before SteamAPI_Init so that data looked up under this directory belongs to the test and
    // not to the user running it.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    ASSERT_TRUE(steam::SteamAPI_Init());
    game::SteamGamerPictureAvatars avatars;
    std::vector<uint8_t> pixels(game::GamerPictureFetchJob::kPixelBytes);
    uint32_t width = 0, height = 0;
    const qevo::QeOnlineUserId user(steam::MakeIndividualSteamID(9));
    // The same call is simply repeated until it stops answering ePending, which is the behaviour
    // that FakeAvatars' `pending` count imitates.
    EXPECT_EQ(avatars.fetch(user, pixels.data(), uint32_t(pixels.size()), &width, &height), GamerPictureAvatars::ePending);
    EXPECT_EQ(avatars.fetch(user, pixels.data(), uint32_t(pixels.size()), &width, &height), GamerPictureAvatars::eFetched);
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 64u);
    EXPECT_EQ(pixels[3], 0xFF);
    // One byte short of the 16,384 the picture needs; it is refused outright rather than cut off.
    EXPECT_EQ(avatars.fetch(user, pixels.data(), 64 * 64 * 4 - 1, &width, &height), GamerPictureAvatars::eFailed)
        << "a buffer too small";
    // The setting belongs to the platform and not to `avatars`, so it is switched back on below
    // for whatever runs next.
    steam::SetAvatarsShown(false);
    EXPECT_EQ(avatars.fetch(user, pixels.data(), uint32_t(pixels.size()), &width, &height), GamerPictureAvatars::eFailed);
    steam::SetAvatarsShown(true);
    steam::SteamAPI_Shutdown();
    // Asking after the platform has shut down has to come back as an ordinary failure, as the
    // object may outlive it.
    EXPECT_EQ(avatars.fetch(user, pixels.data(), uint32_t(pixels.size()), &width, &height), GamerPictureAvatars::eFailed)
        << "no platform";
}

} // namespace gamer_picture_test
