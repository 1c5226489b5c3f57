// The front end's pictures, made by code from the project's own sources: each track's thumbnail
// ("LocationImage.<location>", its centre line seen from above) and flags ("LocationFlag.",
// "LocationFlagSmall."), each driver's portrait ("DriverPortraits.<driver>", a coloured disc with
// the driver's initials in the project's bold face) and the "Null" and "Avatar" ones, the
// rosettes, team pills, unlock badges, championship trophies, medals and the race modifiers' icons
// ("RaceModifiers.<field>", from the race options' name table).
// A picture is named as the game asks for it: an image set and an image joined by a point. It is
// the UI's loose picture file "ui/pictures/<set>/<image>.tga" (lower case; 32-bit TGA, top row
// first), whose texture asset is "iaid://ixo_package/" and that path; the layout document
// "fe_art/fe_art_layout.xml" defines one draw override per picture (the picture's name, the
// texture's id), and the bundle document "fe_art/fe_art_bundle.xml" packs the built layout as the
// bundle "fe_art". The same sources give the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

struct FeArtPicture {
    std::string name; // "DriverPortraits.driver_ada"
    std::string path; // under the data folder: "ui/pictures/driverportraits/driver_ada.tga"
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba; // straight alpha, rows from the top
};

struct FeArtSources {
    std::string dataFolder; // the project's data/: tracks/*.xml, tuning/content.tun
    std::string fontFile;   // the TrueType face of the initials
};

// Every picture, in a fixed order. False with a message for a source that cannot be read.
bool drawFeArt(const FeArtSources& sources, std::vector<FeArtPicture>* out, std::string* error);

struct FeArtFile {
    std::string path; // under the build's data folder
    std::vector<uint8_t> bytes;
};
// The picture files, the layout and bundle documents, and "fe_art/fe_art_sheet.png" with every
// picture side by side to look at.
bool writeFeArt(const std::vector<FeArtPicture>& pictures, std::vector<FeArtFile>* out, std::string* error);

std::string feArtTextureName(const FeArtPicture& picture); // "iaid://ixo_package/" + path
// A 32-bit uncompressed TGA of straight RGBA texels, top row first.
std::vector<uint8_t> encodeTga(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
constexpr const char* kFeArtLayoutName = "iaid://ixo_package/ui/fe_art/fe_art_layout.uild";

} // namespace qetool
