#include "NumberedFrames.h"
#include "BitmapFrameReader.h"
#include "SequenceProperties.h"
#include "TGAFrameReader.h"
#include "WicFrameReader.h"

#include <new>

#include <stdio.h>

static const char THIS_FILE[] = "FrameSEQ";

IMPLEMENT_DYNAMIC(CNumberedFrames, CObject)

CNumberedFrames::CNumberedFrames()
    : m_dwFrameStart(0),
      m_dwFrameCount(0),
      m_lpLoadedDIB(NULL),
      m_nDigits(4)
{
    SetFileFormat(FRAMEFORMAT_DIB);
}

CNumberedFrames::~CNumberedFrames()
{
    LPDIB_Free(m_lpLoadedDIB);
    m_lpLoadedDIB = NULL;
}

void CNumberedFrames::SetFileFormat(int nFileFormat)
{
    CFrameReader *pReader;
    if (nFileFormat == FRAMEFORMAT_TGA)
        pReader = new (std::nothrow) CTGAFrameReader;
    else if (nFileFormat == FRAMEFORMAT_WIC)
        pReader = new (std::nothrow) CWicFrameReader;
    else
        pReader = new (std::nothrow) CBitmapFrameReader;
    ZPX_VERIFY_TEXT(pReader != NULL, "pReader = new CFrameReader");
    m_pReader.reset(pReader);
}

BOOL CNumberedFrames::ReadFile(LPCSTR szFile)
{
    if (!PATHNAME_GetExtension(szFile, m_Extension.m_PathName))
        return FALSE;
    if (!PATHNAME_GetDirectory(szFile, m_Directory.m_PathName))
        return FALSE;

    char JustName[264];
    PATHNAME_GetName(szFile, JustName);
    PATHNAME_RemoveExtension(JustName);

    // The trailing run of digits is the first frame's number; its length is
    // the digit width.  Each step parses the digits from i to the end, so a
    // run too long for 32 bits leaves the number 0.  Scanning bytes backward
    // is safe here: no double-byte code page uses a digit as a trail byte.
    m_nDigits = 0;
    m_dwFrameStart = 0;
    m_BaseName = "";
    for (int i = lstrlenA(JustName) - 1; i >= 0; --i) {
        if (JustName[i] < '0' || JustName[i] > '9') {
            JustName[i + 1] = '\0';
            m_BaseName = JustName;
            break;
        }
        m_dwFrameStart = 0;
        ZPX_VERIFY(lstrtoul(JustName+i,&m_dwFrameStart));
        ++m_nDigits;
    }
    if (m_nDigits == 0)
        m_nDigits = 4;

    if (m_BaseName.m_PathName == NULL || m_BaseName.m_PathName[0] == '\0')
        return FALSE;
    CountFrames();
    return TRUE;
}

BOOL CNumberedFrames::GetFrameFileName(CPathName &name, DWORD dwFrame) const
{
    return FormatFrameFileName(name, dwFrame) && PATHNAME_Exists(name.m_PathName);
}

BOOL CNumberedFrames::FormatFrameFileName(CPathName &name, DWORD dwFrame) const
{
    CPathName joined(m_Directory.m_PathName, m_BaseName.m_PathName);
    if (joined.m_PathName == NULL || name.m_PathName == NULL)
        return FALSE;

    // The width is a minimum: "%04lu.%s" gives 0007.bmp and 10000.bmp.
    // Numbers are unsigned, so frames past 2147483647 are named as numbered.
    char szPattern[264];
    char szNumber[264];
    wsprintfA(szPattern, "%%0%dlu.%%s", m_nDigits);
    int cchNumber = snprintf(szNumber, sizeof(szNumber), szPattern,
                             (unsigned long)dwFrame, m_Extension.m_PathName);

    int cchJoined = lstrlenA(joined.m_PathName);
    if (cchJoined == 0 || cchNumber < 0 || cchNumber >= (int)sizeof(szNumber)
        || cchJoined + cchNumber > PATHNAME_SIZE - 1) {
        name.m_PathName[0] = '\0';   // no such frame can be named
        return FALSE;
    }
    lstrcatA(joined.m_PathName, szNumber);
    name = joined;
    return TRUE;
}

void CNumberedFrames::CountFrames()
{
    m_dwFrameCount = 0;
    CPathName name;
    while (GetFrameFileName(name, m_dwFrameStart + m_dwFrameCount)) {
        ++m_dwFrameCount;
        if (m_dwFrameCount > 0xFFFFFFFFUL - m_dwFrameStart)
            break;   // the next number would wrap round to 0
    }
}

BOOL CNumberedFrames::SaveFile(LPCSTR szFile)
{
    MessageBoxA(NULL, szFile, "CNumberedFrames::SaveFile", MB_OK);
    return TRUE;
}

LPDIB CNumberedFrames::ReadFrame(DWORD dwIndex)
{
    CPathName path;
    if (m_pReader && FormatFrameFileName(path, m_dwFrameStart + dwIndex))
        m_lpLoadedDIB = m_pReader->Read(path.m_PathName, m_lpLoadedDIB);
    return m_lpLoadedDIB;
}

BOOL CNumberedFrames::WriteFrame(LPDIB lpDIB, LONG)
{
    LPDIB_Free(lpDIB);
    return FALSE;
}

DWORD CNumberedFrames::GetFrameRate()
{
    DWORD dwRate = 30;
    CPathName firstFrame;
    if (GetFrameFileName(firstFrame, m_dwFrameStart)) {
        CSequencePropertiesDlg dlg(CWnd::FromHandle(GetFocus()));
        dlg.LoadOrAsk(firstFrame.m_PathName);
        // Clients divide by the rate: a hand-written rate below 1 would give
        // the stream none or a huge one.  Rates above what the dialog allows
        // are the user's and stay.
        if (dlg.m_FrameRateInFPS >= 1)
            dwRate = (DWORD)dlg.m_FrameRateInFPS;
    }
    return dwRate;
}

BOOL CNumberedFrames::GetWaveFile(LPSTR szWaveFile)
{
    BOOL fWaveFile = FALSE;
    CPathName firstFrame;
    if (GetFrameFileName(firstFrame, m_dwFrameStart)) {
        CSequencePropertiesDlg dlg(CWnd::FromHandle(GetFocus()));
        dlg.LoadOrAsk(firstFrame.m_PathName);
        if (PATHNAME_Exists(dlg.m_WaveFileName) && PATHNAME_Copy(szWaveFile, dlg.m_WaveFileName))
            fWaveFile = dlg.m_fWaveFile;
    }
    return fWaveFile;
}
