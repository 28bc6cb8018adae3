/*
 * Allocates, resizes, frees and measures moveable global blocks that stay locked for their whole
 * life and are known only by their locked pointer; each later call recovers the handle with
 * GlobalHandle. Resize briefly unlocks the block so it may move, then relocks either the resized
 * block or the original.
 */
#include "GlobalBlock.h"

LPVOID GLOBALBLOCK_Alloc(SIZE_T cb, BOOL fZero)
{
    HGLOBAL hBlock = GlobalAlloc(GMEM_MOVEABLE | (fZero ? GMEM_ZEROINIT : 0), cb);
    if (hBlock == NULL)
        return NULL;
    LPVOID lp = GlobalLock(hBlock);
    if (lp == NULL)
        GlobalFree(hBlock);
    return lp;
}

BOOL GLOBALBLOCK_Resize(LPVOID *plp, SIZE_T cb, BOOL fZero)
{
    if (plp == NULL || *plp == NULL)
        return FALSE;
    HGLOBAL hBlock = GlobalHandle(*plp);
    if (hBlock == NULL)
        return FALSE;
    // Only an unlocked block can move to where the new size fits.
    GlobalUnlock(hBlock);
    HGLOBAL hResized = GlobalReAlloc(hBlock, cb, GMEM_MOVEABLE | (fZero ? GMEM_ZEROINIT : 0));
    // When reallocation fails the original handle is relocked, so *plp still points at the old
    // contents and the result is FALSE.
    HGLOBAL hNow = hResized != NULL ? hResized : hBlock;
    *plp = GlobalLock(hNow);
    if (*plp == NULL) {
        GlobalFree(hNow);
        return FALSE;
    }
    return hResized != NULL;
}

void GLOBALBLOCK_Free(LPVOID lp)
{
    if (lp == NULL)
        return;
    HGLOBAL hBlock = GlobalHandle(lp);
    if (hBlock == NULL)
        return;
    GlobalUnlock(hBlock);
    GlobalFree(hBlock);
}

SIZE_T GLOBALBLOCK_Size(LPCVOID lp)
{
    HGLOBAL hBlock = lp != NULL ? GlobalHandle(lp) : NULL;
    return hBlock != NULL ? GlobalSize(hBlock) : 0;
}
