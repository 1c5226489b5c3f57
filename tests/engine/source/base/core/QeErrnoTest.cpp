/*
 * Checks how a recorded error code reaches the QeErrnoScope objects open on the calling thread,
 * and how Win32 codes become engine codes. A code goes to the open scopes, nested ones included,
 * unless a shield hides them, and the last one recorded stays. The setters also return a value, so
 * callers can record and return in one step.
 */
#include "base/core/QeErrno.h"
#include "base/core/QeErrnoScopeShield.h"

#include <gtest/gtest.h>
#include <thread>

using namespace qevo;

TEST(QeErrnoScope, NestedScopesBothReceiveUntilInnerEnds)
{
    QeErrnoScope outer;
    {
        QeErrnoScope inner;
        EXPECT_EQ(qeSetErrno(QE_EINVAL), QE_EINVAL);
        EXPECT_EQ(inner.code, QE_EINVAL);
        EXPECT_EQ(outer.code, QE_EINVAL);
    }
    qeSetErrno(QE_ENOENT);
    EXPECT_EQ(outer.code, QE_ENOENT);
}

TEST(QeErrnoScope, UnlinkedFromTheMiddleKeepsNewerScopeLinked)
{
    QeErrnoScope oldest;
    // On the heap so that it can end before the newer scope, which stack order would not allow.
    auto* middle = new QeErrnoScope;
    QeErrnoScope newest;
    delete middle; // newest still lives: bridged past
    qeSetErrno(QE_ENOMEM);
    EXPECT_EQ(newest.code, QE_ENOMEM);
    EXPECT_EQ(oldest.code, QE_ENOMEM);
}

TEST(QeErrnoScope, RecordingZeroOverwrites)
{
    QeErrnoScope scope;
    qeSetErrno(QE_EIO);
    qeSetErrno(QE_OK);
    EXPECT_EQ(scope.code, QE_OK);
}

TEST(QeErrnoScope, ScopesArePerThread)
{
    QeErrnoScope scope;
    std::thread([] { EXPECT_EQ(qeSetErrno(QE_EINVAL), QE_EINVAL); }).join();
    EXPECT_EQ(scope.code, QE_OK);
    EXPECT_FALSE(qeSetErrnoReturnFalse(QE_EPERM));
    EXPECT_EQ(scope.code, QE_EPERM);
    EXPECT_EQ(qeFailWith(QE_ENOSYS), QE_ENOSYS);
    EXPECT_EQ(scope.code, QE_ENOSYS);
}

TEST(QeErrnoScope, AShieldHidesTheOuterScopesUntilItEnds)
{
    QeErrnoScope outer;
    {
        QeErrnoScopeShield shield;
        qeSetErrno(QE_EINVAL);
        QeErrnoScope inner; // opened under the shield: it receives, the outer scope does not
        qeSetErrno(QE_EIO);
        EXPECT_EQ(inner.code, QE_EIO);
    }
    EXPECT_EQ(outer.code, QE_OK);
    qeSetErrno(QE_ENOENT);
    EXPECT_EQ(outer.code, QE_ENOENT);
}

// Several Win32 codes share one engine code, so the mapping cannot be reversed. 1 and 1450 have no
// closer match and give QE_EDOOFUS.
TEST(QeErrno, Win32Table)
{
    struct Case { uint32_t win32; QEerrno expect; };
    static const Case cases[] = {
        {0, QE_OK}, {2, QE_ENOENT}, {3, QE_ENOENT}, {123, QE_ENOENT}, {4, QE_EMFILE},
        {5, QE_EPERM}, {6, QE_ENOATTR}, {8, QE_ENOMEM}, {16, QE_ENOTEMPTY}, {19, QE_EROFS},
        {23, QE_EIO}, {25, QE_ESPIPE}, {26, QE_ENXIO}, {32, QE_EACCES}, {33, QE_EACCES},
        {39, QE_ENOSPC}, {112, QE_ENOSPC}, {111, QE_ENAMETOOLONG}, {183, QE_EEXIST},
        {1450, QE_EDOOFUS}, {1, QE_EDOOFUS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeErrnoFromWin32(c.win32), c.expect) << c.win32;
}

// Unlike qeSetErrno(QE_OK), which overwrites, a Win32 zero records nothing, so the earlier QE_EIO
// survives it.
TEST(QeErrno, SetFromWin32ZeroLeavesScopes)
{
    QeErrnoScope scope;
    qeSetErrno(QE_EIO);
    EXPECT_EQ(qeSetErrnoFromWin32(0), QE_OK);
    EXPECT_EQ(scope.code, QE_EIO);
    EXPECT_EQ(qeSetErrnoFromWin32(32), QE_EACCES);
    EXPECT_EQ(scope.code, QE_EACCES);
}
