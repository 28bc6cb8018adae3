// A small stand-in for the few class-library classes the handler builds on:
// CObject with run-time class information, and CString.  Only what the
// handler uses is here.
#ifndef KESTROVA_FRAMEWORK_H
#define KESTROVA_FRAMEWORK_H

#include <windows.h>
#include <string>

class CObject;
class CArchive;
class CDumpContext;

// Describes one class for run-time type checks; the base pointers form a chain up to CObject.
struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    // 0xFFFF in every definition shown.
    UINT m_wSchema;
    // Null in every definition shown, so no class here is created from its description.
    CObject *(*m_pfnCreateObject)();
    // Null only for CObject, where IsDerivedFrom stops.
    const CRuntimeClass *m_pBaseClass;

    BOOL IsDerivedFrom(const CRuntimeClass *pBaseClass) const;
};

// RUNTIME_CLASS(CWnd) expands to &CWnd::classCWnd, the static member that DECLARE_DYNAMIC declares
// and IMPLEMENT_DYNAMIC defines.
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// Run-time class information without dynamic creation.
#define DECLARE_DYNAMIC(class_name)                                   \
public:                                                               \
    static const CRuntimeClass class##class_name;                     \
    const CRuntimeClass *GetRuntimeClass() const override;

// Used once per class in one source file, naming its direct base; a wrong base gives wrong
// IsKindOf answers for that class.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                \
    const CRuntimeClass class_name::class##class_name = {             \
        #class_name, (int)sizeof(class_name), 0xFFFF, NULL,           \
        RUNTIME_CLASS(base_class_name)};                              \
    const CRuntimeClass *class_name::GetRuntimeClass() const          \
    {                                                                 \
        return RUNTIME_CLASS(class_name);                             \
    }

class CObject {
public:
    static const CRuntimeClass classCObject;

    virtual const CRuntimeClass *GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive &ar);
    virtual void AssertValid() const;
    virtual void Dump(CDumpContext &dc) const;

    BOOL IsKindOf(const CRuntimeClass *pClass) const;

protected:
    CObject() = default;

private:
    // Copying is deleted, so objects are passed by pointer or reference.
    CObject(const CObject &) = delete;
    CObject &operator=(const CObject &) = delete;
};

// ANSI string object.  Copies are independent.
class CString {
public:
    CString() = default;
    // A null pointer gives an empty string.
    CString(LPCSTR lpsz) : m_str(lpsz ? lpsz : "") {}
    CString(const CString &) = default;
    CString &operator=(const CString &) = default;
    CString &operator=(LPCSTR lpsz)
    {
        m_str.assign(lpsz ? lpsz : "");
        return *this;
    }
    CString &operator+=(LPCSTR lpsz)
    {
        m_str.append(lpsz ? lpsz : "");
        return *this;
    }

    int GetLength() const { return (int)m_str.size(); }
    BOOL IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // The pointer stays valid only until the string is next changed or destroyed.
    operator LPCSTR() const { return m_str.c_str(); }

    // A null pointer compares equal to an empty string.
    friend bool operator==(const CString &a, LPCSTR b) { return a.m_str == (b ? b : ""); }
    friend bool operator!=(const CString &a, LPCSTR b) { return !(a == b); }

private:
    std::string m_str;
};

#endif
