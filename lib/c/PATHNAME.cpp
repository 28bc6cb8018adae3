/*
 * Takes ANSI paths apart and puts them back together in fixed PATHNAME buffers. Each result's
 * length is checked against MAX_PATH_TEXT before anything is written, so a result that would not
 * fit fails instead of being cut. Two scanners, LastSeparator and ExtensionDot, find the split
 * points that the name, directory and extension functions cut at, and both step with CharNextA.
 * The level functions add a drive-path check and prefix cutting. MakeLong combines them with
 * FindFirstFileA to rebuild a path one directory at a time from the names on disk.
 */
#include "PATHNAME.h"
#include "Diagnostics.h"
#include "Strings.h"

static const char MODULE_NAME[] = "PATHNAME";
// Reports a broken precondition, tagged with this module's name and the line where it is expanded.
#define PRECONDITION_FAILED() DIAGNOSTICS_PreCondition(NULL, MODULE_NAME, __LINE__)

namespace {

// One byte of each PATHNAME is kept for the terminator, so 260 bytes of text fit.
const int MAX_PATH_TEXT = PATHNAME_SIZE - 1;

bool IsSeparator(char c)
{
    return c == ':' || c == '\\' || c == '/';
}

bool IsSlash(char c)
{
    return c == '\\' || c == '/';
}

// Scans walk the path by characters of the ANSI code page: in a
// double-byte code page a trail byte may have the value of '\\' (0x5C), and
// must not be taken for a separator.  The index of the last separator, or
// -1 when there is none.
int LastSeparator(LPCSTR lpszPath)
{
    int iLast = -1;
    for (LPCSTR p = lpszPath; *p != '\0'; p = CharNextA(p))
        if (IsSeparator(*p))
            iLast = (int)(p - lpszPath);
    return iLast;
}

// Index of the dot that starts the last component's extension, or -1.
int ExtensionDot(LPCSTR lpszPath)
{
    int iDot = -1;
    for (LPCSTR p = lpszPath; *p != '\0'; p = CharNextA(p)) {
        // A separator forgets any dot seen before it, so a dot in a directory name is never taken:
        // "a.b\c" gives -1, "d\x.tar.gz" gives the dot before "gz", and ".profile" gives 0.
        if (IsSeparator(*p))
            iDot = -1;
        else if (*p == '.')
            iDot = (int)(p - lpszPath);
    }
    return iDot;
}

// The drive form that the level operations need; reports what is wrong.
bool IsDrivePath(LPCSTR lpszPath)
{
    // A null path counts as length 0 and so fails this first check; after that only the ':' at
    // index 1 and the slash at index 2 are tested.
    int cch = lpszPath ? lstrlenA(lpszPath) : 0;
    if (cch < 3) {
        PRECONDITION_FAILED();
        return false;
    }
    if (lpszPath[1] != ':') {
        PRECONDITION_FAILED();
        return false;
    }
    if (!IsSlash(lpszPath[2])) {
        PRECONDITION_FAILED();
        return false;
    }
    return true;
}

} // namespace

BOOL PATHNAME_Join(LPSTR lpszOut, LPCSTR lpszDirectory, LPCSTR lpszName)
{
    if (lpszOut == NULL || lpszDirectory == NULL || lpszName == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    // The output is emptied first, so every failure below leaves it empty.
    lpszOut[0] = '\0';
    int cchDirectory = lstrlenA(lpszDirectory);
    if (cchDirectory == 0)
        return FALSE;

    // Example: "C:\dir" and "\file.txt" drop the name's leading slash, add one '\' and give
    // "C:\dir\file.txt"; "C:\dir\" gets no second separator.
    bool fAddSeparator = !IsSlash(lpszDirectory[cchDirectory - 1]);
    if (IsSlash(lpszName[0]))
        ++lpszName;
    // The total is measured before copying, so the output is never cut; lstrlenA counts bytes, as
    // MAX_PATH_TEXT does.
    if (cchDirectory + (fAddSeparator ? 1 : 0) + lstrlenA(lpszName) > MAX_PATH_TEXT)
        return FALSE;

    lstrncopy(lpszOut, lpszDirectory, PATHNAME_SIZE);
    if (fAddSeparator)
        lstrappendc(lpszOut, '\\');
    lstrcatA(lpszOut, lpszName);
    return TRUE;
}

BOOL PATHNAME_Copy(LPSTR lpszOut, LPCSTR lpszPath)
{
    if (lpszOut == NULL || lpszPath == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    if (lstrlenA(lpszPath) > MAX_PATH_TEXT) {
        // A cut path would name another file.
        lpszOut[0] = '\0';
        return FALSE;
    }
    lstrncopy(lpszOut, lpszPath, PATHNAME_SIZE);
    return TRUE;
}

BOOL PATHNAME_RemoveExtension(LPSTR lpszPath)
{
    if (lpszPath == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    int iDot = ExtensionDot(lpszPath);
    if (iDot < 0)
        return FALSE;
    // Cutting at the dot removes the dot too: "a\b.txt" becomes "a\b".
    lpszPath[iDot] = '\0';
    return TRUE;
}

BOOL PATHNAME_GetName(LPCSTR lpszPath, LPSTR lpszOut)
{
    if (lpszPath == NULL || lpszOut == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    // With no separator LastSeparator gives -1, so the whole path is the name; a path ending in a
    // separator gives an empty name and still TRUE.
    lstrncopy(lpszOut, lpszPath + LastSeparator(lpszPath) + 1, PATHNAME_SIZE);
    return TRUE;
}

BOOL PATHNAME_GetExtension(LPCSTR lpszPath, LPSTR lpszOut)
{
    if (lpszPath == NULL || lpszOut == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    lpszOut[0] = '\0';
    int iDot = ExtensionDot(lpszPath);
    if (iDot < 0)
        return FALSE;
    // The copied extension has no dot: "x.bmp" gives "bmp".
    lstrncopy(lpszOut, lpszPath + iDot + 1, PATHNAME_SIZE);
    return TRUE;
}

BOOL PATHNAME_GetDirectory(LPCSTR lpszPath, LPSTR lpszOut)
{
    if (lpszPath == NULL || lpszOut == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    int iSeparator = LastSeparator(lpszPath);
    // iSeparator + 1 is the directory's length, counting its final separator.
    if (iSeparator + 1 > MAX_PATH_TEXT) {
        // The directory alone is longer than a PATHNAME holds.
        lpszOut[0] = '\0';
        return FALSE;
    }
    lstrncopy(lpszOut, lpszPath, PATHNAME_SIZE);
    if (iSeparator < 0)
        return FALSE;
    // The separator stays in the result, so "C:\a\b.txt" gives "C:\a\", ready for a name to be
    // appended.
    lpszOut[iSeparator + 1] = '\0';
    return TRUE;
}

BOOL PATHNAME_ReplaceName(LPCSTR lpszPath, LPSTR lpszOut, LPCSTR lpszName)
{
    if (lpszPath == NULL || lpszOut == NULL || lpszName == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    // This also fails for a bare name with no separator, which has no directory to keep.
    if (!PATHNAME_GetDirectory(lpszPath, lpszOut))
        return FALSE;
    // lpszOut already ends in its separator, so the name is appended with none added.
    if (lstrlenA(lpszOut) + lstrlenA(lpszName) > MAX_PATH_TEXT) {
        lpszOut[0] = '\0';
        return FALSE;
    }
    lstrcatA(lpszOut, lpszName);
    return TRUE;
}

BOOL PATHNAME_SetName(LPSTR lpszPath, LPCSTR lpszName)
{
    if (lpszPath == NULL || lpszName == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    // Builds into a local buffer so that lpszPath keeps its old text when the new path would not
    // fit.
    PATHNAME szResult;
    if (!PATHNAME_ReplaceName(lpszPath, szResult, lpszName))
        return FALSE;
    lstrncopy(lpszPath, szResult, PATHNAME_SIZE);
    return TRUE;
}

BOOL PATHNAME_HasSeparator(LPCSTR lpszPath)
{
    if (lpszPath == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    return LastSeparator(lpszPath) >= 0;
}

BOOL PATHNAME_Exists(LPCSTR lpszPath)
{
    if (lpszPath == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    // OpenFile's existence test refuses paths of 128 characters or more.
    DWORD dwAttributes = GetFileAttributesA(lpszPath);
    // A directory counts as not existing; only files give TRUE.
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL PATHNAME_ReplaceExtension(LPSTR lpszPath, LPCSTR lpszExtension)
{
    if (lpszPath == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    if (lpszExtension == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    int iDot = ExtensionDot(lpszPath);
    // A path without an extension gets none added; the call fails instead.
    if (iDot < 0)
        return FALSE;
    // The extension may be given with or without its dot: ".png" and "png" both turn "a.bmp" into
    // "a.png".
    bool fAddDot = lpszExtension[0] != '.';
    // iDot is the number of bytes kept before the dot, so this sum is the new path's full length.
    if (iDot + (fAddDot ? 1 : 0) + lstrlenA(lpszExtension) > MAX_PATH_TEXT)
        return FALSE;

    lpszPath[iDot] = '\0';
    if (fAddDot)
        lstrappendc(lpszPath, '.');
    lstrcatA(lpszPath, lpszExtension);
    return TRUE;
}

int PATHNAME_CountLevels(LPCSTR lpszPath)
{
    if (lpszPath == NULL) {
        PRECONDITION_FAILED();
        return 0;
    }
    if (!IsDrivePath(lpszPath))
        return 0;
    int nLevels = 0;
    // Slashes are counted after the root's own, so "C:\a\b\c.txt" gives 2, one for each directory
    // below the root.
    for (LPCSTR p = lpszPath + 3; *p != '\0'; p = CharNextA(p))
        if (IsSlash(*p))
            ++nLevels;
    return nLevels;
}

BOOL PATHNAME_GetLevel(LPCSTR lpszPath, LPSTR lpszOut, int nLevel)
{
    if (!IsDrivePath(lpszPath))
        return FALSE;
    if (lpszOut == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }

    // Level 0, and any level beyond the path's slash count, give just the three-character drive
    // root.
    int cchPrefix = 3;
    if (nLevel != 0 && lstrlenA(lpszPath) > 3) {
        int nCount = 0;
        // The scan begins one character past the root's slash, and the prefix stops before the nth
        // slash found: for "C:\a\b\c.txt", level 1 gives "C:\a" and level 2 gives "C:\a\b", never
        // with a trailing slash.
        for (LPCSTR p = CharNextA(lpszPath + 3); *p != '\0'; p = CharNextA(p)) {
            if (IsSlash(*p) && ++nCount == nLevel) {
                cchPrefix = (int)(p - lpszPath);
                break;
            }
        }
    }
    if (cchPrefix > MAX_PATH_TEXT)
        cchPrefix = MAX_PATH_TEXT;   // only for inputs longer than a PATHNAME
    // A size of cchPrefix + 1 makes lstrncopy copy exactly the prefix's cchPrefix bytes and then
    // terminate.
    lstrncopy(lpszOut, lpszPath, (UINT)cchPrefix + 1);
    if (lpszOut[0] == '\0') {
        DIAGNOSTICS_Assertion(NULL, MODULE_NAME, __LINE__);
        return FALSE;
    }
    return TRUE;
}

BOOL PATHNAME_MakeShort(LPSTR lpszPath)
{
    if (lpszPath == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    PATHNAME szShort;
    DWORD cch = GetShortPathNameA(lpszPath, szShort, sizeof(szShort));
    // GetShortPathNameA returns the length without terminator when the result fits, and the needed
    // size with terminator when it does not, so any value at or above the buffer size means
    // nothing usable was written.
    if (cch == 0 || cch >= sizeof(szShort))
        return FALSE;
    return PATHNAME_Copy(lpszPath, szShort);
}

BOOL PATHNAME_FindName(LPCSTR lpszPath, LPSTR lpszOut)
{
    if (lpszPath == NULL || lpszOut == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(lpszPath, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return FALSE;
    // cFileName holds only the last component, spelled as it is stored on disk.
    BOOL fCopied = PATHNAME_Copy(lpszOut, fd.cFileName);
    FindClose(hFind);
    return fCopied;
}

BOOL PATHNAME_MakeLong(LPSTR lpszPath)
{
    if (lpszPath == NULL) {
        PRECONDITION_FAILED();
        return FALSE;
    }
    // For a path that is not a drive path, CountLevels reports it and the GetLevel call below
    // fails.
    int nLevels = PATHNAME_CountLevels(lpszPath);
    PATHNAME szRebuilt;
    if (!PATHNAME_GetLevel(lpszPath, szRebuilt, 0))
        return FALSE;

    PATHNAME szPrefix, szName, szJoined;
    // Each step looks up the on-disk name of one directory prefix and appends it to the rebuilt
    // path. For example, "C:\LONGDI~1\x.txt" becomes "C:\Long directory" before the file's own
    // name is looked up.
    for (int i = 1; i <= nLevels; ++i) {
        if (!PATHNAME_GetLevel(lpszPath, szPrefix, i)
            || !PATHNAME_FindName(szPrefix, szName)
            || !PATHNAME_Join(szJoined, szRebuilt, szName))
            return FALSE;
        lstrncopy(szRebuilt, szJoined, PATHNAME_SIZE);
    }
    if (!PATHNAME_FindName(lpszPath, szName))
        return FALSE;
    if (!PATHNAME_Join(szJoined, szRebuilt, szName))
        return FALSE;
    // lpszPath is written only after every lookup and join has succeeded, so a failure leaves it
    // as it was.
    lstrncopy(lpszPath, szJoined, PATHNAME_SIZE);
    return TRUE;
}
