// Channels, cues and the routing events of split-screen play.
#include "audio/GameAudioPlayer.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "audio/AudioRaceView.h"
#include "audio/SoundCueTable.h"

namespace game {

namespace {

// Routing events by category 2-11 and player 0-3. Category 10 does not ascend with the player.
const uint32_t s_routing[10][4] = {
    {0x1D045EB3u, 0x1D045EB4u, 0x1D045EB5u, 0x1D045EB6u}, {0x08FCF38Fu, 0x08FCF390u, 0x08FCF391u, 0x08FCF392u},
    {0x21BB72CFu, 0x21BB72D0u, 0x21BB72D1u, 0x21BB72D2u}, {0x0DFCBB4Fu, 0x0DFCBB50u, 0x0DFCBB51u, 0x0DFCBB52u},
    {0xFA3E9030u, 0xFA3E9031u, 0xFA3E9032u, 0xFA3E9033u}, {0xE6806511u, 0xE6806512u, 0xE6806513u, 0xE6806514u},
    {0xD2C239F2u, 0xD2C239F3u, 0xD2C239F4u, 0xD2C239F5u}, {0xBF040ED3u, 0xBF040ED4u, 0xBF040ED5u, 0xBF040ED6u},
    {0xAB45E3B4u, 0xAB45E3B7u, 0xAB45E3B5u, 0xAB45E3B6u}, {0x9787B895u, 0x9787B896u, 0x9787B897u, 0x9787B898u},
};
// Row 0 of the table belongs to this category, so look-ups subtract it; the bound of ten rows in
// routingEventId must change together with the table.
constexpr uint32_t kFirstRoutedCategory = 2;

} // namespace

// setChannelParameter indexes this array at run time, which needs a definition with storage;
// before C++17 the in-class declaration alone would fail to link.
constexpr uint32_t GameAudioPlayer::kParameterIds[];

GameAudioPlayer::~GameAudioPlayer()
{
    // The test decrements after comparing, so the body sees 3, 2, 1, 0 and the unsigned counter
    // never indexes with a wrapped value.
    for (uint32_t player = kChannels; player-- > 0;)
        qevo::qeSoundReleaseGameObject(&channels[player]);
}

void GameAudioPlayer::createChannels()
{
    // Channels that already exist are skipped, so a second call only fills the gaps.
    for (qevo::QeSoundGameObjectRef& channel : channels)
        if (channel.isEmpty())
            qevo::qeSoundCreateGameObject(&channel);
    // Set whatever the creations returned, which is why the playing methods also test their own
    // channel for emptiness.
    enabled = true;
}

void GameAudioPlayer::destroyChannels()
{
    for (qevo::QeSoundGameObjectRef& channel : channels)
        if (!channel.isEmpty())
            qevo::qeSoundDestroyGameObject(&channel);
    enabled = false;
}

uint32_t GameAudioPlayer::routingEventId(uint32_t category, uint32_t player)
{
    if (category < kFirstRoutedCategory || category >= kFirstRoutedCategory + 10 || player >= kChannels)
        return 0;
    // Category 10 with player 1 reads s_routing[8][1], 0xAB45E3B7; adding the player to the first
    // id would give 0xAB45E3B5, which is player 2's.
    return s_routing[category - kFirstRoutedCategory][player];
}

bool GameAudioPlayer::playCue(uint32_t index, uint32_t player, uint32_t category)
{
    // Tested here as well as in play, so that a refused request does not touch the cue table.
    if (!enabled || player >= kChannels || channels[player].isEmpty())
        return false;
    return play(cues->getCue(index), player, category);
}

bool GameAudioPlayer::play(qevo::QeSoundEventDescriptionHandle handle, uint32_t player, uint32_t category)
{
    if (!enabled || player >= kChannels || channels[player].isEmpty())
        return false;
    qevo::QeSoundGameObject* channel = channels[player].get();
    if (!channel->playEvent(handle))
        return false;
    // Without a race view, or with layout 0, there is one screen and no routing event is needed.
    const bool split = race != nullptr && race->getLayout() != 0;
    const uint32_t routingId = routingEventId(category, player);
    if (split && routingId != 0) {
        qevo::QeSoundEventDescriptionHandle routing;
        // The routing event follows the cue on the same channel, and a failure here does not
        // change the result: the cue has already started.
        if (qevo::qeSoundFindEvent(routing, routingId) == qevo::QE_OK)
            channel->playEvent(routing);
    }
    return true;
}

bool GameAudioPlayer::setChannelParameter(uint32_t entry, float value, int32_t player)
{
    // The sign is tested before the player is used as an index, so -1 is refused and does not wrap
    // to a huge one.
    if (!enabled || player < 0 || player >= int32_t(kChannels) || entry >= kParameters || channels[player].isEmpty())
        return false;
    return channels[player].get()->setGameParameter(kParameterIds[entry], value) == qevo::QE_OK;
}

} // namespace game
