// hud_frame: draws the HUD of a scripted race moment by OpenGL (EGL, llvmpipe) through the
// renderer's UI path, as the game's HUD would show it: the HUD module over a race of 1-4 local
// players publishes its element records, the project's HUD package ("hud[N]" per player, its HUD
// controls bound to the records) drives the split-screen layout, and the UI draws it; with
// --background the picture goes over a captured race frame (its UI background colour left out).
//   hud_frame --players N --package P --layout L --fonts DIR --shaders DIR --out PNG [--background PNG] [--grid]
//             [--mode M] [--message T] [--teams N] [--banner S] [--before-start] [--finished] [--fade]
// The race moment: lap 1 of 3 with player N in position N + 4, holding two uses of KERS, a rival
// kart 12 m ahead and a little to the right of each player's camera (its id tag); with --grid the
// start sequence instead, three of the five lights lit; with --cover S the program's screen fader
// (the first HUD's) has been covering for S seconds; with --mode 6 (Total Racing) each player
// scores 25 points on the first frame, so its scoring widget pops up by its kart and launches a
// flying text; with --mode 5 (Gates) each player's kart goes through a star gate on the first
// frame, so its widget pops up with the gate row's five markers; with --message T each player is
// sent on-screen message T on the first frame; with --teams N the drivers race in N teams (the
// slot modulo N). The left pill shows only in a running Race: exits 1 when a view's left pill is
// not drawn there, or drawn in the grid's start sequence or a score mode. The start sequence is
// drawn a second after the race began, when each player's team modifier banner shows the
// player's name over the kart; with --banner S, S seconds after it (from 3 s on the banner shows
// the player's race modifier): exits 1 when a view's banner is not drawn over its kart. A racing
// moment comes after the start, when the banners have run their course. With --before-start the
// HUD module never enters its HUDs, as between the HUD's load and the race's start: exits 1 when
// anything of the HUD is drawn. With --finished every player crosses the line after a second of
// racing and the race finishes, as the results come up over it: two seconds later nothing of the
// HUD may be drawn. With --fade each view's screen fade runs half a second from clear to half
// covered in its own colour (view 0 red, 1 green, 2 blue, 3 yellow): exits 1 when a view's middle
// does not take its fade's colour.
#include "QeFrameGL.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUICamera.h"
#include "architecture/high_level/ui/layout/QeUILayoutAsset.h"
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "base/core/QeConfig.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/GameMessage.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceSystemTotalRacing.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlTable.h"
#include "osd/elements/OsdElementsBoard.h"
#include "osd/elements/OsdElementsRace.h"
#include "osd/elements/OsdElementsScoring.h"
#include "support/QeFrameCheck.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/ScreenFade.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace game;
using namespace qevo;

constexpr float kStep = 1.0f / 60.0f;
constexpr int32_t kModeGates = 5;
constexpr int32_t kModeTotalRacing = 6;
constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr uint32_t kFinishedFrames = 120; // the results' time over the finished race
constexpr uint8_t kBackground[3] = {0x14, 0x14, 0x14}; // the UI frame's clear colour, within 2
constexpr float kMomentSeconds = 1.0f;
constexpr float kBannerRunSeconds = 5.5f; // name and modifier in and out, once the lights are out

class Bus final : public GameMessageBus {
public:
    qevo::QEerrno subscribe(const char* name, MessageSubscription* s) override
    {
        s->name = name;
        subscriptions.push_back(s);
        return qevo::QE_OK;
    }
    void unsubscribe(uint32_t, MessageSubscription* s) override { std::erase(subscriptions, s); }
    void send(GameMessageHeader* record, const char* name, uint32_t size) override
    {
        record->size = size;
        for (MessageSubscription* s : std::vector<MessageSubscription*>(subscriptions)) {
            if (std::strcmp(s->name, name) == 0)
                s->handler(s->target, record);
        }
    }
    std::vector<MessageSubscription*> subscriptions;
};

class Moment final : public OsdRaceView {
public:
    static constexpr uint32_t kRivalSlot = 4; // rival of view q: slot 4 + q
    static constexpr float kViewSpacing = 100.0f; // m between the views' cameras
    explicit Moment(uint32_t count)
    {
        for (uint32_t q = 0; q < count; ++q) {
            players.push_back(std::make_unique<Player>(Player::eTypeProfile));
            players.back()->setLocalIndex(int32_t(q));
            players.back()->slotIndex = q;
            players.back()->raceData = &raceData[q];
        }
        for (uint32_t q = 0; q < 4; ++q) {
            rivals.push_back(std::make_unique<Player>(Player::eTypeAI));
            rivals.back()->slotIndex = kRivalSlot + q;
            rivals.back()->raceData = &raceData[kRivalSlot + q];
        }
    }
    Player* participant(uint32_t slot) const override
    {
        if (slot < players.size())
            return players[slot].get();
        return slot >= kRivalSlot && slot < kRivalSlot + players.size() ? rivals[slot - kRivalSlot].get() : nullptr;
    }
    bool kartState(const Player&, OsdKartState* out) const override
    {
        *out = OsdKartState{};
        out->powerupState = grid ? 0 : 2;
        out->heldId = 9;
        out->heldCount = 2;
        return true;
    }
    // The views split the screen as the split-screen layouts do; each camera looks along -z.
    bool playerView(int32_t q, OsdViewData* out) const override
    {
        if (q < 0 || q >= int32_t(players.size()))
            return false;
        static const float quarters[4][4] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f},
                                             {0.5f, 0.5f, 0.5f, 0.5f}};
        static const float halves[2][4] = {{0, 0, 1, 0.5f}, {0, 0.5f, 1, 0.5f}};
        static const float whole[4] = {0, 0, 1, 1};
        const float* viewport = players.size() == 1 ? whole : players.size() == 2 ? halves[q] : quarters[q];
        *out = OsdViewData{};
        std::copy(viewport, viewport + 4, out->viewport);
        out->camera[3][0] = float(q) * kViewSpacing;
        out->fovY = 1.0f;
        return true;
    }
    bool kartTransform(const Player& player, OsdTransform* out) const override
    {
        *out = OsdTransform{};
        const uint32_t slot = player.slotIndex;
        const bool rival = slot >= kRivalSlot;
        out->m[3][0] = float(rival ? slot - kRivalSlot : slot) * kViewSpacing + (rival ? 1.5f : 0.0f);
        out->m[3][1] = rival ? -0.5f : -1.0f;
        out->m[3][2] = rival ? -12.0f : -3.0f;
        return true;
    }
    int32_t raceFlowState() const override { return finished ? 3 : grid ? 1 : 2; }
    uint32_t localPlayerCount() const override { return uint32_t(players.size()); }
    Player* localPlayer(uint32_t q) const override { return q < players.size() ? players[q].get() : nullptr; }
    int32_t raceMode() const override { return mode; }
    int32_t startLightStep() const override { return 4; }
    bool isSafetyCarOut() const override { return false; }
    uint32_t currentLapMs(int32_t) const override { return 0; }
    int32_t currentLap(int32_t) const override { return 1; }
    int32_t lapCount() const override { return 3; }
    int32_t racePosition(int32_t q) const override { return q + 3; }
    uint32_t teamCount() const override { return teams; }
    uint32_t teamMembers(uint32_t team, Player** out, uint32_t capacity) const override
    {
        uint32_t count = 0;
        for (const auto* group : {&players, &rivals}) {
            for (const auto& player : *group) {
                if (count < capacity && player->raceData->teamIndex == int32_t(team))
                    out[count++] = player.get();
            }
        }
        return count;
    }
    // Every driver joins team slot % count.
    void formTeams(uint32_t count)
    {
        teams = count;
        for (uint32_t slot = 0; slot < 8; ++slot)
            raceData[slot].teamIndex = int32_t(slot % count);
    }

    bool parTimesMs(uint32_t*) const override { return false; }
    bool playerName(const Player& player, char* out, uint32_t capacity) const override
    {
        if (player.getLocalIndex() < 0)
            return false;
        std::snprintf(out, capacity, "Player %d", int(player.getLocalIndex()) + 1);
        return true;
    }
    // Every local driver's race modifier is the boost at the start; its label brackets the glyph.
    bool powerupsEnabled() const override { return true; }
    bool raceModifierOf(const Player& player, const char** name, const char** labelKey) const override
    {
        if (player.getLocalIndex() < 0)
            return false;
        *name = "boost_start";
        *labelKey = kModifierKey;
        return true;
    }
    const char* localise(const char* key) const override
    {
        return std::strcmp(key, kModifierKey) == 0 ? "[button] Boost off the line" : nullptr;
    }
    static constexpr const char* kModifierKey = "lng_modifier_boost_start";
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::unique_ptr<Player>> rivals;
    PlayerRaceData raceData[8];
    bool grid = false;
    bool finished = false;
    int32_t mode = 0;
    uint32_t teams = 0;
    int kartToken = 0; // the players' kart in a score mode: compared, never followed
};

// The middle of each view's left pill in the picture, as the split-screen layouts place it: the
// layout's views in UI units (the camera0 view spans 7.364 x 4.142 either side of the centre).
// No pixel of the picture away from the UI background colour.
bool nothingDrawn(const std::string& path)
{
    qetest::Frame frame;
    if (!qetest::readPng(path, &frame))
        return false;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* pixel = frame.pixel(x, y);
            if (std::abs(int(pixel[0]) - int(kBackground[0])) > 2 || std::abs(int(pixel[1]) - int(kBackground[1])) > 2) {
                fprintf(stderr, "hud_frame: the HUD is drawn at (%u, %u) (0x%02x%02x%02x)\n", x, y, pixel[2], pixel[1], pixel[0]);
                return false;
            }
        }
    }
    return true;
}

bool leftPillsAsExpected(const std::string& path, uint32_t players, bool shown)
{
    qetest::Frame frame;
    if (!qetest::readPng(path, &frame))
        return false;
    struct View {
        float cx, cy, halfWidth, halfHeight, scale;
    };
    const float w = 7.2f, h = 4.05f;
    const View single[] = {{0, 0, w, h, 1.0f}};
    const View halves[] = {{0, h / 2, w, h / 2, 0.6f}, {0, -h / 2, w, h / 2, 0.6f}};
    const View quarters[] = {{-w / 2, h / 2, w / 2, h / 2, 0.5f}, {w / 2, h / 2, w / 2, h / 2, 0.5f},
                             {-w / 2, -h / 2, w / 2, h / 2, 0.5f}, {w / 2, -h / 2, w / 2, h / 2, 0.5f}};
    const View* views = players == 1 ? single : players == 2 ? halves : quarters;
    for (uint32_t q = 0; q < players; ++q) {
        const View& v = views[q];
        const float x = v.cx - v.halfWidth + 1.4f * v.scale;
        const float y = v.cy + v.halfHeight - 0.8f * v.scale;
        const uint32_t px = uint32_t((x / 7.364f * 0.5f + 0.5f) * float(frame.width));
        const uint32_t py = uint32_t((0.5f - y / 4.142f * 0.5f) * float(frame.height));
        const uint8_t* pixel = frame.pixel(px, py);
        const bool drawn =
            std::abs(int(pixel[0]) - int(kBackground[0])) > 2 || std::abs(int(pixel[1]) - int(kBackground[1])) > 2;
        if (drawn != shown) {
            fprintf(stderr, "hud_frame: the left pill of view %u is %s at (%u, %u)\n", q, shown ? "not drawn" : "drawn",
                    px, py);
            return false;
        }
    }
    return true;
}

// Each view's banner over its kart: the panel stands over the point where the kart (1 m below
// the camera, 3 m ahead) projects.
bool bannersDrawn(const std::string& path, uint32_t players)
{
    qetest::Frame frame;
    if (!qetest::readPng(path, &frame))
        return false;
    const float kartBelowMiddle = (1.0f / 3.0f) / std::tan(0.5f); // of the view's half height
    const float panelMiddle = players == 1 ? 0.375f : 0.225f;    // layout units over the point
    for (uint32_t q = 0; q < players; ++q) {
        float cx = 0.5f, cy = 0.5f;
        if (players == 2)
            cy = q == 0 ? 0.25f : 0.75f;
        else if (players > 2) {
            cx = q % 2 == 0 ? 0.25f : 0.75f;
            cy = q < 2 ? 0.25f : 0.75f;
        }
        const float viewHalf = players == 1 ? 0.5f : 0.25f; // of the picture's height
        const uint32_t px = uint32_t(cx * float(frame.width));
        const uint32_t py = uint32_t((cy + kartBelowMiddle * viewHalf) * float(frame.height) -
                                     panelMiddle / 4.142f * 0.5f * float(frame.height));
        const uint8_t* pixel = frame.pixel(px, py);
        if (std::abs(int(pixel[0]) - int(kBackground[0])) <= 2 && std::abs(int(pixel[1]) - int(kBackground[1])) <= 2) {
            fprintf(stderr, "hud_frame: the banner of view %u is not drawn at (%u, %u)\n", q, px, py);
            return false;
        }
    }
    return true;
}

bool readFile(const char* path, std::vector<uint8_t>* out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool loadFonts(QeUIFontManager& fonts, const std::string& dir)
{
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr)
        return false;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string file = entry->d_name;
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".uifm") == 0)
            names.push_back(file.substr(0, file.size() - 5));
    }
    closedir(listing);
    for (const std::string& name : names) {
        std::vector<uint8_t> meta, db;
        char loaded[32] = {};
        if (!readFile((dir + "/" + name + ".uifm").c_str(), &meta) || !readFile((dir + "/" + name + ".uifd").c_str(), &db) ||
            fonts.loadFontMetadata(meta.data(), uint32_t(meta.size()), loaded) != QE_OK ||
            fonts.loadFontEffects(db.data(), uint32_t(db.size()), loaded) != QE_OK)
            return false;
    }
    return true;
}

void onPackageDone(void* context, uint32_t, QEerrno result)
{
    *static_cast<QEerrno*>(context) = result;
}

// The HUD over the race frame: every pixel the UI drew (not its clear colour) replaces the race's.
bool compose(const std::string& hudPath, const std::string& racePath, const std::string& outPath)
{
    qetest::Frame hud, race;
    if (!qetest::readPng(hudPath, &hud) || !qetest::readPng(racePath, &race) || hud.width != race.width ||
        hud.height != race.height)
        return false;
    for (size_t i = 0; i + 3 < hud.bgra.size(); i += 4) {
        bool clear = true;
        for (int c = 0; c < 3; ++c)
            clear = clear && std::abs(int(hud.bgra[i + c]) - int(kBackground[c])) <= 2;
        if (!clear)
            std::memcpy(&race.bgra[i], &hud.bgra[i], 3);
    }
    return qetest::writePng(outPath, race);
}

// Every local player scores 25 points at its position.
void scorePoints(GameMessageBus& bus, const Moment& moment)
{
    for (const auto& player : moment.players) {
        TotalRacingPointsMessage points{};
        points.player = player.get();
        points.racePosition = moment.racePosition(player->getLocalIndex());
        points.points = 25;
        bus.send(&points.header, "OSDTOTALRACINGPOINTS", sizeof(points));
    }
}

void sendMessage(GameMessageBus& bus, const Moment& moment, int32_t type)
{
    for (const auto& player : moment.players) {
        GameMessage message;
        message.set(uint32_t(player->getLocalIndex()), uint32_t(type), 1u, nullptr, uint32_t(-1));
        bus.send(&message.header, "OSDONSCREENMESSAGE", sizeof(message));
    }
}

// Every local player's kart goes through a star gate: a full row, worth 10 points.
void passStarGate(GameMessageBus& bus, const Moment& moment)
{
    for (const auto& player : moment.players) {
        GateCollisionMessage gate{};
        gate.kart = player->getKart();
        gate.basePoints = 0;
        gate.totalPoints = 10;
        gate.star = 1;
        bus.send(&gate.header, "GATECOLLISION", sizeof(gate));
    }
}

constexpr uint32_t kFadeColours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu}; // red in the lowest byte

// Each view's fade from clear to half covered over half a second, in the view's colour.
void fadeViews(GameMessageBus& bus, uint32_t players)
{
    for (uint32_t q = 0; q < players; ++q) {
        ScreenFadeMessage fade{};
        fade.quadrant = int32_t(q);
        fade.startOpacity = 0.0f;
        fade.endOpacity = 0.5f;
        fade.duration = 0.5f;
        fade.colour = kFadeColours[q];
        bus.send(&fade.header, "SCREENFADE", sizeof(fade));
    }
}

// The middle of each view, half covered by its fade: each colour channel of the fade's stands
// clearly above the channels it leaves out, which an untextured panel's grey would not.
bool fadesDrawn(const std::string& path, uint32_t players)
{
    qetest::Frame frame;
    if (!qetest::readPng(path, &frame))
        return false;
    for (uint32_t q = 0; q < players; ++q) {
        float cx = 0.5f, cy = 0.5f;
        if (players == 2)
            cy = q == 0 ? 0.25f : 0.75f;
        else if (players > 2) {
            cx = q % 2 == 0 ? 0.25f : 0.75f;
            cy = q < 2 ? 0.25f : 0.75f;
        }
        const uint32_t px = uint32_t(cx * float(frame.width)), py = uint32_t(cy * float(frame.height)) + 40;
        const uint8_t* bgra = frame.pixel(px, py);
        const uint8_t rgb[3] = {bgra[2], bgra[1], bgra[0]};
        int lowestLit = 255, highestDark = 0;
        for (uint32_t c = 0; c < 3; ++c) {
            const bool lit = ((kFadeColours[q] >> (8 * c)) & 0xFFu) != 0;
            if (lit)
                lowestLit = std::min(lowestLit, int(rgb[c]));
            else
                highestDark = std::max(highestDark, int(rgb[c]));
        }
        if (lowestLit < highestDark + 40) {
            fprintf(stderr, "hud_frame: view %u's fade is not its colour at (%u, %u): %02x%02x%02x\n", q, px, py,
                    rgb[0], rgb[1], rgb[2]);
            return false;
        }
    }
    return true;
}

// Every player crosses the line in its position and the race flow finishes the race.
void finish(GameMessageBus& bus, Moment& moment)
{
    for (uint32_t q = 0; q < moment.players.size(); ++q)
        moment.raceData[q].finished = 1;
    moment.finished = true;
    GameMessageHeader finished{};
    bus.send(&finished, "RACE_FLOW_FINISHED", sizeof(finished));
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t playerCount = 1;
    const char *stagesPath = nullptr, *packagePath = nullptr, *layoutPath = nullptr, *fontDir = nullptr, *shaderDir = nullptr,
               *outPath = nullptr, *backgroundPath = nullptr;
    bool grid = false;
    bool beforeStart = false;
    bool finishRace = false;
    bool fade = false;
    int32_t raceMode = 0;
    int32_t messageType = -1;
    uint32_t teams = 0;
    float bannerSeconds = -1.0f; // the moment's own second
    float coverSeconds = -1.0f; // no cover
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--grid" || key == "--before-start" || key == "--finished" || key == "--fade") {
            (key == "--grid" ? grid : key == "--finished" ? finishRace : key == "--fade" ? fade : beforeStart) = true;
            --i;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const char* value = argv[i + 1];
        if (key == "--mode")
            raceMode = std::atoi(value);
        else if (key == "--message")
            messageType = std::atoi(value);
        else if (key == "--teams")
            teams = uint32_t(std::strtoul(value, nullptr, 10));
        else if (key == "--players")
            playerCount = uint32_t(std::strtoul(value, nullptr, 10));
        else if (key == "--stages")
            stagesPath = value;
        else if (key == "--package")
            packagePath = value;
        else if (key == "--layout")
            layoutPath = value;
        else if (key == "--fonts")
            fontDir = value;
        else if (key == "--shaders")
            shaderDir = value;
        else if (key == "--out")
            outPath = value;
        else if (key == "--background")
            backgroundPath = value;
        else if (key == "--cover")
            coverSeconds = std::strtof(value, nullptr);
        else if (key == "--banner")
            bannerSeconds = std::strtof(value, nullptr);
    }
    if (playerCount < 1 || playerCount > 4 || stagesPath == nullptr || packagePath == nullptr || layoutPath == nullptr || fontDir == nullptr ||
        shaderDir == nullptr || outPath == nullptr) {
        fprintf(stderr, "usage: hud_frame --players N --stages S --package P --layout L --fonts DIR --shaders DIR --out PNG "
                        "[--background PNG] [--grid] [--cover SECONDS] [--mode M] [--message T] [--teams N] [--banner S] [--before-start] "
                        "[--finished] [--fade]\n");
        return 2;
    }
    std::vector<uint8_t> stagesBytes, packageBytes, layoutBytes;
    if (!readFile(stagesPath, &stagesBytes) || !readFile(packagePath, &packageBytes) ||
        !readFile(layoutPath, &layoutBytes)) {
        fprintf(stderr, "hud_frame: cannot read the stages, the package or the layout\n");
        return 1;
    }
    std::vector<uint8_t> range(64u << 20);
    QeMemoryHeap heap(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("hud_frame"), 32));
    std::vector<uint8_t> configRange(1u << 20);
    QeMemoryHeap configHeap(configRange.data(), uint32_t(configRange.size()), QeHeapDesc(QeAllocDesc("hud_config"), 16));
    int status = 0;
    {
        Bus bus;
        Moment moment(playerCount);
        moment.grid = grid;
        moment.mode = raceMode;
        if (teams > 0)
            moment.formTeams(teams);
        if (raceMode != 0) {
            for (auto& player : moment.players)
                player->setKart(reinterpret_cast<Kart*>(&moment.kartToken));
        }
        QeConfig config;
        config.init(configHeap);
        config.set("Hud.visible", "true");
        QeUISystem system(heap);
        if (system.initialise(heap, 0, nullptr) != QE_OK || !loadFonts(*system.getFontManager(), fontDir)) {
            fprintf(stderr, "hud_frame: the UI system or its fonts did not start\n");
            return 1;
        }
        addOsdControlFactories(*system.getOwner(), *system.getControlFactories());
        // The first HUD holds the program's screen fader, a front-end control.
        QeUIOwner& owner = *system.getOwner();
        auto* fader = qeNewFromPool<ui::QeUIControlFactory<ui::UIFullScreenControl>>(&owner.getAllocator(), &owner, 0u);
        if (fader == nullptr || system.getControlFactories()->add(fader) != QE_OK) {
            fprintf(stderr, "hud_frame: the screen fader's control was not registered\n");
            return 1;
        }
        system.setCamera("camera0", 0.78539816f, 16.0f / 9.0f, 0.1f, 100.0f, QeVector4{0, 0, 10, 1},
                         QeVector4{0, 0, 0, 1});
        auto module = std::make_unique<OsdModule>();
        OsdModule::Links links;
        links.config = &config;
        links.pool = &heap;
        module->setLinks(links);
        module->setRaceView(&moment);
        module->initialise();
        OsdTuning& tuning = const_cast<OsdTuning&>(module->getTuning());
        tuning.lightsInOffset = 0.1f;
        tuning.idFarDepthMax = 60.0f;
        tuning.idFarDepthMin = 50.0f;
        tuning.idNearDepthMax = 1.0f;
        tuning.idNearDepthMin = 3.0f;
        tuning.idConeRadiusMax = 1.0f;
        tuning.idConeRadiusMin = 0.8f;
        tuning.idScaleNear = 1.0f;
        tuning.idScaleFar = 0.5f;
        tuning.idHeightAboveKart = 1.0f;
        tuning.confettiFadeSpeed = 1.0f;
        tuning.scoringAttach[0][1] = 1.5f;
        tuning.flyingFadeOutMin = 0.5f;
        tuning.flyingFadeOutMax = 1.0f;
        tuning.flyingSpeedMed = 2.0f;
        module->activate();

        // The HUD's scenes are the stages package's: it loads first.
        QeUIPackageDocument stages(*system.getOwner(), *system.getControlFactories());
        QEerrno stagesResult = QE_EAGAIN;
        uint32_t stagesNumber = 0;
        QeUIPackageDocument package(*system.getOwner(), *system.getControlFactories());
        QEerrno packageResult = QE_EAGAIN;
        uint32_t packageNumber = 0;
        QeUILayoutAsset layout;
        if (stages.open(stagesBytes.data(), uint32_t(stagesBytes.size())) != QE_OK ||
            system.onUIAssetLoad(stages, &stagesNumber, &onPackageDone, &stagesResult) != QE_OK ||
            package.open(packageBytes.data(), uint32_t(packageBytes.size())) != QE_OK ||
            layout.bind(layoutBytes.data(), uint32_t(layoutBytes.size())) != QE_OK) {
            fprintf(stderr, "hud_frame: the package or the layout is no UI document\n");
            return 1;
        }
        system.onUIAssetLoad(package, &packageNumber, &onPackageDone, &packageResult);
        system.onLayoutAssetLoad(layout);
        for (uint32_t step = 0; step < 600 && (system.getPendingLayouts() > 0 || system.getQueuedPackages() > 0); ++step)
            system.update(kStep);
        for (uint32_t q = 0; q < playerCount; ++q) {
            char scene[32], screen[32];
            std::snprintf(scene, sizeof(scene), "hud_scene[%u]", q);
            std::snprintf(screen, sizeof(screen), "hud[%u]", q);
            if (system.attachToControl("main_stage", scene, screen) != QE_OK)
                fprintf(stderr, "hud_frame: %s did not open in %s\n", screen, scene);
            // As the HUD module enters each HUD it opens (its activation above came before the scenes).
            char entry[32];
            std::snprintf(entry, sizeof(entry), "hud_enter[%u]", q);
            if (!beforeStart)
                system.activateEntryPoint(entry);
        }
        if (layout.root == nullptr || packageResult != QE_OK) {
            fprintf(stderr, "hud_frame: the HUD did not load (%d, %d)\n", int(layout.result), int(packageResult));
            status = 1;
        } else {
            GameMessageHeader begin{};
            bus.send(&begin, "RACE_FLOW_BEGIN", sizeof(begin));
            if (!grid) {
                GameMessageHeader start{};
                bus.send(&start, "RACE_FLOW_START", sizeof(start));
                for (uint32_t frame = 0; frame < uint32_t(kBannerRunSeconds / kStep); ++frame) {
                    module->update(kStep);
                    system.update(kStep);
                    system.refreshLayout();
                }
            }
            const float momentSeconds = bannerSeconds >= 0.0f ? bannerSeconds : kMomentSeconds;
            const uint32_t momentFrames = uint32_t(momentSeconds / kStep + 0.5f);
            const uint32_t coverFrames = coverSeconds >= 0.0f ? uint32_t(coverSeconds / kStep + 0.5f) : 0u;
            const uint32_t finishedFrames = finishRace ? kFinishedFrames : 0u;
            for (uint32_t frame = 0; frame < momentFrames + coverFrames + finishedFrames; ++frame) {
                if (frame == momentFrames && finishRace)
                    finish(bus, moment);
                if (frame == 1 && fade)
                    fadeViews(bus, playerCount);
                if (frame == momentFrames && coverSeconds >= 0.0f) {
                    if (ui::programScreenFader() == nullptr) {
                        fprintf(stderr, "hud_frame: no screen fader to cover with\n");
                        status = 1;
                        break;
                    }
                    ui::programScreenFader()->cover();
                }
                if (frame == 1 && raceMode == kModeTotalRacing)
                    scorePoints(bus, moment);
                if (frame == 1 && raceMode == kModeGates)
                    passStarGate(bus, moment);
                if (frame == 1 && messageType >= 0)
                    sendMessage(bus, moment, messageType);
                module->update(kStep);
                system.update(kStep);
                system.refreshLayout();
                system.beginRenderFrame();
                system.renderStep();
            }
            const QeUICamera* camera = system.findCamera("camera0");
            const std::string hudPath = backgroundPath != nullptr ? std::string(outPath) + ".hud.png" : outPath;
            if (status != 0 || camera == nullptr || !qeDrawFrameGL(system, *camera, kWidth, kHeight, shaderDir, fontDir, hudPath.c_str()) ||
                !(beforeStart || finishRace ? nothingDrawn(hudPath)
                                            : leftPillsAsExpected(hudPath, playerCount, !grid && raceMode == 0)) ||
                (fade && !fadesDrawn(hudPath, playerCount)) || (grid && !bannersDrawn(hudPath, playerCount)))
                status = 1;
            else if (backgroundPath != nullptr && !compose(hudPath, backgroundPath, outPath)) {
                fprintf(stderr, "hud_frame: %s could not go over %s\n", hudPath.c_str(), backgroundPath);
                status = 1;
            }
        }
        module->deactivate();
        module->shutdown();
        module.reset();
        system.unloadLayout(layout);
        system.shutdown();
        config.release();
    }
    return status;
}
