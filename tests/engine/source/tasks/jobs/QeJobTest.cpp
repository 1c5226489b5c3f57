// Jobs: buffer validation, workspace size and buffer access.
#include "tasks/jobs/QeJob.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

namespace {

// Starts on a multiple of 16, so an offset of 8 is enough to give a binding a misaligned address.
alignas(16) unsigned char g_buffer[0x80000];

QeJobBinding bind(uint32_t kind, uint32_t size, uintptr_t offset = 0)
{
    return QeJobBinding::make(kind, size, g_buffer + offset);
}

// One row of bindings for setBuffers. The first "copied" of them must end up in the job, and the
// job's other slots must keep their old bytes.
struct BufferCase {
    const char* what;
    QeJobBinding b[8];
    QEerrno expect;
    uint32_t copied;
};

} // namespace

TEST(QeJob, SetBuffersValidatesOrderSizeAlignmentAndCount)
{
    // An all-zero binding ends the list. Trailing ones are fine, but a used binding after one is
    // refused.
    const QeJobBinding z = {0, 0, 0};
    // Kinds must not go down along the list: 1, 1, 3, 4 passes and 2, 1 fails. Limits are tried on
    // both sides, such as 0x4000 and 0x4010 for kind 1. An entry of kind 9 has its size checked
    // but is not stored, so that row copies one of its two bindings.
    const BufferCase cases[] = {
        {"1,1,3,4 then none", {bind(1, 16), bind(1, 32), bind(3, 0x40000), bind(4, 16), z, z, z, z}, QE_OK, 4},
        {"2 then 1", {bind(2, 16), bind(1, 16), z, z, z, z, z, z}, QE_EINVAL, 0},
        {"five of kind 3", {bind(3, 16), bind(3, 16), bind(3, 16), bind(3, 16), bind(3, 16), z, z, z}, QE_EINVAL, 0},
        {"four of kind 3", {bind(3, 16), bind(3, 16), bind(3, 16), bind(3, 16), z, z, z, z}, QE_OK, 4},
        {"kind 1 of 0x4010", {bind(1, 0x4010), z, z, z, z, z, z, z}, QE_EINVAL, 0},
        {"kind 1 of 0x4000", {bind(1, 0x4000), z, z, z, z, z, z, z}, QE_OK, 1},
        {"address ending in 8", {bind(1, 0x4000, 8), z, z, z, z, z, z, z}, QE_EINVAL, 0},
        {"size not a multiple of 16", {bind(2, 24), z, z, z, z, z, z, z}, QE_EINVAL, 0},
        {"kind 3 too large", {bind(3, 0x40010), z, z, z, z, z, z, z}, QE_EINVAL, 0},
        {"binding after a gap", {bind(1, 16), z, bind(1, 16), z, z, z, z, z}, QE_EINVAL, 0},
        {"first may be any kind", {bind(4, 16), bind(4, 32), z, z, z, z, z, z}, QE_OK, 2},
        {"4 then 3", {bind(4, 16), bind(3, 16), z, z, z, z, z, z}, QE_EINVAL, 0},
        {"no bindings", {z, z, z, z, z, z, z, z}, QE_OK, 0},
        {"kind 9 entry, large", {bind(1, 16), bind(9, 0x40000), z, z, z, z, z, z}, QE_OK, 1},
        {"kind 9 entry, too large", {bind(1, 16), bind(9, 0x40010), z, z, z, z, z, z}, QE_EINVAL, 0},
    };
    for (const BufferCase& c : cases) {
        QeJob job;
        // The fill pattern makes a stray write show up, because an untouched slot still holds 0xAB
        // bytes.
        std::memset(&job, 0xAB, sizeof(job));
        QeJob before = job;
        EXPECT_EQ(job.setBuffers(c.b), c.expect) << c.what;
        for (uint32_t i = 0; i < 8; ++i) {
            // A refused row has "copied" at 0, so all eight slots are compared with the old bytes.
            // This catches a setBuffers that stores the good leading entries before it meets the
            // bad one.
            const QeJobBinding& expect = i < c.copied ? c.b[i] : before.bindings[i];
            EXPECT_EQ(std::memcmp(&job.bindings[i], &expect, sizeof(expect)), 0) << c.what << " binding " << i;
        }
    }
}

TEST(QeJob, WorkspaceSizeAndBufferAccess)
{
    QeJob job = {};
    EXPECT_EQ(job.setWorkspaceSize(0x30001), QE_ENOMEM);
    // A refused size leaves the field as it was. The limit itself, 0x30000, is accepted.
    EXPECT_EQ(job.workspaceSize, 0u);
    EXPECT_EQ(job.setWorkspaceSize(0x30000), QE_OK);
    EXPECT_EQ(job.workspaceSize, 0x30000u);

    job.userData = 0x1122334455667788ull;
    // Written straight into the last slot, so index 7 is readable and 8 is the first index out of
    // range.
    job.bindings[7] = bind(4, 32);
    QeJobBinding out = {};
    EXPECT_EQ(QeJobBuffers::get(&job, 8, &out), QE_ERANGE);
    EXPECT_EQ(QeJobBuffers::get(&job, 7, &out), QE_OK);
    EXPECT_EQ(out.kind(), 4u);
    EXPECT_EQ(out.size(), 32u);
    EXPECT_EQ(QeJobBuffers::userData(&job), 0x1122334455667788ull);
}
