// Each picture kind has one drawing function; colours that tell pictures apart (drivers, flags,
// modifiers) come from fixed palettes by order or from a hash of the name, never from a clock or
// a random source, so a rebuild writes the same textures.
#include "FeArt.h"

#include "FeArtCanvas.h"
#include "FeArtPlayers.h"
#include "QeToolFile.h"
#include "base/core/hashing/QeMd5.h"
#include "builder/TrackSource.h"
#include "compiler/TuningSource.h"
#include "game_values/RaceOptionNames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

namespace qetool {

namespace {

constexpr float kPi = 3.14159265358979f;

// Sizes in texels, powers of two so every picture has a full mip chain.
constexpr uint32_t kThumbnailWidth = 256, kThumbnailHeight = 128;
constexpr uint32_t kFlagWidth = 128, kFlagHeight = 64;
constexpr uint32_t kSmallFlagWidth = 64, kSmallFlagHeight = 32;
constexpr uint32_t kPortraitSide = 128;
constexpr uint32_t kTrophySide = 128;
constexpr uint32_t kBadgeSide = 128;
constexpr uint32_t kRosetteSide = 64;
constexpr uint32_t kMedalSide = 64;
constexpr uint32_t kModifierSide = 64;
constexpr uint32_t kPillWidth = 128, kPillHeight = 32;

constexpr FeColour kWhite{255, 255, 255, 255};
constexpr FeColour kInk{24, 24, 32, 255};
constexpr FeColour kShadow{0, 0, 0, 90};

// One finish for cups, medals and rosettes. `body` is the main fill, from which the drawing
// functions take their darker edges, `shine` is the highlight, and `name` ends the names of the
// pictures drawn in it.
struct Metal {
    const char* name;
    FeColour body, shine;
};
// The order matters. drawFeArt counts through the first kPodiumMetals entries for the won medals
// and rosettes and takes index 3 for their "None" pictures, and unlockBadge takes index 0 for its
// cup. A new metal placed before grey would shift all of these.
constexpr Metal kMetals[] = {
    {"Gold", {232, 178, 38, 255}, {255, 234, 150, 255}},
    {"Silver", {186, 192, 204, 255}, {240, 244, 250, 255}},
    {"Bronze", {184, 110, 52, 255}, {236, 172, 120, 255}},
    {"Grey", {104, 106, 112, 255}, {150, 152, 158, 255}},
};
constexpr uint32_t kPodiumMetals = 3; // gold, silver and bronze; grey is "not won"

// Twelve hues around the wheel, one per driver in content order.
constexpr FeColour kDriverColours[] = {
    {214, 48, 49, 255},  {232, 120, 24, 255}, {226, 190, 30, 255}, {120, 190, 40, 255},
    {30, 160, 80, 255},  {24, 170, 160, 255}, {40, 140, 220, 255}, {50, 80, 200, 255},
    {120, 70, 200, 255}, {180, 60, 180, 255}, {220, 70, 140, 255}, {130, 90, 60, 255},
};

// The team colours the race names its arrows by.
struct TeamColour {
    const char* name;
    FeColour colour;
};
// The names are part of the output: drawFeArt appends each to "TeamPills." to name a picture, so
// renaming an entry renames its picture and file.
constexpr TeamColour kTeamColours[] = {
    {"Blue", {40, 90, 220, 255}},    {"Orange", {240, 130, 20, 255}},    {"Purple", {130, 60, 190, 255}},
    {"LightBlue", {90, 180, 240, 255}}, {"Yellow", {240, 210, 40, 255}}, {"Pink", {236, 110, 170, 255}},
    {"Red", {210, 40, 40, 255}},     {"DarkYellow", {190, 150, 20, 255}}, {"Marine", {20, 110, 130, 255}},
    {"Green", {40, 160, 60, 255}},
};

// The championships with a trophy of their own, numbered as the career names them.
constexpr uint32_t kOwnTrophies = 8;

// Moves each channel the fraction `by` of its way to 255 and keeps alpha; 100 with 0.35 gives 100
// + 155 * 0.35, rounded to 154. `by` must stay within 0 to 1, or the result no longer fits the
// byte.
FeColour lighter(FeColour c, float by)
{
    auto up = [by](uint8_t v) { return uint8_t(std::lround(float(v) + (255.0f - float(v)) * by)); };
    return {up(c.r), up(c.g), up(c.b), c.a};
}

// Scales each channel towards black and keeps alpha: 200 with 0.3 gives 140. As in lighter(), `by`
// belongs within 0 to 1.
FeColour darker(FeColour c, float by)
{
    auto down = [by](uint8_t v) { return uint8_t(std::lround(float(v) * (1.0f - by))); };
    return {down(c.r), down(c.g), down(c.b), c.a};
}

// 32-bit FNV-1a, relying on unsigned wrap-around. Reading the text as unsigned char keeps bytes
// above 127 the same on platforms where char is signed. The flags and modifier icons take their
// colours from this value, so changing the hash recolours them.
uint32_t nameHash(const std::string& text)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return h;
}

FeColour hashedColour(uint32_t hash)
{
    // Hue from the hash at full saturation and a mid value, so no two neighbours read as grey.
    const float hue = float(hash % 360u) / 60.0f;
    // The strength of the second channel, a ramp that is 0 at even `hue` values and 1 at odd ones.
    // For hash 90, `hue` is 1.5, `x` is 0.5 and the sector is 1, so green is full and red half:
    // the result is {130, 220, 40}.
    const float x = 1.0f - std::fabs(std::fmod(hue, 2.0f) - 1.0f);
    float rgb[3] = {0, 0, 0};
    const int sector = int(hue) % 6;
    const int order[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
    rgb[order[sector][0]] = 1.0f;
    rgb[order[sector][1]] = x;
    // Maps 0 to 1 onto 40 to 220, so no channel is ever fully dark or fully bright and white signs
    // and letters stay readable on the colour.
    auto byte = [](float v) { return uint8_t(std::lround(40.0f + 180.0f * v)); };
    return {byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255};
}

// Derives the file path from the picture's name: dots become folders and letters turn lower case,
// so "Medals.Gold" is stored at "ui/pictures/medals/gold.tga". Two names that differ only in case
// would therefore share a path. The cast to unsigned char is needed because tolower is undefined
// for negative values.
FeArtPicture pictureOf(const std::string& name, const FeArtCanvas& canvas)
{
    FeArtPicture p;
    p.name = name;
    p.path = "ui/pictures/";
    for (char c : name)
        p.path += c == '.' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    p.path += ".tga";
    p.width = canvas.width();
    p.height = canvas.height();
    p.rgba = canvas.rgba();
    return p;
}

// ---- What the sources name

struct DriverSource {
    std::string name;     // the record's "Name", the portrait's image
    std::string fullName; // its "FullName", whose initials the portrait shows
};

struct TrackEntry {
    std::string file;     // the centre-line source's name ("oval")
    std::string location; // the content's override id, the pictures' image
};

// What the pictures need from the content tuning. The drivers keep their order there, since
// drawFeArt picks a portrait's colour by position; reordering the records recolours the portraits.
struct ContentNames {
    std::vector<DriverSource> drivers;
    std::map<std::string, std::string> locations; // track name -> override id
};

// Loads one tuning source into `set`. Only the unreadable file gets its message here; for a file
// that was read, the result and the error are those of readTuningSource.
bool readTuning(const std::string& path, TuningSet* set, std::string* error)
{
    std::string text;
    if (!readFile(path.c_str(), &text)) {
        *error = "cannot read " + path;
        return false;
    }
    return readTuningSource(path.c_str(), text.data(), text.size(), set, error);
}

// The records of the collection `typePath`, each as its field values by field name (the
// record's own name under "_metadata_").
std::vector<std::map<std::string, std::string>> recordsOf(const TuningSet& set, const std::string& typePath)
{
    std::vector<std::map<std::string, std::string>> out;
    for (const TuningCollection& c : set.collections) {
        if (c.typePath != typePath)
            continue;
        for (const TuningRecord& r : c.records) {
            std::map<std::string, std::string> fields;
            const std::string prefix = r.path + ".";
            // The set holds its values as one flat list with dotted names, so a record's fields
            // are found by prefix. For the path "a.Bo", "a.Bo.Name" gives the field "Name";
            // "a.Bob.Name" fails on the dot that ends the prefix, and "a.Bo.Car.Id" is left out
            // because a further dot marks a nested value. If a name occurs twice, the later text
            // wins.
            for (const TuningValue& v : set.values)
                if (v.name.compare(0, prefix.size(), prefix) == 0 && v.name.find('.', prefix.size()) == std::string::npos)
                    fields[v.name.substr(prefix.size())] = v.text;
            out.push_back(std::move(fields));
        }
    }
    return out;
}

bool readContentNames(const std::string& dataFolder, ContentNames* out, std::string* error)
{
    TuningSet content;
    if (!readTuning(dataFolder + "/tuning/content.tun", &content, error))
        return false;
    // The records are taken by non-const reference because operator[] adds an empty string for a
    // field that is absent. Such gaps are allowed: drawFeArt uses the name when the full name is
    // empty, and addTracks uses the file's name when the override id is empty.
    for (auto& r : recordsOf(content, "driver_info.DriverInfo"))
        out->drivers.push_back({r["Name"], r["FullName"]});
    for (auto& r : recordsOf(content, "tracks.Track"))
        out->locations[r["name"]] = r["override_id"];
    // Only missing drivers are an error. A tuning without tracks passes, since addTracks goes by
    // the source files and needs the names here only to replace theirs.
    if (out->drivers.empty()) {
        *error = "the tuning names no drivers";
        return false;
    }
    return true;
}

// "Ada" -> "A", "Big Bo" -> "BB", "TopSpeedInc" -> "TS" (capitals of a run-together name).
std::string initialsOf(const std::string& text, bool camelCase)
{
    // Takes at most two characters, each at the start of a word or, with `camelCase`, any capital.
    // Anything but a letter or digit ends a word, so "O'Neil" gives "ON". Text with nothing usable
    // gives "?", so the result is never empty and a driver's portrait is never left blank.
    std::string out;
    bool wordStart = true;
    for (unsigned char c : text) {
        if (std::isalnum(c) && (wordStart || (camelCase && std::isupper(c))) && out.size() < 2)
            out += char(std::toupper(c));
        wordStart = !std::isalnum(c);
    }
    return out.empty() ? "?" : out;
}

// ---- The pictures

// The centre line from above, fitted into the picture with its aspect kept; the road as wide as
// the source says (at least three texels), white edges under it, the start line across it.
FeArtCanvas trackThumbnail(const TrackSource& track)
{
    FeArtCanvas c(kThumbnailWidth, kThumbnailHeight);
    c.verticalGradient({96, 168, 80, 255}, {52, 112, 48, 255});
    // Bounds of the road, not just its centre line: half the width is added around each point. The
    // extremes start inverted so that the first point replaces them. A track without points leaves
    // them so, but then nothing is stroked and only the background remains.
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (const TrackPoint& p : track.main) {
        lo[0] = std::min(lo[0], p.x - 0.5f * p.width);
        hi[0] = std::max(hi[0], p.x + 0.5f * p.width);
        lo[1] = std::min(lo[1], p.z - 0.5f * p.width);
        hi[1] = std::max(hi[1], p.z + 0.5f * p.width);
    }
    const float margin = 10.0f;
    // One scale for both axes keeps the aspect, and the tighter axis decides. A track of 400 by
    // 200 gets min(236 / 400, 108 / 200) = 0.54; the offsets below then centre it with 20 texels
    // free at the sides and 10 above and below. The lower bound of 1 keeps a track without extent
    // from dividing by zero.
    const float scale = std::min((float(kThumbnailWidth) - 2 * margin) / std::max(hi[0] - lo[0], 1.0f),
                                 (float(kThumbnailHeight) - 2 * margin) / std::max(hi[1] - lo[1], 1.0f));
    const float offsetX = 0.5f * (float(kThumbnailWidth) - scale * (hi[0] - lo[0]));
    const float offsetY = 0.5f * (float(kThumbnailHeight) - scale * (hi[1] - lo[1]));
    // North (+z) up.
    auto at = [&](const TrackPoint& p, float* x, float* y) {
        *x = offsetX + (p.x - lo[0]) * scale;
        *y = float(kThumbnailHeight) - (offsetY + (p.z - lo[1]) * scale);
    };
    const size_t n = track.main.size();
    // All white edges are stroked before any road. In a single pass, the edge of one segment would
    // paint over the road of the one before it at each joint and crossing. The index wraps, so the
    // last point joins the first and closes the lap.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < n; ++i) {
            const TrackPoint& a = track.main[i];
            const TrackPoint& b = track.main[(i + 1) % n];
            float ax, ay, bx, by;
            at(a, &ax, &ay);
            at(b, &bx, &by);
            const float road = std::max(3.0f, scale * 0.5f * (a.width + b.width));
            if (pass == 0)
                c.stroke(ax, ay, bx, by, road + 3.0f, {236, 236, 236, 255});
            else
                c.stroke(ax, ay, bx, by, road, {64, 64, 72, 255});
        }
    // A direction needs two points, and the test also keeps the modulo below from dividing by
    // zero. The start index is wrapped as well, so a value past the end still picks a point.
    if (n >= 2) {
        const TrackPoint& s = track.main[track.startPoint % n];
        const TrackPoint& t = track.main[(track.startPoint + 1) % n];
        float sx, sy, tx, ty;
        at(s, &sx, &sy);
        at(t, &tx, &ty);
        // The start line runs along the normal of the segment that leaves the start point, (-dy,
        // dx) scaled to `half`. The extra 1.5 in `half` is the white edge's share on each side, so
        // the line spans the edges too. The minimum length guards the division when both points
        // fall on the same spot.
        const float length = std::max(std::hypot(tx - sx, ty - sy), 1e-3f);
        const float half = 0.5f * std::max(3.0f, scale * s.width) + 1.5f;
        const float nx = -(ty - sy) / length * half, ny = (tx - sx) / length * half;
        c.stroke(sx - nx, sy - ny, sx + nx, sy + ny, 3.0f, kWhite);
    }
    return c;
}

// Three stripes in colours of the location's name, in a thin dark frame.
FeArtCanvas locationFlag(const std::string& location, uint32_t width, uint32_t height)
{
    FeArtCanvas c(width, height);
    const uint32_t hash = nameHash(location);
    // The outer stripes draw on different parts of the hash: the first uses the remainder by 360,
    // the last the quotient, turned by 120 degrees. Hash 1000 gives the hues 280 and 122. Names
    // that share the first colour can thus still differ in the last. The size plays no part, so
    // the large and small flags match.
    const FeColour stripes[3] = {hashedColour(hash), kWhite, hashedColour(hash / 360u + 120u)};
    const float w = float(width), h = float(height);
    c.roundedBox(0.5f * w, 0.5f * h, 0.5f * w - 1, 0.5f * h - 1, 3, kInk);
    // The stripes share the width that is left after two texels of frame on each side. At 128 wide
    // each covers (128 - 4) / 3, about 41.3 texels, and the ink box drawn first shows around them.
    for (int i = 0; i < 3; ++i) {
        const float x0 = 2.0f + float(i) * (w - 4.0f) / 3.0f, x1 = 2.0f + float(i + 1) * (w - 4.0f) / 3.0f;
        c.roundedBox(0.5f * (x0 + x1), 0.5f * h, 0.5f * (x1 - x0), 0.5f * h - 2.0f, 0.0f, stripes[i]);
    }
    return c;
}

// Painted back to front: an offset shadow, a dark disc that leaves a rim four texels wide, the
// coloured disc, a faint highlight, then the initials. `drawn` is written on each call; it is
// false only when there are initials and the font could not draw them. Empty initials count as
// drawn, which the "Null" portrait relies on.
FeArtCanvas portrait(const FeArtFont& font, const std::string& initials, FeColour colour, bool* drawn)
{
    FeArtCanvas c(kPortraitSide, kPortraitSide);
    const float mid = 0.5f * float(kPortraitSide);
    c.disc(mid + 2.0f, mid + 3.0f, mid - 6.0f, kShadow);
    c.disc(mid, mid, mid - 6.0f, darker(colour, 0.35f));
    c.disc(mid, mid, mid - 10.0f, colour);
    c.disc(mid - 14.0f, mid - 18.0f, 16.0f, {255, 255, 255, 40});
    *drawn = initials.empty() || font.drawCentred(c, initials, mid, mid, 0.42f * float(kPortraitSide), kWhite);
    return c;
}

// A head and shoulders in grey: the player without a driver of their own.
FeArtCanvas avatarPortrait()
{
    FeArtCanvas c(kPortraitSide, kPortraitSide);
    const float mid = 0.5f * float(kPortraitSide);
    c.disc(mid, mid, mid - 6.0f, {70, 74, 84, 255});
    c.disc(mid, 0.38f * float(kPortraitSide), 19.0f, {190, 194, 204, 255});
    c.roundedBox(mid, 0.74f * float(kPortraitSide), 30.0f, 16.0f, 16.0f, {190, 194, 204, 255});
    c.ring(mid, mid, mid - 6.0f, 3.0f, {40, 42, 50, 255});
    return c;
}

// A cup: bowl, handles, stem and base; the own trophies carry their number on the base.
void drawCup(FeArtCanvas& c, const FeArtFont& font, float cx, float top, float size, const Metal& metal,
             const std::string& label, bool* drawn)
{
    // Every measure is a fraction of `size`, so the same cup serves the trophies and the smaller
    // badge. With top 4 and size 120, the bowl is 72 wide and runs from 16 to 66.4. The handles
    // are whole rings centred on the bowl's edges; they come first so that the bowl covers their
    // inner halves.
    const float bowlHalf = 0.30f * size, bowlTop = top + 0.10f * size, bowlBottom = top + 0.52f * size;
    c.ring(cx - bowlHalf, top + 0.26f * size, 0.11f * size, 0.05f * size, darker(metal.body, 0.2f));
    c.ring(cx + bowlHalf, top + 0.26f * size, 0.11f * size, 0.05f * size, darker(metal.body, 0.2f));
    // Polygons are flat lists of x, y pairs. This one narrows to 22 percent of the rim's width,
    // and the disc after it rounds out the straight sides.
    c.polygon({cx - bowlHalf, bowlTop, cx + bowlHalf, bowlTop, cx + 0.22f * bowlHalf, bowlBottom, cx - 0.22f * bowlHalf,
               bowlBottom},
              metal.body);
    c.disc(cx, bowlTop + 0.5f * (bowlBottom - bowlTop) - 0.02f * size, 0.80f * bowlHalf, metal.body);
    c.roundedBox(cx, bowlTop, bowlHalf, 0.025f * size, 0.02f * size, metal.shine);
    c.roundedBox(cx, top + 0.62f * size, 0.05f * size, 0.10f * size, 0.0f, darker(metal.body, 0.15f));
    c.roundedBox(cx, top + 0.82f * size, 0.28f * size, 0.10f * size, 0.03f * size, darker(metal.body, 0.35f));
    c.stroke(cx - 0.16f * size, bowlTop + 0.06f * size, cx - 0.10f * size, bowlTop + 0.24f * size, 0.04f * size,
             {255, 255, 255, 110});
    *drawn = label.empty() || font.drawCentred(c, label, cx, top + 0.82f * size, 0.12f * size, kWhite);
}

FeArtCanvas trophy(const FeArtFont& font, const Metal& metal, const std::string& label, bool* drawn)
{
    // The cup starts four texels down and is eight shorter than the side, leaving a margin of four
    // at top and bottom.
    FeArtCanvas c(kTrophySide, kTrophySide);
    drawCup(c, font, 0.5f * float(kTrophySide), 4.0f, float(kTrophySide) - 8.0f, metal, label, drawn);
    return c;
}

// A disc on a V of ribbon.
FeArtCanvas medal(const Metal& metal)
{
    FeArtCanvas c(kMedalSide, kMedalSide);
    const float s = float(kMedalSide);
    // The second ribbon mirrors the first about the middle (0.22 and 0.78, 0.40 and 0.60), so
    // change both together. The disc starts at 0.36 of the height and is drawn later, hiding the
    // ribbons' lower ends, which reach 0.56.
    c.polygon({0.22f * s, 0.0f, 0.40f * s, 0.0f, 0.56f * s, 0.50f * s, 0.40f * s, 0.56f * s}, {40, 80, 200, 255});
    c.polygon({0.78f * s, 0.0f, 0.60f * s, 0.0f, 0.44f * s, 0.50f * s, 0.60f * s, 0.56f * s}, {210, 40, 50, 255});
    c.disc(0.5f * s, 0.66f * s, 0.30f * s, darker(metal.body, 0.25f));
    c.disc(0.5f * s, 0.66f * s, 0.24f * s, metal.body);
    c.disc(0.44f * s, 0.60f * s, 0.08f * s, metal.shine);
    return c;
}

// A scalloped disc with two tails.
FeArtCanvas rosette(const Metal& metal)
{
    FeArtCanvas c(kRosetteSide, kRosetteSide);
    const float s = float(kRosetteSide);
    const FeColour tail = darker(metal.body, 0.2f);
    // The tails are mirror images too. The fourth point, at 0.88, lies higher than its neighbours
    // at 0.98 and 0.96 and so cuts the notch into the tail's end. The discs must follow, as they
    // cover the tails' upper ends.
    c.polygon({0.34f * s, 0.50f * s, 0.48f * s, 0.56f * s, 0.36f * s, 0.98f * s, 0.26f * s, 0.88f * s, 0.18f * s, 0.96f * s}, tail);
    c.polygon({0.66f * s, 0.50f * s, 0.52f * s, 0.56f * s, 0.64f * s, 0.98f * s, 0.74f * s, 0.88f * s, 0.82f * s, 0.96f * s}, tail);
    c.scallopedDisc(0.5f * s, 0.40f * s, 0.38f * s, 0.06f * s, 14, metal.body);
    c.disc(0.5f * s, 0.40f * s, 0.24f * s, metal.shine);
    c.disc(0.5f * s, 0.40f * s, 0.17f * s, metal.body);
    return c;
}

FeArtCanvas teamPill(FeColour colour)
{
    FeArtCanvas c(kPillWidth, kPillHeight);
    const float w = float(kPillWidth), h = float(kPillHeight);
    // The corner radius equals the half height in both boxes, which makes the ends half circles.
    // The second box is two texels smaller on each side, leaving the darker one visible as a rim.
    c.roundedBox(0.5f * w, 0.5f * h, 0.5f * w - 1, 0.5f * h - 1, 0.5f * h - 1, darker(colour, 0.3f));
    c.roundedBox(0.5f * w, 0.5f * h, 0.5f * w - 3, 0.5f * h - 3, 0.5f * h - 3, colour);
    c.roundedBox(0.5f * w, 0.32f * h, 0.5f * w - 10, 0.10f * h, 0.10f * h, lighter(colour, 0.35f));
    return c;
}

// The unlock stamps' badges: a round seal in the kind's colour with its sign.
enum class BadgeSign { none, cup, pack, banner };
// `drawn` is set to true before the sign is chosen, because only the cup passes it on, through
// drawCup. Without that, the other badges would report whatever an earlier picture left in the
// flag.
FeArtCanvas unlockBadge(const FeArtFont& font, BadgeSign sign, bool* drawn)
{
    FeArtCanvas c(kBadgeSide, kBadgeSide);
    const float s = float(kBadgeSide), mid = 0.5f * s;
    const FeColour seal = sign == BadgeSign::none ? FeColour{120, 124, 132, 255} : FeColour{38, 96, 200, 255};
    *drawn = true;
    c.scallopedDisc(mid, mid, mid - 4.0f, 5.0f, 18, darker(seal, 0.3f));
    c.disc(mid, mid, mid - 14.0f, seal);
    switch (sign) {
    case BadgeSign::none:
        c.ring(mid, mid, 0.24f * s, 0.07f * s, kWhite);
        c.stroke(mid - 0.17f * s, mid + 0.17f * s, mid + 0.17f * s, mid - 0.17f * s, 0.07f * s, kWhite);
        break;
    case BadgeSign::cup: drawCup(c, font, mid, 0.22f * s, 0.56f * s, kMetals[0], "", drawn); break;
    case BadgeSign::pack:
        c.roundedBox(mid, mid + 0.04f * s, 0.22f * s, 0.18f * s, 0.03f * s, {214, 160, 90, 255});
        c.roundedBox(mid, mid + 0.04f * s, 0.03f * s, 0.18f * s, 0.0f, {200, 40, 50, 255});
        c.roundedBox(mid, mid - 0.06f * s, 0.22f * s, 0.03f * s, 0.0f, {200, 40, 50, 255});
        break;
    case BadgeSign::banner:
        c.stroke(mid - 0.20f * s, mid - 0.26f * s, mid - 0.20f * s, mid + 0.28f * s, 0.04f * s, kWhite);
        c.polygon({mid - 0.18f * s, mid - 0.24f * s, mid + 0.26f * s, mid - 0.14f * s, mid - 0.18f * s, mid + 0.04f * s},
                  {240, 200, 40, 255});
        break;
    }
    return c;
}

// A hexagon in the modifier's colour with its initials.
FeArtCanvas modifierIcon(const FeArtFont& font, const std::string& modifier, bool* drawn)
{
    FeArtCanvas c(kModifierSide, kModifierSide);
    const float s = float(kModifierSide), mid = 0.5f * s;
    const FeColour colour = hashedColour(nameHash(modifier));
    for (int layer = 0; layer < 2; ++layer) {
        // The outer layer is the dark rim and the inner one the face, with radii of 30 and 26
        // texels.
        const float r = layer == 0 ? mid - 2.0f : mid - 6.0f;
        std::vector<float> points;
        for (int k = 0; k < 6; ++k) {
            // Corners lie every 60 degrees starting at 30, which puts one at 90 and one at 270:
            // the hexagon stands on a point, with upright sides at left and right.
            const float angle = kPi / 6.0f + float(k) * kPi / 3.0f;
            points.push_back(mid + r * std::cos(angle));
            points.push_back(mid + r * std::sin(angle));
        }
        c.polygon(points, layer == 0 ? darker(colour, 0.4f) : colour);
    }
    *drawn = font.drawCentred(c, initialsOf(modifier, true), mid, mid, 0.30f * s, kWhite);
    return c;
}

bool addTracks(const std::string& dataFolder, const ContentNames& names, std::vector<FeArtPicture>* out, std::string* error)
{
    std::vector<std::string> files;
    // With an error code the iterator's constructor does not throw on a missing folder; it gives
    // an empty range, and the test after the loop reports that together with a folder that has no
    // .xml files.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder + "/tracks", ec))
        if (entry.path().extension() == ".xml")
            files.push_back(entry.path().string());
    // A directory is listed in no particular order. Sorting fixes the order of the pictures, and
    // with it the order of the layout entries and the contact sheet.
    std::sort(files.begin(), files.end());
    if (ec || files.empty()) {
        *error = "no track sources in " + dataFolder + "/tracks";
        return false;
    }
    for (const std::string& file : files) {
        // Declared inside the loop so that each file starts from an empty source and no points
        // carry over from the track before.
        TrackSource track;
        if (readTrackSourceFile(file.c_str(), &track) != qevo::QE_OK) {
            *error = "cannot read the track source " + file;
            return false;
        }
        const std::string stem = std::filesystem::path(file).stem().string();
        // The pictures are named by the content's override id where there is one, otherwise by the
        // file's own name, so a track source not yet named in the tuning still gets its pictures.
        const auto known = names.locations.find(stem);
        const std::string location = known != names.locations.end() && !known->second.empty() ? known->second : stem;
        out->push_back(pictureOf("LocationImage." + location, trackThumbnail(track)));
        out->push_back(pictureOf("LocationFlag." + location, locationFlag(location, kFlagWidth, kFlagHeight)));
        out->push_back(pictureOf("LocationFlagSmall." + location, locationFlag(location, kSmallFlagWidth, kSmallFlagHeight)));
    }
    return true;
}

} // namespace

std::string feArtTextureName(const FeArtPicture& picture)
{
    return "iaid://ixo_package/" + picture.path;
}

std::vector<uint8_t> encodeTga(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    // An uncompressed TGA: an 18-byte header, then the texels. The descriptor 0x28 says eight
    // alpha bits and the top row first, matching the order in which the canvas rows are passed.
    // Width and height are little-endian 16-bit fields, 256 being the bytes 0 and 1; larger values
    // would be cut off, so writeFeArt refuses them beforehand.
    constexpr uint8_t kTrueColour = 2, kBitsPerTexel = 32, kTopFirstWithAlpha = 0x28;
    std::vector<uint8_t> out(18, 0);
    out[2] = kTrueColour;
    out[12] = uint8_t(width), out[13] = uint8_t(width >> 8);
    out[14] = uint8_t(height), out[15] = uint8_t(height >> 8);
    out[16] = kBitsPerTexel;
    out[17] = kTopFirstWithAlpha;
    out.reserve(out.size() + rgba.size());
    // TGA stores blue first, so red and blue change places. The bound stops before an incomplete
    // last texel.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const uint8_t bgra[4] = {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]};
        out.insert(out.end(), bgra, bgra + 4);
    }
    return out;
}

// Reads the names, opens the font and draws the tracks before anything else, as the later pictures
// need the first two. On false, `out` may already hold pictures, including the one that failed, so
// a caller must not use it.
bool drawFeArt(const FeArtSources& sources, std::vector<FeArtPicture>* out, std::string* error)
{
    out->clear();
    ContentNames names;
    FeArtFont font;
    if (!readContentNames(sources.dataFolder, &names, error) || !font.open(sources.fontFile, error) ||
        !addTracks(sources.dataFolder, names, out, error))
        return false;
    bool drawn = true;
    // The drawing functions share one `drawn` flag and overwrite it, so this has to run after each
    // picture whose text can fail and before the next one is drawn.
    auto check = [&](const std::string& name) {
        if (!drawn)
            *error = name + ": the face lacks a glyph of its text";
        return drawn;
    };
    // The palette repeats once it is used up: the thirteenth driver gets the first one's colour,
    // and only the initials tell the two apart.
    for (size_t i = 0; i < names.drivers.size(); ++i) {
        const DriverSource& d = names.drivers[i];
        const std::string name = "DriverPortraits." + d.name;
        out->push_back(pictureOf(name, portrait(font, initialsOf(d.fullName.empty() ? d.name : d.fullName, false),
                                                kDriverColours[i % std::size(kDriverColours)], &drawn)));
        if (!check(name))
            return false;
    }
    out->push_back(pictureOf("DriverPortraits.Null", portrait(font, "", {90, 94, 104, 255}, &drawn)));
    out->push_back(pictureOf("DriverPortraits.Avatar", avatarPortrait()));
    out->push_back(pictureOf("Rosette.None", rosette(kMetals[3])));
    for (uint32_t m = 0; m < kPodiumMetals; ++m)
        out->push_back(pictureOf(std::string("Rosette.") + kMetals[m].name, rosette(kMetals[m])));
    out->push_back(pictureOf("Medals.None", medal(kMetals[3])));
    for (uint32_t m = 0; m < kPodiumMetals; ++m)
        out->push_back(pictureOf(std::string("Medals.") + kMetals[m].name, medal(kMetals[m])));
    for (const TeamColour& t : kTeamColours)
        out->push_back(pictureOf(std::string("TeamPills.") + t.name, teamPill(t.colour)));
    const struct {
        const char* name;
        BadgeSign sign;
    } badges[] = {{"UnlockBadge.no_unlocks", BadgeSign::none},
                  {"UnlockBadge.championship", BadgeSign::cup},
                  {"UnlockBadge.accessory_pack", BadgeSign::pack},
                  {"UnlockBadge.banner_pack", BadgeSign::banner}};
    for (const auto& b : badges) {
        out->push_back(pictureOf(b.name, unlockBadge(font, b.sign, &drawn)));
        if (!check(b.name))
            return false;
    }
    // The bound is inclusive on purpose. Steps 0 to 7 give "Trophy1_" to "Trophy8_" with the
    // number on the base, and step 8 gives the "Generic_" set without one. Each set comes in all
    // four metals, grey included.
    for (uint32_t t = 0; t <= kOwnTrophies; ++t)
        for (const Metal& metal : kMetals) {
            const std::string set = t < kOwnTrophies ? "Trophy" + std::to_string(t + 1) + "_" : std::string("Generic_");
            const std::string name = "Championship_Trophies." + set + metal.name;
            out->push_back(pictureOf(name, trophy(font, metal, t < kOwnTrophies ? std::to_string(t + 1) : "", &drawn)));
            if (!check(name))
                return false;
        }
    // Kept out of kMetals because the loops over that table would otherwise make an "Any" version
    // of every trophy.
    const Metal any{"Any", {60, 170, 170, 255}, {170, 240, 236, 255}};
    out->push_back(pictureOf("Championship_Trophies.PlaylistAny", trophy(font, any, "", &drawn)));
    // The race modifiers' icons, by the image names the race set-up and the event cards ask for.
    for (uint32_t m = 0; m < game::kRaceModifierCount; ++m) {
        // The picture is filed under the modifier's value name, while its colour and initials come
        // from the field name below. Renaming a field therefore changes the look but not the name.
        const std::string name = game::raceModifierValueName(m);
        out->push_back(pictureOf(name, modifierIcon(font, game::raceModifierFieldName(m), &drawn)));
        if (!check(name))
            return false;
    }
    return addPlayerArt(font, out, error);
}

namespace {

std::string hexId(const std::string& assetName)
{
    char text[24];
    // Padded to sixteen digits, so every id has the same length; with the prefix and the
    // terminator that is 19 characters, which fit the buffer.
    std::snprintf(text, sizeof(text), "0x%016llx", static_cast<unsigned long long>(qevo::qeMd5Hash64(assetName.c_str())));
    return text;
}

// Every picture in rows, on a mid grey, for looking at.
std::vector<uint8_t> contactSheet(const std::vector<FeArtPicture>& pictures)
{
    constexpr uint32_t kSheetWidth = 1024, kGap = 4;
    uint32_t x = kGap, y = kGap, rowHeight = 0;
    struct Place {
        uint32_t x, y;
    };
    // The places are worked out first because the sheet's height is known only when the last row
    // is full; the second loop then copies the texels.
    std::vector<Place> places;
    for (const FeArtPicture& p : pictures) {
        // Starts a new row when the picture and its gap no longer fit. Pictures 256 wide land at
        // 4, 264 and 524; a fourth at 784 would need 1044, so it wraps. The finished row's tallest
        // picture sets the step down.
        if (x + p.width + kGap > kSheetWidth) {
            x = kGap;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        places.push_back({x, y});
        x += p.width + kGap;
        rowHeight = std::max(rowHeight, p.height);
    }
    const uint32_t height = y + rowHeight + kGap;
    FeArtCanvas sheet(kSheetWidth, height);
    sheet.fill({128, 128, 128, 255});
    for (size_t i = 0; i < pictures.size(); ++i) {
        const FeArtPicture& p = pictures[i];
        for (uint32_t py = 0; py < p.height; ++py)
            for (uint32_t px = 0; px < p.width; ++px) {
                // The texel's alpha goes in as the blend weight, from 0 to 1, and the colour
                // itself as opaque. The index assumes four bytes for each texel, which writeFeArt
                // checks before it asks for the sheet.
                const uint8_t* t = &p.rgba[(size_t(py) * p.width + px) * 4];
                sheet.blend(places[i].x + px, places[i].y + py, {t[0], t[1], t[2], 255}, float(t[3]) / 255.0f);
            }
    }
    return encodePng(kSheetWidth, height, sheet.rgba());
}

} // namespace

bool writeFeArt(const std::vector<FeArtPicture>& pictures, std::vector<FeArtFile>* out, std::string* error)
{
    out->clear();
    const std::string bundle = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- The draw overrides of the front "
                                           "end's pictures, written by fe_art. -->\n<bundle name=\"fe_art\">\n  <asset name=\"") +
                               kFeArtLayoutName +
                               "\" type=\"UILD\" section=\"syst\" data=\"fe_art/fe_art_layout.uild\"/>\n</bundle>\n";
    std::string layout = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- One draw override per front-end picture: "
                         "its name as the game asks for it, its picture file's texture. Written by fe_art. -->\n"
                         "<layout name=\"fe_art\" type=\"Scene\">\n  <overrides>\n";
    for (const FeArtPicture& p : pictures) {
        // Guards what follows: encodeTga has 16-bit size fields, and contactSheet reads width
        // times height texels without a test of its own. The cast to size_t comes first so that
        // the product is not computed in 32 bits. On failure `out` keeps the files added so far.
        if (p.rgba.size() != size_t(p.width) * p.height * 4 || p.width == 0 || p.width > 0xFFFF || p.height > 0xFFFF) {
            *error = p.name + ": no picture of its size";
            return false;
        }
        out->push_back({p.path, encodeTga(p.width, p.height, p.rgba)});
        // The override refers to its texture by the hash of feArtTextureName, not by the path, so
        // a change to the path rule in pictureOf changes these ids as well.
        layout += "    <override name=\"" + p.name + "\" textureGuid=\"" + hexId(feArtTextureName(p)) + "\"/>\n";
    }
    layout += "  </overrides>\n</layout>\n";
    out->push_back({"fe_art/fe_art_bundle.xml", std::vector<uint8_t>(bundle.begin(), bundle.end())});
    out->push_back({"fe_art/fe_art_layout.xml", std::vector<uint8_t>(layout.begin(), layout.end())});
    out->push_back({"fe_art/fe_art_sheet.png", contactSheet(pictures)});
    return true;
}

} // namespace qetool
