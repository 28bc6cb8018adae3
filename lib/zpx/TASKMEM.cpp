/*
 * Wraps the COM task allocator: CTaskAllocator gets and releases an IMalloc reference, and
 * CTaskMemHolder frees its block through a fresh allocator when it goes, doing nothing for a null
 * block.
 */
#include "zpx.h"

// Reports of these classes name the header they belong to.
static const char THIS_FILE[] = "zpx";

CTaskAllocator::CTaskAllocator() : m_pMalloc(NULL)
{
    if (FAILED(CoGetMalloc(MEMCTX_TASK, &m_pMalloc)))
        m_pMalloc = NULL;
    ZPX_VERIFY(m_pMalloc);
}

CTaskAllocator::~CTaskAllocator()
{
    if (m_pMalloc != NULL) {
        m_pMalloc->Release();
        m_pMalloc = NULL;
    }
}

void CTaskAllocator::Free(void *p)
{
    if (m_pMalloc != NULL)
        m_pMalloc->Free(p);
}

CTaskMemHolder::~CTaskMemHolder()
{
    if (m_pv != NULL) {
        CTaskAllocator allocator;
        allocator.Free(m_pv);
    }
    m_pv = NULL;
}
