// The common-controls updater: makes sure that comctl32.dll in the system
// directory is at least 4.72.2106.4 and otherwise runs the platform's
// common-controls update package, "40comupd.exe /Q", waiting for it.
// Nothing here shows, outputs or logs anything.
#ifndef KESTROVA_UPDATER_H
#define KESTROVA_UPDATER_H

#include <windows.h>

// The oldest acceptable version, 4.72.2106.4, as the two words of
// VS_FIXEDFILEINFO.
#define UPDATER_REQUIRED_VERSION_MS 0x00040048UL
#define UPDATER_REQUIRED_VERSION_LS 0x083A0004UL

// Reads the file version words of the file's fixed version information.
// Both words are 0 unless it succeeds; FALSE when the file is missing, has
// no version information or memory runs out.
BOOL UPDATER_ReadFileVersion(LPCSTR lpszPath, DWORD *pdwVersionMS, DWORD *pdwVersionLS);

// TRUE unless comctl32.dll in the directory reads as 4.72.2106.4 or later:
// an empty directory, a missing file or one without version information
// all need the update.
BOOL UPDATER_IsUpdateNeeded(LPCSTR lpszSystemDirectory);

// Runs the command line (found by the platform's rules, the program's own
// folder first) with the given show state and waits for it to end.  FALSE
// when it could not be started.
BOOL UPDATER_StartPackage(LPCSTR lpszCommandLine, WORD wShowWindow);

// The updater over a system directory: starts the package when the
// comctl32.dll there needs it.  Always 0, the program's exit code.
int UPDATER_Run(LPCSTR lpszSystemDirectory);

// The updater over the platform's system directory.  Always 0.
int UPDATER_Main(void);

#endif
