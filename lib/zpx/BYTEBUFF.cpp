#include "zpx.h"

#include <string.h>

#include <new>

static const char THIS_FILE[] = "BYTEBUFF";

namespace {

// "0ZO0", the bytes that follow the last usable byte.
const BYTE GUARD_BYTES[sizeof(DWORD)] = {0x30, 0x5A, 0x4F, 0x30};

LPSTR NewBlock(DWORD sizeofBuffer)
{
    // The block's size is a DWORD like the usable size; one that does not
    // fit would wrap on i686 and put the guard outside the block.
    if (sizeofBuffer > MAXDWORD - sizeof(DWORD))
        return NULL;
    return new (std::nothrow) char[(size_t)sizeofBuffer + sizeof(DWORD)];
}

} // namespace

CByteBuffer::CByteBuffer(DWORD sizeofBuffer, BOOL fZero)
    : m_pBuffer(NULL), m_sizeofBuffer(sizeofBuffer)
{
    m_pBuffer = NewBlock(m_sizeofBuffer);
    if (m_pBuffer == NULL)
        DIAGNOSTICS_Assertion("m_pBuffer = new char[m_sizeofBuffer+sizeof(DWORD)]", THIS_FILE,
                              __LINE__);
    if (m_pBuffer != NULL && fZero)
        memset(m_pBuffer, 0, m_sizeofBuffer);
    SetGuard();
    Clear();
}

CByteBuffer::~CByteBuffer()
{
    if (!IsGuard())
        DIAGNOSTICS_Assertion("IsGuard()", THIS_FILE, __LINE__);
    if (m_pBuffer == NULL)
        DIAGNOSTICS_Assertion("m_pBuffer", THIS_FILE, __LINE__);
    delete[] m_pBuffer;
    m_pBuffer = NULL;
}

LPSTR CByteBuffer::GetBuffer()
{
    if (!IsGuard())
        DIAGNOSTICS_Assertion("IsGuard()", THIS_FILE, __LINE__);
    return m_pBuffer;
}

DWORD CByteBuffer::GetSize()
{
    if (!IsGuard())
        DIAGNOSTICS_Assertion("IsGuard()", THIS_FILE, __LINE__);
    return m_sizeofBuffer;
}

void CByteBuffer::Clear()
{
    if (!IsGuard())
        DIAGNOSTICS_Assertion("IsGuard()", THIS_FILE, __LINE__);
    if (m_pBuffer == NULL) {
        DIAGNOSTICS_Assertion("m_pBuffer", THIS_FILE, __LINE__);
        return;
    }
    // A buffer of size 0 has no byte for a terminator: the first byte
    // behind it is the guard, so it holds no text at all.
    if (m_sizeofBuffer > 0)
        m_pBuffer[0] = '\0';
}

void CByteBuffer::SetGuard()
{
    if (m_pBuffer != NULL)
        memcpy(m_pBuffer + m_sizeofBuffer, GUARD_BYTES, sizeof(GUARD_BYTES));
}

BOOL CByteBuffer::IsGuard() const
{
    if (m_pBuffer == NULL)
        return FALSE;
    // Behind an arbitrary size the guard is unaligned: copy, then compare.
    DWORD dwGuard, dwExpected;
    memcpy(&dwGuard, m_pBuffer + m_sizeofBuffer, sizeof(dwGuard));
    memcpy(&dwExpected, GUARD_BYTES, sizeof(dwExpected));
    return dwGuard == dwExpected;
}
