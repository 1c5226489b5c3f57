// Colours by role, not by hash: the four player colours follow the quadrants, so a player's light,
// its quadrant and its kart arrow read as one.
#include "FeArtPlayers.h"

#include "FeArtCanvas.h"

#include <cctype>
#include <cmath>

namespace qetool {

namespace {

// Shapes are placed as fractions of this side, so the drawings scale with it.
constexpr uint32_t kIconSide = 64;
constexpr float kPi = 3.14159265358979f;

constexpr FeColour kWhite{255, 255, 255, 255};
// kInk serves as dark ground and dark lettering; kBodyEdge goes down first and kBody over it,
// slightly smaller, which leaves an outline.
constexpr FeColour kInk{24, 24, 32, 255};
constexpr FeColour kUnlit{70, 74, 84, 255};
constexpr FeColour kBody{206, 210, 220, 255};
constexpr FeColour kBodyEdge{120, 124, 136, 255};

// Players 1 to 4.
constexpr FeColour kPlayerColours[] = {
    {60, 200, 90, 255}, {230, 70, 60, 255}, {60, 130, 235, 255}, {240, 200, 40, 255}};

FeArtPicture iconOf(const std::string& name, const FeArtCanvas& canvas)
{
    FeArtPicture p;
    p.name = name;
    p.path = "ui/pictures/";
    // "PlayerLed.1" becomes "ui/pictures/playerled/1.tga". Names that differ only in case would
    // share a path. The cast is needed because tolower is undefined for negative char values.
    for (char c : name)
        p.path += c == '.' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    p.path += ".tga";
    p.width = canvas.width();
    p.height = canvas.height();
    p.rgba = canvas.rgba();
    return p;
}

// Four quarters of a ring around a dark disc; `lit` is 0 to 3, or 4 for none.
FeArtCanvas playerLed(const FeArtFont& font, uint32_t lit, bool* drawn)
{
    FeArtCanvas c(kIconSide, kIconSide);
    const float s = float(kIconSide), centre = 0.5f * s;
    // Reaches 30.7 texels from the centre, past the ring's outer edge at 28.2, so a dark rim stays
    // around the quarters.
    c.disc(centre, centre, 0.48f * s, kInk);
    // Quarters clockwise from the top left, as a pad's ring shows players 1 to 4.
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
        const FeColour colour = quarter == lit ? kPlayerColours[quarter] : kUnlit;
        // With y pointing down, pi is left and 1.5 pi is up, and growing angles run clockwise.
        // Quarter 0 goes from pi + 0.12 to 1.5 pi - 0.12, the top left; the strokes' round ends
        // reach on past those angles.
        const float from = kPi * (1.0f + 0.5f * float(quarter)) + 0.12f;
        const float to = from + 0.5f * kPi - 0.24f;
        // Eight chords stand in for the arc. Each spans about 0.17 radians and strays less than a
        // tenth of a texel from the true curve, and each starts where the last one ended, under
        // its round end.
        constexpr uint32_t kSteps = 8;
        for (uint32_t step = 0; step < kSteps; ++step) {
            const float a = from + (to - from) * float(step) / float(kSteps);
            const float b = from + (to - from) * float(step + 1) / float(kSteps);
            c.stroke(centre + std::cos(a) * 0.38f * s, centre + std::sin(a) * 0.38f * s, centre + std::cos(b) * 0.38f * s,
                     centre + std::sin(b) * 0.38f * s, 0.12f * s, colour);
        }
    }
    // Covers 15.4 texels, short of the ring's inner edge at 20.5, so a dark band parts the two.
    // The test on `lit` also guards the array index; with 4 no text is drawn and `drawn` is true.
    c.disc(centre, centre, 0.24f * s, lit < 4 ? kPlayerColours[lit] : kUnlit);
    *drawn = lit >= 4 || font.drawCentred(c, std::to_string(lit + 1), centre, centre, 0.22f * s, kInk);
    return c;
}

FeArtCanvas padPicture(FeColour body)
{
    FeArtCanvas c(kIconSide, kIconSide);
    const float s = float(kIconSide);
    // Later shapes cover earlier ones: the body box is 0.03 of the side smaller all round, which
    // leaves an outline of about 2 texels.
    c.roundedBox(0.5f * s, 0.45f * s, 0.40f * s, 0.20f * s, 0.14f * s, kBodyEdge);
    c.roundedBox(0.5f * s, 0.45f * s, 0.37f * s, 0.17f * s, 0.12f * s, body);
    // Drawn over the finished box, so the grips' outlines also show across its lower corners. Each
    // edge disc must come before its body disc.
    c.disc(0.24f * s, 0.62f * s, 0.15f * s, kBodyEdge); // the grips
    c.disc(0.76f * s, 0.62f * s, 0.15f * s, kBodyEdge);
    c.disc(0.24f * s, 0.62f * s, 0.12f * s, body);
    c.disc(0.76f * s, 0.62f * s, 0.12f * s, body);
    c.stroke(0.20f * s, 0.45f * s, 0.32f * s, 0.45f * s, 0.05f * s, kInk); // the cross
    c.stroke(0.26f * s, 0.39f * s, 0.26f * s, 0.51f * s, 0.05f * s, kInk);
    c.disc(0.70f * s, 0.40f * s, 0.04f * s, kPlayerColours[0]);
    c.disc(0.78f * s, 0.46f * s, 0.04f * s, kPlayerColours[1]);
    c.disc(0.62f * s, 0.46f * s, 0.04f * s, kPlayerColours[2]);
    c.disc(0.70f * s, 0.52f * s, 0.04f * s, kPlayerColours[3]);
    return c;
}

FeArtCanvas wheelPicture()
{
    FeArtCanvas c(kIconSide, kIconSide);
    const float s = float(kIconSide);
    c.ring(0.5f * s, 0.5f * s, 0.40f * s, 0.12f * s, kBody);
    // The spokes end 0.36 and 0.38 of the side from the centre, inside the ring's band of 0.34 to
    // 0.46, so their round ends vanish in the rim. The hub comes last to cover where they meet.
    c.stroke(0.14f * s, 0.5f * s, 0.86f * s, 0.5f * s, 0.10f * s, kBody);
    c.stroke(0.5f * s, 0.5f * s, 0.5f * s, 0.88f * s, 0.10f * s, kBody);
    c.disc(0.5f * s, 0.5f * s, 0.13f * s, kBodyEdge);
    return c;
}

FeArtCanvas keyboardPicture()
{
    FeArtCanvas c(kIconSide, kIconSide);
    const float s = float(kIconSide);
    c.roundedBox(0.5f * s, 0.5f * s, 0.46f * s, 0.26f * s, 0.06f * s, kBodyEdge);
    c.roundedBox(0.5f * s, 0.5f * s, 0.43f * s, 0.23f * s, 0.05f * s, kBody);
    // Seven keys from 0.15 to 0.852 of the side, so the row is centred on about 0.5. The rows lie
    // at 0.36, 0.47 and 0.58, and the space bar takes the next step, 0.69.
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t key = 0; key < 7; ++key)
            c.roundedBox((0.15f + 0.117f * float(key)) * s, (0.36f + 0.11f * float(row)) * s, 0.04f * s, 0.035f * s,
                         0.01f * s, kInk);
    c.roundedBox(0.5f * s, 0.69f * s, 0.22f * s, 0.035f * s, 0.01f * s, kInk); // the space bar
    return c;
}

// An empty quadrant's device: the pad's outline, unlit.
FeArtCanvas noDevicePicture()
{
    // Only the body colour differs from "Controler.Pad", so a change to padPicture shows in both
    // pictures.
    return padPicture(kUnlit);
}

// A round face button in its colour with its letter.
FeArtCanvas padButton(const FeArtFont& font, const std::string& label, FeColour colour, bool* drawn)
{
    FeArtCanvas c(kIconSide, kIconSide);
    const float s = float(kIconSide);
    // The ink disc is 0.06 of the side larger and leaves a rim of nearly 4 texels. If the letter
    // cannot be drawn the button still comes back without it, and `drawn` tells the caller.
    c.disc(0.5f * s, 0.5f * s, 0.46f * s, kInk);
    c.disc(0.5f * s, 0.5f * s, 0.40f * s, colour);
    *drawn = font.drawCentred(c, label, 0.5f * s, 0.5f * s, 0.36f * s, kWhite);
    return c;
}

// A rounded pill for the pad's shoulder and menu buttons.
FeArtCanvas padPill(const FeArtFont& font, const std::string& label, bool* drawn)
{
    FeArtCanvas c(kIconSide, kIconSide);
    const float s = float(kIconSide);
    // Labels of more than two characters, such as "START", are drawn 9.6 texels high instead of
    // 15.4, to fit the pill's width.
    c.roundedBox(0.5f * s, 0.5f * s, 0.47f * s, 0.28f * s, 0.20f * s, kInk);
    c.roundedBox(0.5f * s, 0.5f * s, 0.42f * s, 0.23f * s, 0.17f * s, kBodyEdge);
    *drawn = font.drawCentred(c, label, 0.5f * s, 0.5f * s, label.size() > 2 ? 0.15f * s : 0.24f * s, kWhite);
    return c;
}

FeArtCanvas padCross()
{
    FeArtCanvas c(kIconSide, kIconSide);
    const float s = float(kIconSide);
    c.disc(0.5f * s, 0.5f * s, 0.46f * s, kInk);
    // The two bars cross at the centre, and their round ends reach 0.37 of the side, inside the
    // disc's 0.46.
    c.stroke(0.22f * s, 0.5f * s, 0.78f * s, 0.5f * s, 0.18f * s, kBody);
    c.stroke(0.5f * s, 0.22f * s, 0.5f * s, 0.78f * s, 0.18f * s, kBody);
    return c;
}

// A key cap with its label.
FeArtCanvas keyCap(const FeArtFont& font, const std::string& label, bool* drawn)
{
    FeArtCanvas c(kIconSide, kIconSide);
    const float s = float(kIconSide);
    c.roundedBox(0.5f * s, 0.5f * s, 0.46f * s, 0.40f * s, 0.10f * s, kBodyEdge);
    // The face sits 0.05 of the side higher than the cap, so the edge shows about 2 texels at the
    // top and 8 at the bottom, like a key seen slightly from the front.
    c.roundedBox(0.5f * s, 0.45f * s, 0.40f * s, 0.32f * s, 0.08f * s, kBody);
    // Longer labels get smaller text: "ENTER" 10.2 texels, "ESC" 14.1, a single sign 19.2.
    const float height = label.size() > 3 ? 0.16f * s : label.size() > 1 ? 0.22f * s : 0.30f * s;
    *drawn = font.drawCentred(c, label, 0.5f * s, 0.45f * s, height, kInk);
    return c;
}

} // namespace

bool addPlayerArt(const FeArtFont& font, std::vector<FeArtPicture>* out, std::string* error)
{
    // Every drawing with text overwrites this flag, so check must run before the next one is
    // drawn. The picture is appended before its check: on failure `out` keeps it and those before
    // it.
    bool drawn = true;
    auto check = [&](const std::string& name) {
        if (!drawn)
            *error = name + ": the face lacks a glyph of its text";
        return drawn;
    };
    for (uint32_t player = 0; player < 4; ++player) {
        const std::string name = "PlayerLed." + std::to_string(player + 1);
        out->push_back(iconOf(name, playerLed(font, player, &drawn)));
        if (!check(name))
            return false;
    }
    // 4 matches no quarter, so all stay unlit; without text there is nothing to check.
    out->push_back(iconOf("PlayerLed.Off", playerLed(font, 4, &drawn)));
    out->push_back(iconOf("Controler.Pad", padPicture(kBody)));
    out->push_back(iconOf("Controler.Wheel", wheelPicture()));
    out->push_back(iconOf("Controler.Key", keyboardPicture()));
    out->push_back(iconOf("Controler.None", noDevicePicture()));
    const struct {
        const char* name;
        const char* label;
        FeColour colour;
    } faces[] = {{"x360pad.A", "A", kPlayerColours[0]},
                 {"x360pad.B", "B", kPlayerColours[1]},
                 {"x360pad.X", "X", kPlayerColours[2]},
                 {"x360pad.Y", "Y", kPlayerColours[3]}};
    // The letters take the player colours in order: A the first player's, Y the fourth's.
    for (const auto& face : faces) {
        out->push_back(iconOf(face.name, padButton(font, face.label, face.colour, &drawn)));
        if (!check(face.name))
            return false;
    }
    const struct {
        const char* name;
        const char* label;
    } pills[] = {{"x360pad.Start", "START"}, {"x360pad.Back", "BACK"}, {"x360pad.LB", "LB"}, {"x360pad.RB", "RB"}};
    for (const auto& pill : pills) {
        out->push_back(iconOf(pill.name, padPill(font, pill.label, &drawn)));
        if (!check(pill.name))
            return false;
    }
    out->push_back(iconOf("x360pad.DPad", padCross()));
    const struct {
        const char* name;
        const char* label;
    } keys[] = {{"keyboard.Enter", "ENTER"}, {"keyboard.Esc", "ESC"},   {"keyboard.Space", "SPACE"},
                {"keyboard.Back", "BKSP"},   {"keyboard.Left", "<"},    {"keyboard.Right", ">"},
                {"keyboard.Up", "^"},        {"keyboard.Down", "v"}};
    // The arrow keys use plain characters as their signs, which suits drawCentred's reading of one
    // byte per glyph.
    for (const auto& key : keys) {
        out->push_back(iconOf(key.name, keyCap(font, key.label, &drawn)));
        if (!check(key.name))
            return false;
    }
    return true;
}

} // namespace qetool
