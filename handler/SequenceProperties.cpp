/*
 * Keeps the settings of one frame sequence in an INI file beside its first frame and lets a dialog
 * edit them. Load derives the sibling .INI and .WAV paths, sets defaults and then takes whatever
 * the settings file holds. Save writes every setting and marks them confirmed. LoadOrAsk shows the
 * dialog only when the settings were never confirmed or their enabled WAV file is missing, while
 * EditProperties always shows it. KESTROVA_Properties runs EditProperties once for a parent window
 * handle.
 */
#include "SequenceProperties.h"

namespace {

// Names in the settings file, made once at start-up with the library's
// other static objects.
#define SETTINGS_KEY(member) CIniKey(#member)
const CIniSection g_section __attribute__((init_priority(ZPX_INIT_INIFILE)))("Frame Sequence Settings");
// SETTINGS_KEY turns the member name into the key text, so renaming one of these members changes
// the key that existing settings files are read under.
const CIniKey g_keyWaveFile __attribute__((init_priority(ZPX_INIT_INIFILE))) = SETTINGS_KEY(m_fWaveFile);
const CIniKey g_keyWaveFileName __attribute__((init_priority(ZPX_INIT_INIFILE))) = SETTINGS_KEY(m_WaveFileName);
const CIniKey g_keyFrameRate __attribute__((init_priority(ZPX_INIT_INIFILE))) = SETTINGS_KEY(m_FrameRateInFPS);
const CIniKey g_keySaved __attribute__((init_priority(ZPX_INIT_INIFILE))) = SETTINGS_KEY(m_fSaved);

// The sequence path with its extension replaced by lpszExtension.  A path
// without an extension gets one appended instead: replacing would leave the
// frame file's own name, and the settings must never be written into a
// frame.  FALSE when no such path fits.
BOOL MakeSiblingPath(LPCSTR lpszPath, LPCSTR lpszExtension, CPathName &result)
{
    if (lpszPath == NULL || result.m_PathName == NULL)
        return FALSE;
    PATHNAME szExtension;
    // A path with an extension keeps its directory and stem, so walk0001.bmp becomes walk0001.INI.
    if (PATHNAME_GetExtension(lpszPath, szExtension)) {
        result = lpszPath;
        return lstrlenA(lpszPath) < PATHNAME_SIZE
               && PATHNAME_ReplaceExtension(result.m_PathName, lpszExtension);
    }
    // Room for the path, the dot, the extension and the terminator: walk0001 with INI needs 8 + 1
    // + 3 = 12 characters before the terminator, giving walk0001.INI.
    if (lstrlenA(lpszPath) + 1 + lstrlenA(lpszExtension) > PATHNAME_SIZE - 1)
        return FALSE;
    result = lpszPath;
    lstrappendc(result.m_PathName, '.');
    lstrcatA(result.m_PathName, lpszExtension);
    return TRUE;
}

} // namespace

BEGIN_MESSAGE_MAP(CSequencePropertiesDlg, CDialog)
    ON_BN_CLICKED(IDC_BROWSE, &CSequencePropertiesDlg::OnBrowse)
END_MESSAGE_MAP()

CSequencePropertiesDlg::CSequencePropertiesDlg(CWnd *pParent)
    : CDialog(IDD_SEQUENCE_PROPERTIES, pParent),
      m_fSaved(0),
      m_fWaveFile(0),
      m_FrameRateInFPS(0)
{
}

CSequencePropertiesDlg::~CSequencePropertiesDlg()
{
}

void CSequencePropertiesDlg::Load(LPCSTR lpszPath)
{
    // Set before any early return, so even a path that cannot name its siblings leaves a rate of
    // 30.
    m_FrameRateInFPS = 30;
    CPathName settingsPath, wavePath;
    if (!MakeSiblingPath(lpszPath, "INI", settingsPath) || !MakeSiblingPath(lpszPath, "WAV", wavePath))
        return;

    // The sound track is on by default only when the default WAV exists; the settings file may
    // override it.
    m_fWaveFile = PATHNAME_Exists(wavePath.m_PathName);
    m_WaveFileName = wavePath.m_PathName;

    CIniFile settings(settingsPath.m_PathName);
    settings.Read(g_section, g_keyWaveFile, &m_fWaveFile);
    settings.Read(g_section, g_keyWaveFileName, m_WaveFileName);
    settings.Read(g_section, g_keyFrameRate, &m_FrameRateInFPS);
    settings.Read(g_section, g_keySaved, &m_fSaved);
}

void CSequencePropertiesDlg::Save(LPCSTR lpszPath)
{
    CPathName settingsPath;
    if (!MakeSiblingPath(lpszPath, "INI", settingsPath))
        return;

    CIniFile settings(settingsPath.m_PathName);
    settings.Write(g_section, g_keyWaveFile, m_fWaveFile);
    settings.Write(g_section, g_keyWaveFileName, m_WaveFileName);
    settings.Write(g_section, g_keyFrameRate, m_FrameRateInFPS);
    // Marks the settings as confirmed, so LoadOrAsk stops asking on later opens.
    m_fSaved = 1;
    settings.Write(g_section, g_keySaved, m_fSaved);
}

void CSequencePropertiesDlg::DoDataExchange(CDataExchange *pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_USEWAVEFILE, m_fWaveFile);
    DDX_Text(pDX, IDC_WAVEFILE, m_WaveFileName);
    DDX_Text(pDX, IDC_FRAMERATE, m_FrameRateInFPS);
    // The rate must be 1 to 100 frames per second, or the dialog will not close with OK.
    DDV_MinMaxInt(pDX, m_FrameRateInFPS, 1, 100);
}

void CSequencePropertiesDlg::OnBrowse()
{
    char szName[MAX_PATH] = "";
    // Reads the edit control, because the member is updated only when DoDataExchange runs.
    GetDlgItemTextA(m_hWnd, IDC_WAVEFILE, szName, sizeof(szName));
    CFileDialog dlg(FALSE, "wav", szName, OFN_HIDEREADONLY,
                    "Wave Audio (*.wav)|*.wav|All Files (*.*)|*.*||");
    if (dlg.DoModal() == IDOK)
        SetDlgItemTextA(m_hWnd, IDC_WAVEFILE, dlg.GetPathName());
}

void CSequencePropertiesDlg::LoadOrAsk(LPCSTR lpszPath)
{
    Load(lpszPath);
    CPathName settingsPath;
    if (!MakeSiblingPath(lpszPath, "INI", settingsPath))
        return;   // what the user would confirm could not be kept
    // Asks again when a sound track is enabled whose file has since gone.
    if (!m_fSaved || (m_fWaveFile && !PATHNAME_Exists(m_WaveFileName))) {
        if (DoModal() == IDOK)
            Save(lpszPath);
    }
}

int CSequencePropertiesDlg::EditProperties(LPCSTR lpszPath)
{
    CPathName settingsPath;
    if (!MakeSiblingPath(lpszPath, "INI", settingsPath))
        return 0;   // nowhere to keep what the user would confirm
    Load(lpszPath);
    if (DoModal() != IDOK)
        return 0;
    Save(lpszPath);
    return 1;
}

extern "C" LONG WINAPI KESTROVA_Properties(HWND hwndParent, LPCSTR lpszPath)
{
    LONG lResult;
    {
        // The dialog is scoped so that it is destroyed before DeleteTempMap frees the temporary
        // window object that FromHandle made for the parent.
        CSequencePropertiesDlg dlg(CWnd::FromHandle(hwndParent));
        lResult = dlg.EditProperties(lpszPath);
    }
    CWnd::DeleteTempMap();
    return lResult;
}
