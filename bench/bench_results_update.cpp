// The results screen's share of a UI update: twelve rows of a championship race while the points
// count, each row's seven texts and two pictures as the marshal gives them (the screen's facts,
// the row's text into the UI string: 108 fields a frame), against the same texts
// made by fmt::format_to (libfmt-dev) into the same strings. Goal: at most 2x the reference and
// under 0.3 ms a frame on one core.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "gameplay/event_structure/ResultsCounting.h"
#include "support/QeTestPool.h"
#include "ui/controls/ResultsControls.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstring>

using namespace qevo;

namespace {

// Also the length of kNames in player(), so the two have to grow together.
constexpr uint32_t kRows = 12;
// One benchmark iteration stands for one frame at 60 Hz.
constexpr float kStep = 1.0f / 60.0f;
// The order matters: a field's index picks its slot in Screen::texts, and the fmt reference writes
// out[0] to out[6] by hand in this same order.
constexpr const char* kTextFields[] = {"player_id",  "position",    "player_name", "player_slogan",
                                       "race_time",  "race_points", "champ_points"};
// Same rule for Screen::pictures: the driver is slot 0 of a row and the banner slot 1.
constexpr const char* kPictureFields[] = {"driver", "player_banner"};
constexpr uint32_t kTextFieldCount = sizeof(kTextFields) / sizeof(kTextFields[0]);
constexpr uint32_t kPictureFieldCount = sizeof(kPictureFields) / sizeof(kPictureFields[0]);

struct Keys {
    const char* key;
    const char* text;
};
// The English texts the screen looks up.
const Keys kEnglish[] = {
    {"lng_point", "point"},
    {"lng_points", "points"},
    {"lng_resultsscreen_disqualified", "Disqualified"},
    {"slogan_fast", "Fast and loose"},
    {"kart_bolt", "The Bolt"},
};

// Stands in for the game's text look-up. A position key is answered from its own ending, so
// "lng_hud_pos3" gives "3th"; other keys are searched in kEnglish, and an unknown one gives null.
const char* english(void*, const char* key)
{
    // Shared by all calls: a returned position text holds only until the next position key is
    // looked up, so callers have to use or copy it at once.
    static char position[32];
    if (std::strncmp(key, "lng_hud_pos", 11) == 0) {
        std::snprintf(position, sizeof(position), "%sth", key + 11);
        return position;
    }
    for (const Keys& k : kEnglish)
        if (std::strcmp(k.key, key) == 0)
            return k.text;
    return nullptr;
}

// Twelve drivers, the first two local.
bool player(void*, int32_t id, ui::ResultsPlayer* out)
{
    // The id indexes this table unchecked and must be 0 to 11, which holds for the ids restart()
    // hands out. The names are static, so out->driver may point straight at them.
    static const char* const kNames[kRows] = {"Ann", "Bob", "Cyd", "Dee", "Eve", "Fay",
                                              "Gus", "Hal", "Ivy", "Jon", "Kim", "Lou"};
    std::snprintf(out->name, sizeof(out->name), "%s", kNames[id]);
    out->localIndex = id < 2 ? id : -1;
    out->human = id < 2;
    out->slogan = id < 2 ? "slogan_fast" : "kart_bolt";
    out->driver = kNames[id];
    out->banner = id < 2 ? "Banner.stripes" : "bolt";
    return true;
}

// Global because facts() ignores its context pointer; the Screen constructor sets it.
ui::ResultsFacts g_facts;

bool facts(void*, ui::ResultsFacts* out)
{
    *out = g_facts;
    return true;
}

// The data both benchmarks work on: the same rows, the same counting and the same kind of
// destination strings, so that only the making of the texts differs.
struct Screen {
    Screen()
    {
        // Done before any text is assigned, since the strings draw on the pool set here.
        qeUIStringSetPool(&pool);
        g_facts.setting.championship = true;
        services.facts = &facts;
        services.player = &player;
        services.localise = &english;
        restart();
    }
    ~Screen()
    {
        // Released by hand while the pool is still set. The strings' own destructors run after
        // this body, when the pool pointer is already null.
        for (QeUIString& s : texts)
            s.release();
        qeUIStringSetPool(nullptr);
    }
    // A race just finished: 12 - i race points into a total of 40 - 2i, counting at 60 a second so
    // the texts change every frame.
    void restart()
    {
        for (uint32_t i = 0; i < kRows; ++i) {
            game::ScoreResultRow& row = rows[i];
            row = game::ScoreResultRow();
            row.playerId = int32_t(i);
            row.value = 61.25f + float(i) * 1.5f;
            row.points = float(12 - i);
            // Starts at the total less the race points, which the count then adds: row 0 goes from
            // 28 to 40, row 11 from 17 to 18.
            row.champPoints = float(40 - 2 * i) - row.points;
        }
        counter = game::ResultsCounter();
        // At kStep a frame this makes 60 * 1/60 = 1 point a frame, so the whole-number texts
        // change from frame to frame.
        counter.countRate = 60.0f;
        counter.countDelay = 0.0f;
        counter.startDelay();
        // A step of zero: the counter sees the fresh rows once without any time passing.
        counter.update(0.0f, rows, kRows, game::kCountPointsIntoChampionship, false);
    }
    void count()
    {
        // Starts the race over once the count has ended, so the texts go on changing however many
        // iterations run. Both benchmarks call this inside the timed loop and bear its cost alike.
        if (counter.update(kStep, rows, kRows, game::kCountPointsIntoChampionship, false) != nullptr &&
            !counter.isCounting())
            restart();
    }

    qetest::QeTestPool pool;
    ui::ResultsScreenServices services;
    game::ScoreResultRow rows[kRows];
    game::ResultsCounter counter;
    // Row by row: field f of row r is at r * 7 + f, so the position (field 1) of row 2 is element
    // 15.
    QeUIString texts[kRows * kTextFieldCount];
    uint32_t pictures[kRows * kPictureFieldCount] = {};
};

uint32_t g_textFields[kTextFieldCount];
uint32_t g_pictureFields[kPictureFieldCount];

// Hashes the field names once, outside the timed loop, because resultsRowText and
// resultsRowPicture are given hashes.
void hashFields()
{
    for (uint32_t f = 0; f < kTextFieldCount; ++f)
        g_textFields[f] = qeUIHashName(kTextFields[f]);
    for (uint32_t f = 0; f < kPictureFieldCount; ++f)
        g_pictureFields[f] = qeUIHashName(kPictureFields[f]);
}

// What the marshal does per field: the screen's facts, the row's text into a buffer, one assign.
void BM_ResultsMarshalFields(benchmark::State& state)
{
    // Has to come before the loop: until then the hash arrays hold zeros.
    hashFields();
    Screen screen;
    for (auto _ : state) {
        screen.count();
        for (uint32_t r = 0; r < kRows; ++r) {
            for (uint32_t f = 0; f < kTextFieldCount; ++f) {
                // Asked for again for each text, 84 times a frame, because the per-field cost is
                // what is measured. The pictures need no facts.
                ui::ResultsFacts now;
                screen.services.facts(nullptr, &now);
                char text[288];
                // When this returns false, the string keeps the text it had.
                if (ui::resultsRowText(screen.services, now, screen.rows[r], r, g_textFields[f], text, sizeof(text)))
                    screen.texts[r * kTextFieldCount + f].assign(text);
            }
            for (uint32_t f = 0; f < kPictureFieldCount; ++f)
                screen.pictures[r * kPictureFieldCount + f] =
                    ui::resultsRowPicture(screen.services, screen.rows[r], g_pictureFields[f]);
        }
        benchmark::DoNotOptimize(screen.texts);
    }
    state.counters["fields_per_frame"] = double(kRows * (kTextFieldCount + kPictureFieldCount));
}
BENCHMARK(BM_ResultsMarshalFields)->Unit(benchmark::kMicrosecond);

// The same texts and picture names, formatted by fmt into one buffer each and given to the same
// strings; the look-ups are the same calls.
void BM_ResultsFmtReference(benchmark::State& state)
{
    Screen screen;
    // Falls back to the key itself when there is no text, so the result is never null for a key
    // that is not null.
    auto localised = [](const char* key) {
        const char* text = english(nullptr, key);
        return text != nullptr ? text : key;
    };
    auto assign = [](QeUIString& to, fmt::memory_buffer& buffer) {
        // An fmt buffer is not terminated, while assign is given a plain C string. Clearing keeps
        // the capacity, so the one buffer serves all fields without allocating anew.
        buffer.push_back('\0');
        to.assign(buffer.data());
        buffer.clear();
    };
    fmt::memory_buffer buffer;
    for (auto _ : state) {
        screen.count();
        for (uint32_t r = 0; r < kRows; ++r) {
            const game::ScoreResultRow& row = screen.rows[r];
            ui::ResultsPlayer who;
            player(nullptr, row.playerId, &who);
            QeUIString* out = &screen.texts[r * kTextFieldCount];
            // Only a local player gets text here: index 0 gives "lng_player1". For the others the
            // buffer stays empty and an empty string is assigned.
            if (who.localIndex >= 0)
                fmt::format_to(std::back_inserter(buffer), "lng_player{}", who.localIndex + 1);
            assign(out[0], buffer);
            char key[32];
            // The returned out points just past the last character written, which is where the
            // terminator goes; the limit of size - 1 leaves room for it.
            fmt::format_to_n(key, sizeof(key) - 1, "lng_hud_pos{}", r + 1).out[0] = '\0';
            fmt::format_to(std::back_inserter(buffer), "{}", localised(key));
            assign(out[1], buffer);
            fmt::format_to(std::back_inserter(buffer), "{}", who.name);
            assign(out[2], buffer);
            // Doubled braces print as single ones, so a human's text starts with the literal
            // {s:results_gamertag_text}.
            if (who.human)
                fmt::format_to(std::back_inserter(buffer), "{{s:results_gamertag_text}}{}", localised(who.slogan));
            else
                fmt::format_to(std::back_inserter(buffer), "{}", localised(who.slogan));
            assign(out[3], buffer);
            // Seconds to whole hundredths, then split: row 4 has 67.25 s, so 6725 gives 1 minute,
            // 67 % 60 = 7 seconds and 25, printed as 01:07.25.
            const uint32_t hundredths = uint32_t(row.value * 100.0f);
            fmt::format_to(std::back_inserter(buffer), "{:02}:{:02}.{:02}", hundredths / 6000, hundredths / 100 % 60,
                           hundredths % 100);
            assign(out[4], buffer);
            // Negative values are caught first, since converting them to unsigned would be
            // undefined. Zero points leave the text empty instead of "+0".
            const uint32_t points = row.points > 0.0f ? uint32_t(row.points) : 0u;
            if (points != 0)
                fmt::format_to(std::back_inserter(buffer), "+{}", points);
            assign(out[5], buffer);
            // The fraction is cut off before the singular is chosen, so 1.5 reads "1 point".
            const uint32_t total = uint32_t(row.champPoints);
            fmt::format_to(std::back_inserter(buffer), "{} {}", total, localised(total == 1 ? "lng_point" : "lng_points"));
            assign(out[6], buffer);
            fmt::format_to(std::back_inserter(buffer), "DriverPortraits.{}", who.driver);
            // Terminated by hand, not through assign, because a picture is kept as the hash of its
            // name and not as a string.
            buffer.push_back('\0');
            screen.pictures[r * kPictureFieldCount] = qeUIHashName(buffer.data());
            buffer.clear();
            // A human's banner is already a full name, such as Banner.stripes; the others get the
            // prefix, as in ManufacturerBanner.bolt.
            if (who.human)
                fmt::format_to(std::back_inserter(buffer), "{}", who.banner);
            else
                fmt::format_to(std::back_inserter(buffer), "ManufacturerBanner.{}", who.banner);
            buffer.push_back('\0');
            screen.pictures[r * kPictureFieldCount + 1] = qeUIHashName(buffer.data());
            buffer.clear();
        }
        benchmark::DoNotOptimize(screen.texts);
    }
    state.counters["fields_per_frame"] = double(kRows * (kTextFieldCount + kPictureFieldCount));
}
// In microseconds, the goal of 0.3 ms a frame reads as 300.
BENCHMARK(BM_ResultsFmtReference)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
