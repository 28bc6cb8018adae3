/*
 * Gives each CPathName its own heap PATHNAME buffer, allocated without throwing and started as an
 * empty string, then filled by the PATHNAME copy or join calls. Constructors and assignments that
 * write test the buffer first, so a failed allocation leaves a null m_PathName that they skip, and
 * the destructor frees it with delete[].
 */
#include "zpx.h"

#include <new>

static const char THIS_FILE[] = "PATH";

IMPLEMENT_DYNAMIC(CPathName, CObject)

namespace {

LPSTR NewPathName()
{
    // The nothrow form gives NULL instead of throwing, so each caller must test the pointer.
    LPSTR p = new (std::nothrow) PATHNAME;
    if (p != NULL)
        p[0] = '\0';
    return p;
}

} // namespace

CPathName::CPathName()
    : m_PathName(NewPathName())
{
    ZPX_VERIFY_TEXT(m_PathName != NULL, "m_PathName = new PATHNAME");
}

CPathName::CPathName(LPCSTR lpszPath)
    : m_PathName(NewPathName())
{
    if (m_PathName != NULL && lpszPath != NULL)
        PATHNAME_Copy(m_PathName, lpszPath);
}

CPathName::CPathName(LPCSTR lpszDirectory, LPCSTR lpszName)
    : m_PathName(NewPathName())
{
    if (m_PathName != NULL)
        PATHNAME_Join(m_PathName, lpszDirectory, lpszName);
}

CPathName::~CPathName()
{
    delete[] m_PathName;
    m_PathName = NULL;
}

CPathName &CPathName::operator=(const CPathName &other)
{
    if (this != &other && m_PathName != NULL && other.m_PathName != NULL)
        PATHNAME_Copy(m_PathName, other.m_PathName);
    return *this;
}

CPathName &CPathName::operator=(LPCSTR lpszPath)
{
    if (m_PathName != NULL && lpszPath != NULL)
        PATHNAME_Copy(m_PathName, lpszPath);
    return *this;
}
