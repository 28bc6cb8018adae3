/*
 * Gives every class a CRuntimeClass that links to its base's, and IsKindOf walks that chain
 * upward.
 */
#include "framework.h"

// A null base ends every chain here.
const CRuntimeClass CObject::classCObject = {"CObject", (int)sizeof(CObject), 0xFFFF, NULL, NULL};

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass *pBaseClass) const
{
    // Compares by address, so a class counts as derived from itself.
    for (const CRuntimeClass *p = this; p != NULL; p = p->m_pBaseClass)
        if (p == pBaseClass)
            return TRUE;
    return FALSE;
}

const CRuntimeClass *CObject::GetRuntimeClass() const
{
    return RUNTIME_CLASS(CObject);
}

void CObject::Serialize(CArchive &)
{
}

void CObject::AssertValid() const
{
}

void CObject::Dump(CDumpContext &) const
{
}

BOOL CObject::IsKindOf(const CRuntimeClass *pClass) const
{
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}
