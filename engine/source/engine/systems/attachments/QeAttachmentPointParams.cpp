// The "createAP" parameter reader.
#include "engine/systems/attachments/QeAttachmentPointParams.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qevo {

namespace {

// Turns the text of a "createAP" command into a point description. The text is copied and split
// into words, then scanned until the first word that yields a point, which decides the result; for
// an offset point the remaining words go to readOffset, which gathers the groups and multiplies
// them into one matrix. Text that yields no point still returns QE_OK, so callers have to look at
// `found`.
const uint32_t kMaxWords = 128; // 255 characters hold at most 128 words

// The word pointers point into this struct's own buffer, so it is passed by reference; a copy
// would still point into the first one.
struct Words {
    char buffer[QE_ATTACHMENT_PARAMS_MAX + 1];
    const char* word[kMaxWords];
    uint32_t count;
};

void splitWords(const char* text, Words* w)
{
    // strtok_r writes terminators into the text it splits, so it works on this copy, which
    // snprintf cuts to 255 characters.
    snprintf(w->buffer, sizeof(w->buffer), "%s", text != nullptr ? text : "");
    w->count = 0;
    char* save = nullptr;
    // Runs of spaces give no empty words, so word[i][0] is a real character. The fullest case is
    // 128 single letters with 127 spaces between them.
    for (char* t = strtok_r(w->buffer, " ", &save); t != nullptr && w->count < kMaxWords; t = strtok_r(nullptr, " ", &save))
        w->word[w->count++] = t;
}

// A number word counts when its value is not 0 or it begins with "0".
bool readNumber(const char* word, float* out)
{
    // strtof gives 0 for text that is no number, hence the check of the first character: "0.0"
    // counts, "x" does not, and neither do "-0" and ".0". "12abc" reads as 12.
    const float v = strtof(word, nullptr);
    if (v == 0.0f && word[0] != '0')
        return false;
    *out = v;
    return true;
}

// Written for row vectors: a positive angle turns y towards z; rotationY turns z towards x and
// rotationZ x towards y.
void rotationX(QeMatrix4* m, float a)
{
    const float c = cosf(a), s = sinf(a);
    *m = QeMatrix4{{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}

void rotationY(QeMatrix4* m, float a)
{
    const float c = cosf(a), s = sinf(a);
    *m = QeMatrix4{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

void rotationZ(QeMatrix4* m, float a)
{
    const float c = cosf(a), s = sinf(a);
    *m = QeMatrix4{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// The offset matrix from the words after "o".
void readOffset(const Words& w, uint32_t first, QeMatrix4* out)
{
    // A later group with the same letter replaces the earlier one, and an incomplete one cancels
    // it.
    bool have[3] = {false, false, false};
    float values[3][3] = {};
    uint32_t i = first;
    while (i < w.count) {
        const char letter = w.word[i][0];
        ++i;
        const int group = letter == 't' ? 0 : letter == 'r' ? 1 : letter == 's' ? 2 : -1;
        if (group < 0)
            continue;
        float v[3];
        uint32_t n = 0;
        // A word that is not a number ends the group and is used up with it.
        while (n < 3 && i < w.count && readNumber(w.word[i], &v[n])) {
            ++n;
            ++i;
        }
        // In "t 1 2 r 0 0 1" the word "r" ends the translation after two numbers and is used up,
        // so the zeros and the 1 are skipped as unknown words and neither group counts.
        if (n < 3) {
            if (i < w.count)
                ++i;
            have[group] = false;
            continue;
        }
        have[group] = true;
        memcpy(values[group], v, sizeof(v));
    }
    QeMatrix4 m, step;
    qeMatrixIdentity(&m);
    if (have[2]) {
        m.row[0].x = values[2][0];
        m.row[1].y = values[2][1];
        m.row[2].z = values[2][2];
    }
    if (have[1]) {
        // Each factor is multiplied on the right, so it acts on a row vector after those already
        // in m.
        rotationZ(&step, values[1][2]);
        qeMatrixMultiply(&m, m, step);
        rotationY(&step, values[1][1]);
        qeMatrixMultiply(&m, m, step);
        rotationX(&step, values[1][0]);
        qeMatrixMultiply(&m, m, step);
    }
    if (have[0]) {
        qeMatrixIdentity(&step);
        // Translation comes last and is neither scaled nor turned: "s 2 2 2 t 1 0 0" moves the
        // origin to (1, 0, 0), not (2, 0, 0).
        step.row[3] = QeVector4{values[0][0], values[0][1], values[0][2], 1.0f};
        qeMatrixMultiply(&m, m, step);
    }
    *out = m;
}

} // namespace

QEerrno qeAttachmentParsePointParams(const char* params, bool hasBones, bool hasNodes, QeAttachmentPointSpec* out)
{
    Words w;
    splitWords(params, &w);
    memset(out, 0, sizeof(*out));
    qeMatrixIdentity(&out->matrix);
    for (uint32_t i = 0; i < w.count; ++i) {
        const char c = w.word[i][0];
        // Without a pose or model the letter is skipped like an unknown word, and the word after
        // it is then tested on its own.
        if ((c == 'b' && hasBones) || (c == 'n' && hasNodes)) {
            if (i + 1 >= w.count)
                continue;
            out->found = true;
            out->kind = c == 'b' ? QE_ATTACHMENT_POINT_BONE : QE_ATTACHMENT_POINT_NODE;
            snprintf(out->targetName, sizeof(out->targetName), "%s", w.word[i + 1]);
            return QE_OK;
        }
        if (c == 'o') {
            out->found = true;
            out->kind = QE_ATTACHMENT_POINT_OFFSET;
            // With nothing after "o" the loop in readOffset does not run and the matrix is the
            // identity.
            readOffset(w, i + 1, &out->matrix);
            return QE_OK;
        }
    }
    return QE_OK;
}

} // namespace qevo
