/*
 * Runs modal dialogs and moves data between their controls and member variables. DoModal hands the
 * object to DialogProc through the WM_INITDIALOG parameter; DialogProc keeps it in DWLP_USER,
 * enters it in the handle map, and sends button clicks to OnOK, OnCancel or the message map. OnOK
 * runs UpdateData, whose DoDataExchange calls the DDX and DDV functions. Each DDX records its
 * control in the CDataExchange, so a failed check can focus that control before Fail throws
 * CUserException back to UpdateData, and the box stays open. CFileDialog fills an OPENFILENAMEA
 * when constructed and shows the common box from DoModal.
 */
#include "framework_wnd.h"

#include <stdlib.h>

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

void FwAttachWindow(CWnd *pWnd, HWND hWnd);
void FwDetachWindow(CWnd *pWnd);

// A list ends at its first entry with a null handler; CDialog's map holds only that entry and has
// no base map, which ends the walk in OnCommand.
const FW_MSGMAP_ENTRY g_noEntries[] = {{0, NULL}};
const FW_MSGMAP CDialog::messageMap = {NULL, g_noEntries};

// ---- the modal dialog ---------------------------------------------------------

CDialog::CDialog(UINT nIDTemplate, CWnd *pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog()
{
}

const FW_MSGMAP *CDialog::GetMessageMap() const
{
    return &CDialog::messageMap;
}

INT_PTR CDialog::DoModal()
{
    HWND hWndParent = m_pParentWnd != NULL ? m_pParentWnd->GetSafeHwnd() : NULL;
    // The object rides in the init parameter, which is how DialogProc finds it for every later
    // message.
    INT_PTR nResult = DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDTemplate),
                                      hWndParent, DialogProc, reinterpret_cast<LPARAM>(this));
    // Drops the handle whether or not WM_NCDESTROY already did, so the object names no window once
    // the box is gone.
    FwDetachWindow(this);
    return nResult;
}

void CDialog::EndDialog(int nResult)
{
    ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    try {
        // A CUserException, such as the one Fail throws, ends the exchange at the failing field,
        // and the fields after it are not exchanged.
        DoDataExchange(&dx);
    } catch (const CUserException &) {
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed check leaves the box open with the failing field focused.
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange *)
{
}

BOOL CDialog::OnCommand(WORD wID)
{
    // Maps are searched from the most derived class toward its bases, and the first entry with a
    // matching ID runs.
    for (const FW_MSGMAP *pMap = GetMessageMap(); pMap != NULL; pMap = pMap->pBaseMap)
        for (const FW_MSGMAP_ENTRY *pEntry = pMap->lpEntries; pEntry->pfn != NULL; ++pEntry)
            if (pEntry->nID == wID) {
                (this->*pEntry->pfn)();
                return TRUE;
            }
    return FALSE;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG) {
        CDialog *pDlg = reinterpret_cast<CDialog *>(lParam);
        // Stored before OnInitDialog runs, so messages sent during that handler already find the
        // object.
        SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
        FwAttachWindow(pDlg, hDlg);
        return pDlg->OnInitDialog();
    }
    CDialog *pDlg = reinterpret_cast<CDialog *>(GetWindowLongPtrA(hDlg, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG, while DWLP_USER is still 0, get default handling.
    if (pDlg == NULL)
        return FALSE;
    switch (uMsg) {
    case WM_COMMAND:
        // BN_CLICKED is notification code 0, which the dialog manager also uses when it sends IDOK
        // and IDCANCEL for Enter and Esc; other notifications get default handling.
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
            pDlg->OnOK();
            return TRUE;
        case IDCANCEL:
            pDlg->OnCancel();
            return TRUE;
        default:
            return pDlg->OnCommand(LOWORD(wParam));
        }
    case WM_NCDESTROY:
        FwDetachWindow(pDlg);
        return FALSE;
    }
    return FALSE;
}

// ---- data exchange ----------------------------------------------------------------

CDataExchange::CDataExchange(CWnd *pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd), m_hWndLastControl(NULL),
      m_bEditLastControl(FALSE)
{
}

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    // Remembered so that Fail can take the user back to the control touched by the most recent DDX
    // call.
    m_hWndLastControl = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    m_bEditLastControl = FALSE;
    return m_hWndLastControl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC)
{
    HWND hWnd = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return hWnd;
}

void CDataExchange::Fail()
{
    // The user gets the field that failed, all of its text selected.
    if (m_bSaveAndValidate && m_hWndLastControl != NULL) {
        SetFocus(m_hWndLastControl);
        if (m_bEditLastControl)
            SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw CUserException();
}

namespace {

CString GetText(HWND hWnd)
{
    int cch = GetWindowTextLengthA(hWnd);
    // One byte more than the length holds the terminator. The text is then cut to what
    // GetWindowTextA actually copied, which can be less if the text changed in between.
    std::string text(cch + 1, '\0');
    cch = GetWindowTextA(hWnd, &text[0], cch + 1);
    text.resize(cch > 0 ? cch : 0);
    return CString(text.c_str());
}

// A whole signed decimal number, blanks and tabs around it allowed.
bool ParseInt(LPCSTR psz, int *pValue)
{
    while (*psz == ' ' || *psz == '\t')
        ++psz;
    char *pEnd = NULL;
    long l = strtol(psz, &pEnd, 10);
    if (pEnd == psz)
        return false;
    // Trailing blanks and tabs are allowed but nothing else, so "12abc" and "" are refused.
    while (*pEnd == ' ' || *pEnd == '\t')
        ++pEnd;
    if (*pEnd != '\0')
        return false;
    *pValue = (int)l;
    return true;
}

} // namespace

void DDX_Check(CDataExchange *pDX, int nIDC, int &value)
{
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = (int)SendMessageA(hWnd, BM_GETCHECK, 0, 0);
    else
        SendMessageA(hWnd, BM_SETCHECK, (WPARAM)value, 0);
}

void DDX_Text(CDataExchange *pDX, int nIDC, CString &value)
{
    HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = GetText(hWnd);
    else
        SetWindowTextA(hWnd, value);
}

void DDX_Text(CDataExchange *pDX, int nIDC, int &value)
{
    HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        // Fail throws, so no later DDX call runs.
        if (!ParseInt(GetText(hWnd), &value)) {
            AfxMessageBox(AfxLoadString(FW_IDP_PARSE_INT), MB_ICONEXCLAMATION);
            pDX->Fail();
        }
    } else {
        char sz[32];
        wsprintfA(sz, "%d", value);
        SetWindowTextA(hWnd, sz);
    }
}

void DDV_MinMaxInt(CDataExchange *pDX, int value, int minVal, int maxVal)
{
    // Loading the controls skips the check. Fail focuses the control of the most recent DDX call,
    // so this call belongs right after the DDX for the same field.
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal))
        return;
    char szMin[32], szMax[32];
    wsprintfA(szMin, "%d", minVal);
    wsprintfA(szMax, "%d", maxVal);
    AfxMessageBox(AfxFormatString2(FW_IDP_PARSE_INT_RANGE, szMin, szMax), MB_ICONEXCLAMATION);
    pDX->Fail();
}

// ---- the file dialog --------------------------------------------------------------

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt, LPCSTR lpszFileName,
                         DWORD dwFlags, LPCSTR lpszFilter, CWnd *pParentWnd)
    : CDialog(0, pParentWnd), m_bOpenFileDialog(bOpenFileDialog), m_strDefExt(lpszDefExt)
{
    ZeroMemory(&m_ofn, sizeof(m_ofn));
    m_szFileName[0] = '\0';
    if (lpszFileName != NULL)
        lstrcpynA(m_szFileName, lpszFileName, sizeof(m_szFileName));
    if (lpszFilter != NULL) {
        // '|' separates the entries. The text should end with '|', so that with std::string's own
        // terminator the list ends in the two nulls OPENFILENAMEA needs, as "Bitmaps|*.bmp|" does.
        m_filter = lpszFilter;
        for (char &c : m_filter)
            if (c == '|')
                c = '\0';
    }
    m_ofn.lStructSize = sizeof(m_ofn);
    // OFN_EXPLORER and OFN_ENABLESIZING are always added to the caller's flags.
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = sizeof(m_szFileName);
    // These point into the object's own members, so the structure is valid only as long as the
    // object lives.
    m_ofn.lpstrDefExt = lpszDefExt != NULL ? (LPCSTR)m_strDefExt : NULL;
    m_ofn.lpstrFilter = m_filter.empty() ? NULL : m_filter.c_str();
}

CFileDialog::~CFileDialog()
{
}

// The common dialog library is loaded when a box is first shown, not with
// the module: most programs that load the module never show a box, and the
// library brings the shell's libraries with it (megabytes of memory).  Once
// loaded it stays, as a library the module imported would.
INT_PTR CFileDialog::DoModal()
{
    // Without a parent of its own the box belongs to the window that is
    // active, so that window waits while it is up.
    HWND hWndOwner = m_pParentWnd != NULL ? m_pParentWnd->GetSafeHwnd() : GetActiveWindow();
    m_ofn.hwndOwner = hWndOwner;
    typedef BOOL(WINAPI * FileNameBox)(LPOPENFILENAMEA);
    HMODULE hLibrary = LoadLibraryA("comdlg32.dll");
    if (hLibrary == NULL)
        return IDCANCEL;
    FileNameBox pfnBox = (FileNameBox)(void *)GetProcAddress(
        hLibrary, m_bOpenFileDialog ? "GetOpenFileNameA" : "GetSaveFileNameA");
    // FALSE from the box covers both a cancelled box and a failure, and both give IDCANCEL.
    BOOL fOk = pfnBox != NULL && pfnBox(&m_ofn);
    return fOk ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const
{
    // The box writes the chosen full path into m_szFileName, which held the initial name until
    // then.
    return CString(m_szFileName);
}
