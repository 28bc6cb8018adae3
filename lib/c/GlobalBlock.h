// GlobalBlock: blocks of moveable global memory, locked from allocation to
// release and known by their locked pointer.  Pictures and formats live in
// such blocks because their users measure them with GlobalSize and free
// them through GlobalHandle; these functions are the one place that does so.
#ifndef KESTROVA_GLOBALBLOCK_H
#define KESTROVA_GLOBALBLOCK_H

#include <windows.h>

// A locked block of cb bytes, zero-filled when fZero is set; NULL when the
// memory cannot be had.
LPVOID GLOBALBLOCK_Alloc(SIZE_T cb, BOOL fZero);

// Gives the block at *plp the size cb; it may move, and *plp follows it.
// Bytes added are zero when fZero is set.  FALSE when the size cannot be
// had: the block is then as it was, or, when it could not even be locked
// again, released with *plp NULL.
BOOL GLOBALBLOCK_Resize(LPVOID *plp, SIZE_T cb, BOOL fZero);

// Unlocks and frees the block; NULL is nothing to free.
void GLOBALBLOCK_Free(LPVOID lp);

// The size of the block, 0 for NULL or a pointer that is no block's.
SIZE_T GLOBALBLOCK_Size(LPCVOID lp);

#endif
