// Reader of the display settings file. The file (at most 16 KiB of it) and the document
// reader's 2048-byte pool live on the stack, so reading it before the engine's heaps exist
// allocates nothing.
#include "main/DisplaySettings.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWriter.h"
#include "platform/steam/SteamApi.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32File.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace game {

using qevo::QEerrno;

namespace {

// Reads the stored display mode into DisplaySettings and writes a new one back. Reading goes from
// the user-data folder to a stack buffer, then through a recursive walk that applies each "config"
// element in document order; most trouble on the way ends in defaults or a partial result, not an
// error. Writing formats the whole document in memory first, puts it in a temporary file and
// renames that into place. The engine's display query runs the read path on every call, so no
// settings are cached here.
const uint32_t kUserFolderChars = 2032;
const uint32_t kMaxFileBytes = 16384;
// The largest back buffer side the graphics device makes; sizes parse modulo 2^32, so "-5"
// would otherwise ask for a window four billion pixels wide.
const uint32_t kMaxPixels = 16384;

// Zero and oversized values are both refused: 16384 passes, 16385 does not, and "-5", which parses
// to 4294967291, is refused as well.
bool usableSize(uint32_t pixels)
{
    return pixels != 0 && pixels <= kMaxPixels;
}

// Only "true" ignores case. Other text, such as "yes" or "2", and a null pointer mean false.
bool parseFlag(const char* text)
{
    return text != nullptr && (strcasecmp(text, "true") == 0 || strcmp(text, "1") == 0);
}

// Attributes of one "config" element; a bad value ends this element, keeping what came before.
void readConfigElement(qevo::QeIXmlReader& reader, DisplaySettings* out)
{
    qevo::QeTextValueReader value;
    uint32_t size = 0;
    // The attributes are taken in a fixed order, and one that is missing or unreadable hides those
    // after it: an element with only "fullscreen" changes nothing, because the lookup of "width"
    // already returns.
    if (reader.findAttribute("width", &value) != qevo::QE_OK || value.readSize(&size) != qevo::QE_OK)
        return;
    // A number that parses but is out of range is only skipped. With width="0" height="600" the
    // width keeps its earlier value, the height becomes 600 and "fullscreen" is still read.
    if (usableSize(size))
        out->windowWidth = size;
    if (reader.findAttribute("height", &value) != qevo::QE_OK || value.readSize(&size) != qevo::QE_OK)
        return;
    if (usableSize(size))
        out->windowHeight = size;
    if (reader.findAttribute("fullscreen", &value) != qevo::QE_OK)
        return;
    out->fullscreen = parseFlag(value.value);
}

// Walks every element at every depth; 83 ends the walk cleanly, anything else is a fault.
QEerrno walk(qevo::QeIXmlReader& reader, DisplaySettings* out, uint32_t depth)
{
    static const uint32_t kMaxDepth = 64;
    qevo::QeXmlToken token;
    for (;;) {
        QEerrno err = reader.nextToken(&token);
        if (err != qevo::QE_OK)
            return err == qevo::QE_ENOMSG ? qevo::QE_OK : err;
        if (token.type == qevo::QE_XML_ELEMENT_START) {
            if (strcmp(token.text, "config") == 0)
                readConfigElement(reader, out);
            // Bounds the recursion, and with it the stack used by a deeply nested file. The
            // outermost element is met at depth 0, so 63 nested levels pass and the 64th gives
            // QE_EILSEQ.
            if (depth + 1 >= kMaxDepth)
                return qevo::QE_EILSEQ;
            // The inner call consumes the children and returns QE_OK when they run out; the
            // element is then left before this loop asks for its next sibling.
            err = walk(reader, out, depth + 1);
            if (err != qevo::QE_OK)
                return err;
        }
        err = reader.leaveElement();
        if (err != qevo::QE_OK)
            return err;
    }
}

} // namespace

QEerrno readDisplaySettingsStream(qevo::QeStream& stream, DisplaySettings* out)
{
    *out = DisplaySettings();
    alignas(16) uint8_t buffer[2048];
    // The pool only borrows the buffer, and the reader uses the pool, so the declaration order
    // matters: destruction runs in reverse, reader first.
    qevo::QeMemoryHeap pool(buffer, sizeof(buffer), qevo::QeHeapDesc(qevo::QeAllocDesc("unknown"), 32));
    qevo::QeXmlReader reader(&stream, &pool, 768);
    QEerrno err = reader.open();
    if (err != qevo::QE_OK) {
        qevo::qeTraceChannel("GAME", "hardwareconfig: not a readable document (%d); default display mode\n", int(err));
        return qevo::QE_OK;
    }
    err = walk(reader, out, 0);
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("GAME", "hardwareconfig: malformed at line %u (%d); keeping what was read\n",
                             reader.lineNumber(), int(err));
    // Done after the walk because a later element may still change the size or the flag. It also
    // runs after a malformed document, so full screen read before the fault gets a size too.
    if (out->fullscreen) {
        out->fullscreenWidth = out->windowWidth;
        out->fullscreenHeight = out->windowHeight;
    }
    reader.close();
    return qevo::QE_OK;
}

QEerrno readDisplaySettings(DisplaySettings* out)
{
    *out = DisplaySettings();
    steam::ISteamUser* user = steam::SteamUser();
    if (user == nullptr)
        return qevo::QE_OK;
    char folder[kUserFolderChars];
    if (!user->GetUserDataFolder(folder, int(sizeof(folder))))
        return qevo::QE_OK;
    // The longest folder has 2031 characters plus its terminator. With the 15 characters of
    // "/hardwareconfig" that makes 2047 bytes, which fits the 2048 here.
    char path[kUserFolderChars + 16];
    snprintf(path, sizeof(path), "%s/hardwareconfig", folder);
    w32::FileHandle file = w32::createFile(path, w32::kGenericRead, w32::kFileShareRead, w32::kOpenExisting, 0);
    if (file == nullptr)
        return qevo::QE_OK;
    // A settings file is a few lines; what passes the buffer reads as a cut document.
    char text[kMaxFileBytes];
    uint32_t size = 0;
    // Starting done at 1 only lets the loop begin. A 300-byte file gives 300 on the first read and
    // 0 on the second, which ends it; a failed read breaks out before the size grows, and the
    // bytes so far are still parsed.
    for (uint32_t done = 1; done != 0 && size < sizeof(text); size += done) {
        if (!w32::readFile(file, text + size, uint32_t(sizeof(text)) - size, &done, nullptr))
            break;
    }
    qevo::QeMemoryReadStream stream(text, size);
    readDisplaySettingsStream(stream, out);
    return w32::closeFile(file) ? qevo::QE_OK : qevo::QE_EIO;
}

QEerrno formatDisplayConfig(uint32_t width, uint32_t height, uint32_t fullscreen, char* out, uint32_t capacity,
                            uint32_t* size)
{
    *size = 0;
    alignas(16) uint8_t buffer[2048];
    qevo::QeMemoryHeap pool(buffer, sizeof(buffer), qevo::QeHeapDesc(qevo::QeAllocDesc("unknown"), 32));
    qevo::QeMemoryStream stream(out, capacity);
    qevo::QeXmlWriter writer(&stream, pool, 768);
    QEerrno err = writer.open();
    if (err == qevo::QE_OK)
        err = writer.beginElement("config");
    if (err == qevo::QE_OK)
        err = writer.writeAttributeUInt("width", width);
    if (err == qevo::QE_OK)
        err = writer.writeAttributeUInt("height", height);
    if (err == qevo::QE_OK)
        err = writer.writeAttributeUInt("fullscreen", fullscreen != 0 ? 1 : 0);
    if (err == qevo::QE_OK)
        err = writer.endElement();
    if (err == qevo::QE_OK)
        err = writer.close(false);
    // Every writer failure is reported as this one code, and the size stays 0, so a caller cannot
    // take a partly filled buffer for a document.
    if (err != qevo::QE_OK)
        return qevo::QE_EOVERFLOW;
    *size = stream.tell();
    return qevo::QE_OK;
}

QEerrno writeDisplayConfig(uint32_t width, uint32_t height, uint32_t fullscreen)
{
    steam::ISteamUser* user = steam::SteamUser();
    if (user == nullptr) {
        qevo::qeTraceChannel("GAME", "hardwareconfig: no platform user; the display mode is not stored\n");
        return qevo::QE_ENODEV;
    }
    char folder[kUserFolderChars];
    if (!user->GetUserDataFolder(folder, int(sizeof(folder)))) {
        qevo::qeTraceChannel("GAME", "hardwareconfig: no user-data folder; the display mode is not stored\n");
        return qevo::QE_ENOENT;
    }
    char text[512];
    uint32_t size = 0;
    // Formatting comes before any file is opened, so a failure here leaves the folder untouched.
    QEerrno err = formatDisplayConfig(width, height, fullscreen, text, sizeof(text), &size);
    if (err != qevo::QE_OK)
        return err;
    char path[kUserFolderChars + 32];
    char temporary[kUserFolderChars + 32];
    snprintf(path, sizeof(path), "%s/hardwareconfig", folder);
    snprintf(temporary, sizeof(temporary), "%s/hardwareconfig.new", folder);
    w32::FileHandle file = w32::createFile(temporary, w32::kGenericWrite, 0, w32::kCreateAlways, 0);
    if (file == nullptr) {
        qevo::qeTraceChannel("GAME", "hardwareconfig: cannot create %s (error %u); the old file is kept\n", temporary,
                             w32::getLastError());
        return qevo::QE_EIO;
    }
    uint32_t written = 0;
    // A short write counts as a failure even when the call itself succeeds; otherwise a cut
    // document could replace the old one.
    const bool wrote = w32::writeFile(file, text, size, &written, nullptr) && written == size;
    // Saved before the close, which may set an error of its own. The trace below uses this code
    // for a failed write and asks again only when the close was what failed.
    const uint32_t writeError = wrote ? 0 : w32::getLastError();
    const bool closed = w32::closeFile(file);
    if (!wrote || !closed) {
        qevo::qeTraceChannel("GAME", "hardwareconfig: cannot write %s (error %u); the old file is kept\n", temporary,
                             wrote ? w32::getLastError() : writeError);
        w32::deleteFile(temporary);
        return qevo::QE_EIO;
    }
    // The rename is the point where the new mode takes effect. The temporary file must be closed
    // and complete by then, since the old document is lost once this succeeds.
    if (!w32::moveFileEx(temporary, path, w32::kMoveFileReplaceExisting)) {
        qevo::qeTraceChannel("GAME", "hardwareconfig: cannot replace %s (error %u); the old file is kept\n", path,
                             w32::getLastError());
        w32::deleteFile(temporary);
        return qevo::QE_EIO;
    }
    return qevo::QE_OK;
}

void queryDisplayMode(void*, uint32_t* width, uint32_t* height, uint8_t* fullscreen)
{
    // The result code of the read can be ignored because the settings hold usable values on every
    // path, at worst 1280 by 720 in a window.
    DisplaySettings settings;
    readDisplaySettings(&settings);
    *fullscreen = settings.fullscreen ? 1 : 0;
    *width = settings.fullscreen ? settings.fullscreenWidth : settings.windowWidth;
    *height = settings.fullscreen ? settings.fullscreenHeight : settings.windowHeight;
}

} // namespace game
