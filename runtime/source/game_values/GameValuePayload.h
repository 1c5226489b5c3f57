// The payload kinds of game values and how each is built from its record text. Payloads live
// in the database's pool and are never freed one by one: a reread leaves the old payload there,
// so a pointer a reader still holds stays valid until the database shuts down.
// Lists, graphs and curves keep the text a tool edits beside the text last parsed; their
// readers parse again when the edit mark is set and the two differ. Readers run on the update
// thread, like the live edits that change them.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeCatmullRomCurve.h"
#include "base/core/maths/QeKeyframeCurve.h"
#include "base/core/text/QeString.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

// getType of each payload class.
enum GameValueType : int {
    GAME_VALUE_FLOAT = 0,
    GAME_VALUE_INT = 1,
    GAME_VALUE_STRING = 2,
    GAME_VALUE_BOOL = 3,
    GAME_VALUE_FLAG = 4,
    GAME_VALUE_FLOAT_LIST = 5,
    GAME_VALUE_INT_LIST = 6,
    GAME_VALUE_GRAPH = 7,
    GAME_VALUE_CURVE = 8,
    GAME_VALUE_COLOUR = 9,
};

// The kind byte of a record in a game-value file; kinds above 11 carry no payload.
enum GameValueRecordKind : uint8_t {
    GAME_RECORD_INT = 0,
    GAME_RECORD_FLOAT = 1,
    GAME_RECORD_STRING = 2, // 3 and 4 are read alike
    GAME_RECORD_BOOL = 5,
    GAME_RECORD_FLAG = 6,
    GAME_RECORD_INT_LIST = 7,
    GAME_RECORD_FLOAT_LIST = 8,
    GAME_RECORD_GRAPH = 9,
    GAME_RECORD_CURVE = 10,
    GAME_RECORD_COLOUR = 11,
    GAME_RECORD_LAST = 11,
};

// Cuts a value text at every comma. Each item keeps at most 63 characters; the text after the
// last comma is the last item, and an empty text is one empty item.
class GameValueTokens {
public:
    static constexpr uint32_t kMaxItem = 63;
    explicit GameValueTokens(const char* text) : cursor(text != nullptr ? text : "") {}
    bool next(char (&item)[kMaxItem + 1]); // false after the last item
    bool wasLast() const { return done; }  // the item just given was the last

private:
    const char* cursor;
    bool done = false;
};

class GameValuePayload {
public:
    virtual int getType() const = 0;
    virtual ~GameValuePayload();
};

class GameValueFloat final : public GameValuePayload {
public:
    int getType() const override { return GAME_VALUE_FLOAT; }
    float value = 0.0f;
};

class GameValueInt final : public GameValuePayload {
public:
    int getType() const override { return GAME_VALUE_INT; }
    int32_t value = 0;
};

class GameValueString final : public GameValuePayload {
public:
    GameValueString(qevo::QeIAllocPool& pool, const char* text) : text(pool, text) {}
    int getType() const override { return GAME_VALUE_STRING; }
    qevo::QeString text;
};

class GameValueBool final : public GameValuePayload {
public:
    int getType() const override { return GAME_VALUE_BOOL; }
    uint8_t value = 0;
};

class GameValueFlag final : public GameValuePayload {
public:
    int getType() const override { return GAME_VALUE_FLAG; }
    uint8_t value = 0;
};

// The shared part of lists, graphs and curves.
class GameValueEditable : public GameValuePayload {
public:
    GameValueEditable(qevo::QeIAllocPool& pool, const char* text) : editText(pool, text), parsedText(pool, text) {}
    // A tool's write: the text (cut to maxLength characters) becomes the edit text and the edit
    // mark is set; the next read parses it. 12 when the pool refuses (the edit text stays).
    qevo::QEerrno setEditText(const char* text, uint32_t maxLength);

    qevo::QeString editText;
    qevo::QeString parsedText;
    bool dirty = false;

protected:
    // True when the edit text must be parsed again; parsedText takes a copy of it.
    bool takeEdit();
};

// Up to five (time, value) keys: items alternate time and value, and the last item of the text
// is always a value. A value without a time is keyed at 0 when first, else at 1; keys past the
// fifth are dropped.
class GameValueCurve final : public GameValueEditable {
public:
    GameValueCurve(qevo::QeIAllocPool& pool, const char* text);
    int getType() const override { return GAME_VALUE_CURVE; }
    const qevo::KeyframeCurve& getCurve();

private:
    void parse(const char* text);
    qevo::KeyframeCurve curve;
};

struct GameValueRgba {
    uint8_t r, g, b, a;
};

// A decimal 32-bit 0xAARRGGBB (signed or unsigned text), kept as red, green, blue, alpha.
class GameValueColour final : public GameValuePayload {
public:
    explicit GameValueColour(const char* text);
    int getType() const override { return GAME_VALUE_COLOUR; }
    GameValueRgba getPacked();

    int32_t editValue = 0; // written by tools; taken while dirty
    bool dirty = false;

private:
    GameValueRgba packed;
    int32_t lastConverted = 0;
};

GameValueRgba gameValueUnpackArgb(uint32_t argb);

// The payload of a record kind built from its text, from `pool`; null for kinds above 11 and
// when the pool refuses.
GameValuePayload* gameValueCreatePayload(qevo::QeIAllocPool& pool, uint8_t kind, const char* text);

} // namespace game

// The list kinds live in their own pair; every user of payloads gets them here as well.
#include "game_values/GameValueRef.h"
