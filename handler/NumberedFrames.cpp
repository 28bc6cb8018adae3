#include "NumberedFrames.h"
#include "BitmapFrameReader.h"
#include "SequenceProperties.h"
#include "TGAFrameReader.h"
#include "WicFrameReader.h"

#include <algorithm>
#include <new>
#include <vector>

#include <stdio.h>

static const char THIS_FILE[] = "FrameSEQ";

IMPLEMENT_DYNAMIC(CNumberedFrames, CObject)

namespace {

// Names in the listing are compared in UTF-16: the file functions take ANSI
// names through this same conversion, while a listed name converted back to
// ANSI could come out as a digit or a '?' that the file's name does not have.
int ToWide(LPCSTR sz, LPWSTR szWide, int cchWide)
{
    UINT uCodePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    return MultiByteToWideChar(uCodePage, MB_ERR_INVALID_CHARS, sz, -1, szWide, cchWide) - 1;
}

// The stem and extension of a sequence's names, upper case, for MatchFrameName.
struct FrameNameParts {
    WCHAR szStem[MAX_PATH];
    WCHAR szExtension[MAX_PATH];
    int cchStem;
    int cchExtension;
    int nDigits;
};

// TRUE with the number when szName is exactly the name that frame gets: the
// stem, the number as "%0Nlu" writes it, '.', the extension, without regard
// to case.  For a width of 4, walk0007.bmp is frame 7 and walk10000.bmp
// frame 10000, but walk007.bmp and walk00007.bmp are no frames.
BOOL MatchFrameName(LPCWSTR szName, const FrameNameParts &parts, DWORD *pdwNumber)
{
    WCHAR szUpper[MAX_PATH];
    int cchName = lstrlenW(szName);
    int cchDigits = cchName - parts.cchStem - 1 - parts.cchExtension;
    if (cchDigits < 1 || cchDigits < parts.nDigits || cchName >= MAX_PATH)
        return FALSE;
    CopyMemory(szUpper, szName, cchName * sizeof(WCHAR));
    CharUpperBuffW(szUpper, cchName);
    LPCWSTR pchDigits = szUpper + parts.cchStem;
    if (memcmp(szUpper, parts.szStem, parts.cchStem * sizeof(WCHAR)) != 0
        || pchDigits[cchDigits] != L'.'
        || memcmp(pchDigits + cchDigits + 1, parts.szExtension,
                  parts.cchExtension * sizeof(WCHAR)) != 0)
        return FALSE;
    if (cchDigits > parts.nDigits && pchDigits[0] == L'0')
        return FALSE;   // zeros beyond the width
    ULONGLONG ullNumber = 0;
    for (int i = 0; i < cchDigits; ++i) {
        if (pchDigits[i] < L'0' || pchDigits[i] > L'9')
            return FALSE;
        ullNumber = ullNumber * 10 + (pchDigits[i] - L'0');
        if (ullNumber > 0xFFFFFFFFULL)
            return FALSE;
    }
    *pdwNumber = (DWORD)ullNumber;
    return TRUE;
}

} // namespace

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
    // The listing's count is checked and continued by the look-ups, so a
    // frame that the listing does not show as the file functions find it
    // still counts as it always did.
    DWORD dwListed;
    m_dwFrameCount = CountListedFrames(&dwListed) ? dwListed : 0;
    CountExistingFrames();
}

BOOL CNumberedFrames::CountListedFrames(DWORD *pdwCount) const
{
    *pdwCount = 0;
    FrameNameParts parts;
    WCHAR szPattern[2 * MAX_PATH];
    int cchDirectory = ToWide(m_Directory.m_PathName, szPattern, MAX_PATH);
    parts.cchStem = ToWide(m_BaseName.m_PathName, parts.szStem, MAX_PATH);
    parts.cchExtension = ToWide(m_Extension.m_PathName, parts.szExtension, MAX_PATH);
    parts.nDigits = m_nDigits;
    if (cchDirectory < 0 || parts.cchStem <= 0 || parts.cchExtension < 0
        || cchDirectory + parts.cchStem + 2 + parts.cchExtension >= (int)ARRAYSIZE(szPattern))
        return FALSE;
    lstrcatW(szPattern, parts.szStem);
    lstrcatW(szPattern, L"*.");
    lstrcatW(szPattern, parts.szExtension);
    CharUpperBuffW(parts.szStem, parts.cchStem);
    CharUpperBuffW(parts.szExtension, parts.cchExtension);

    // The file functions find files by their short (8.3) names too, and
    // generated ones have a '~'.  Short names come only with the standard
    // information; the basic one and large fetches are refused before
    // Windows 7.
    BOOL fShortNames = wcschr(parts.szStem, L'~') != NULL;
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileExW(szPattern, fShortNames ? FindExInfoStandard : FindExInfoBasic,
                                    &data, FindExSearchNameMatch, NULL, FIND_FIRST_EX_LARGE_FETCH);
    if (hFind == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        hFind = FindFirstFileW(szPattern, &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;

    // Numbers from the first frame's on, as indexes.
    std::vector<DWORD> indexes;
    BOOL fComplete = FALSE;
    try {
        do {
            DWORD dwNumber;
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                && (MatchFrameName(data.cFileName, parts, &dwNumber)
                    || (fShortNames && MatchFrameName(data.cAlternateFileName, parts, &dwNumber)))
                && dwNumber >= m_dwFrameStart)
                indexes.push_back(dwNumber - m_dwFrameStart);
        } while (FindNextFileW(hFind, &data));
        fComplete = GetLastError() == ERROR_NO_MORE_FILES;
    } catch (const std::bad_alloc &) {
    }
    FindClose(hFind);
    if (!fComplete)
        return FALSE;

    std::sort(indexes.begin(), indexes.end());
    DWORD dwCount = 0;
    for (DWORD dwIndex : indexes) {
        if (dwIndex > dwCount)
            break;
        if (dwIndex == dwCount)
            ++dwCount;
    }

    // A name that grows past what a path holds ends the sequence, as the
    // look-up of each frame would; names only grow with the number.
    CPathName name;
    if (dwCount > 0 && !FormatFrameFileName(name, m_dwFrameStart + dwCount - 1)) {
        DWORD dwNameable = 0;
        while (dwNameable < dwCount) {
            DWORD dwMiddle = dwNameable + (dwCount - dwNameable) / 2;
            if (FormatFrameFileName(name, m_dwFrameStart + dwMiddle))
                dwNameable = dwMiddle + 1;
            else
                dwCount = dwMiddle;
        }
    }
    *pdwCount = dwCount;
    return TRUE;
}

// Counts on from m_dwFrameCount while the next frame's file exists.
void CNumberedFrames::CountExistingFrames()
{
    CPathName name;
    while (m_dwFrameCount <= 0xFFFFFFFFUL - m_dwFrameStart   // the next number does not wrap to 0
           && GetFrameFileName(name, m_dwFrameStart + m_dwFrameCount))
        ++m_dwFrameCount;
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

BOOL CNumberedFrames::ReadFramePixels(DWORD dwIndex, const BITMAPINFOHEADER *lpFormat, DWORD cbFormat,
                                      LPVOID lpBits, DWORD cbBits)
{
    CPathName path;
    return m_pReader && FormatFrameFileName(path, m_dwFrameStart + dwIndex)
           && m_pReader->ReadPixels(path.m_PathName, lpFormat, cbFormat, lpBits, cbBits);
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
