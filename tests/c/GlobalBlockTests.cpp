/*
 * Checks the GLOBALBLOCK allocator, which hands out pointers into moveable global-memory blocks
 * locked once, so the handle and size can be recovered from the pointer alone. ExpectBlock checks
 * that shape and the size after every allocation and resize. The first test covers several sizes,
 * zero fill, a failing request and null input; the second walks one block through growth, a failed
 * growth, shrinking and regrowth while checking that surviving bytes are kept and added ones
 * zeroed.
 */
#include <gtest/gtest.h>

#include "GlobalBlock.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<BYTE> Bytes;

// More than any heap can give, on either architecture.
const SIZE_T IMPOSSIBLE = (SIZE_T)-1 - 0xFFFF;

Bytes BytesOf(LPCVOID lp, size_t cb)
{
    return Bytes((const BYTE *)lp, (const BYTE *)lp + cb);
}

// A block of ours: moveable, locked once, of size cb, found from its pointer.
void ExpectBlock(LPCVOID lp, SIZE_T cb)
{
    ASSERT_NE(nullptr, lp);
    HGLOBAL hBlock = GlobalHandle(lp);
    ASSERT_NE(nullptr, hBlock);
    // A fixed block's handle equals its pointer, so inequality shows the block is moveable.
    EXPECT_NE((HGLOBAL)lp, hBlock) << "a fixed block";
    // GMEM_LOCKCOUNT masks the lock count; 1 means the block was locked exactly once.
    EXPECT_EQ(1u, GlobalFlags(hBlock) & GMEM_LOCKCOUNT);
    EXPECT_EQ(cb, GlobalSize(hBlock));
    EXPECT_EQ(cb, GLOBALBLOCK_Size(lp));
}

} // namespace

TEST(GlobalBlock, AllocGivesALockedMoveableBlockOfTheSize)
{
    const struct {
        SIZE_T cb;
        BOOL fZero;
    } kCases[] = {{1, TRUE}, {40, FALSE}, {4096, TRUE}, {100000, FALSE}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::to_string(c.cb) + (c.fZero ? ", zero-filled" : ""));
        LPVOID lp = GLOBALBLOCK_Alloc(c.cb, c.fZero);
        ExpectBlock(lp, c.cb);
        if (c.fZero) {
            EXPECT_EQ(Bytes(c.cb, 0), BytesOf(lp, c.cb));
        }
        GLOBALBLOCK_Free(lp);
    }
    // A request that cannot be met returns null; Free(NULL) does nothing and Size(NULL) is 0.
    EXPECT_EQ(nullptr, GLOBALBLOCK_Alloc(IMPOSSIBLE, FALSE));
    GLOBALBLOCK_Free(NULL);
    EXPECT_EQ(0u, GLOBALBLOCK_Size(NULL));
}

// The bytes that stay are kept; added ones are zero when asked; a size that
// cannot be had leaves the block as it was.
TEST(GlobalBlock, ResizeKeepsTheBytesAndFollowsTheBlock)
{
    Bytes pattern(64);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = (BYTE)(i * 7 + 3);
    LPVOID lp = GLOBALBLOCK_Alloc(pattern.size(), FALSE);
    ASSERT_NE(nullptr, lp);
    memcpy(lp, pattern.data(), pattern.size());

    const struct {
        SIZE_T cb;
        BOOL fZero;
        BOOL fResult;
        SIZE_T cbAfter;
    } kSteps[] = {
        {200000, TRUE, TRUE, 200000},
        {IMPOSSIBLE, FALSE, FALSE, 200000},
        {32, FALSE, TRUE, 32},
        {64, TRUE, TRUE, 64},
    };
    // cbKept is the smallest size seen so far: after the shrink to 32 only 32 pattern bytes
    // survive, so when the block grows back to 64 with fZero the upper 32 bytes must be zero.
    SIZE_T cbKept = pattern.size();
    for (const auto &s : kSteps) {
        SCOPED_TRACE(s.cb);
        LPVOID lpBefore = lp;
        EXPECT_EQ(s.fResult, GLOBALBLOCK_Resize(&lp, s.cb, s.fZero));
        // A failed resize leaves the pointer where it was and the block at its previous size,
        // 200000.
        if (!s.fResult) {
            EXPECT_EQ(lpBefore, lp);
        }
        ExpectBlock(lp, s.cbAfter);
        if (s.cbAfter < cbKept)
            cbKept = s.cbAfter;
        EXPECT_EQ(Bytes(pattern.begin(), pattern.begin() + cbKept), BytesOf(lp, cbKept));
        if (s.fResult && s.fZero) {
            EXPECT_EQ(Bytes(s.cbAfter - cbKept, 0), BytesOf((LPBYTE)lp + cbKept, s.cbAfter - cbKept));
        }
    }
    GLOBALBLOCK_Free(lp);

    // Resizing through a null pointer fails and leaves it null.
    LPVOID lpNone = NULL;
    EXPECT_FALSE(GLOBALBLOCK_Resize(&lpNone, 16, TRUE));
    EXPECT_EQ(nullptr, lpNone);
}
