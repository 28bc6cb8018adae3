// Windows, modal dialogs with data exchange, the file dialog, exceptions
// and the module object: the parts of the class library that the handler's
// properties dialog uses.
#ifndef KESTROVA_FRAMEWORK_WND_H
#define KESTROVA_FRAMEWORK_WND_H

#include <windows.h>
#include <commdlg.h>

#include "framework.h"
#include "fwres.h"

// ---- exceptions -----------------------------------------------------------

class CException : public CObject {
    DECLARE_DYNAMIC(CException)

public:
    CException() = default;
    ~CException() override = default;
};

// Thrown by a failed field check; the dialog catches it and stays open.
class CUserException : public CException {
    DECLARE_DYNAMIC(CUserException)
};

// ---- the module object ------------------------------------------------------

// One per module, constructed statically; the DLL entry point gives it the
// module handle and runs its instance initialisation.
class CWinApp : public CObject {
    DECLARE_DYNAMIC(CWinApp)

public:
    explicit CWinApp(LPCSTR lpszAppName = NULL);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    HINSTANCE m_hInstance;
    LPCSTR m_pszAppName;
};

CWinApp *AfxGetApp();
// The module that the DLL entry point gave the module object: NULL in a
// program, which has no such object, and before the entry point ran.
HINSTANCE AfxGetInstanceHandle();
// The module whose resources (dialogs, strings) the framework loads: the
// module object's, or the program's when there is none.
HINSTANCE AfxGetResourceHandle();
CString AfxLoadString(UINT nID);
// Replaces %1 and %2 of the string resource nID.
CString AfxFormatString2(UINT nID, LPCSTR lpsz1, LPCSTR lpsz2);
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK);

// ---- windows ------------------------------------------------------------------

class CWnd : public CObject {
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd();
    ~CWnd() override;

    HWND GetSafeHwnd() const { return m_hWnd; }
    CWnd *GetDlgItem(int nID) const;

    // The window object for hWnd: ours when the window is one of ours,
    // otherwise a temporary that lives until DeleteTempMap on this thread.
    static CWnd *FromHandle(HWND hWnd);
    static void DeleteTempMap();

    HWND m_hWnd;
};

class CDataExchange;

// Command entries of a dialog: a click on a button calls a member.
class CDialog;
typedef void (CDialog::*FW_PMSG)();
struct FW_MSGMAP_ENTRY {
    UINT nID;
    FW_PMSG pfn;
};
struct FW_MSGMAP {
    const FW_MSGMAP *pBaseMap;
    const FW_MSGMAP_ENTRY *lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                          \
protected:                                                             \
    static const FW_MSGMAP_ENTRY _messageEntries[];                    \
    static const FW_MSGMAP messageMap;                                 \
    const FW_MSGMAP *GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                       \
    const FW_MSGMAP *theClass::GetMessageMap() const { return &theClass::messageMap; } \
    const FW_MSGMAP theClass::messageMap = {&baseClass::messageMap,                  \
                                            &theClass::_messageEntries[0]};          \
    const FW_MSGMAP_ENTRY theClass::_messageEntries[] = {

#define ON_BN_CLICKED(id, memberFxn) {(UINT)(id), static_cast<FW_PMSG>(memberFxn)},

#define END_MESSAGE_MAP() {0, NULL}};

// A modal dialog from a template of the resource module.
class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)

public:
    explicit CDialog(UINT nIDTemplate, CWnd *pParentWnd = NULL);
    ~CDialog() override;

    // IDOK, IDCANCEL, or -1 when the dialog cannot be created.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    // Moves the controls' values into the members (TRUE, with validation)
    // or the members into the controls (FALSE).  FALSE when a check failed.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange *pDX);

    static const FW_MSGMAP messageMap;
    virtual const FW_MSGMAP *GetMessageMap() const;

    UINT m_nIDHelp;
    UINT m_nIDTemplate;
    CWnd *m_pParentWnd;

private:
    static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
    BOOL OnCommand(WORD wID);
};

// The state of one exchange between a dialog and its members.
class CDataExchange {
public:
    CDataExchange(CWnd *pDlgWnd, BOOL bSaveAndValidate);

    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Selects the last edit prepared and abandons the exchange.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CWnd *m_pDlgWnd;
    HWND m_hWndLastControl;
    BOOL m_bEditLastControl;
};

void DDX_Check(CDataExchange *pDX, int nIDC, int &value);
void DDX_Text(CDataExchange *pDX, int nIDC, CString &value);
void DDX_Text(CDataExchange *pDX, int nIDC, int &value);
void DDV_MinMaxInt(CDataExchange *pDX, int value, int minVal, int maxVal);

// ---- the common file dialog ---------------------------------------------------

class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)

public:
    // lpszFilter: pairs of description and pattern separated by '|', ending
    // with "||".
    CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = NULL, LPCSTR lpszFileName = NULL,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = NULL,
                CWnd *pParentWnd = NULL);
    ~CFileDialog() override;

    INT_PTR DoModal() override;
    CString GetPathName() const;

    OPENFILENAMEA m_ofn;

private:
    BOOL m_bOpenFileDialog;
    char m_szFileName[MAX_PATH];
    CString m_strDefExt;
    std::string m_filter;
};

#endif
