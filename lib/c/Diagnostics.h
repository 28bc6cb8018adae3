// Diagnostics: the process-wide reporter of failed checks.
//
// Function modules report broken pre-conditions and failed assertions here.
// A report never stops the caller; the mode word and the profile switch
// decide whether it shows a message box, reaches the debugger output or is
// appended to a log file.
#ifndef KESTROVA_DIAGNOSTICS_H
#define KESTROVA_DIAGNOSTICS_H

#include <windows.h>

// Mode bits.
#define DIAG_MESSAGEBOX  0x0001  // OK box titled with the caption
#define DIAG_OKCANCEL    0x0002  // OK/Cancel box (only without DIAG_MESSAGEBOX); Cancel ends the process
#define DIAG_DEBUGSTRING 0x0004  // debugger output
#define DIAG_LOGFILE     0x0008  // appended to the log file

typedef enum tagERR_TYPE {
    ERR_ASSERTION = 1,
    ERR_PRECONDITION = 2
} ERR_TYPE;

// Creates the process-wide state for the given module; FALSE without memory.
BOOL DIAGNOSTICS_Initialize(HINSTANCE hInstance);

// Stores the mode; DIAG_DEBUGSTRING is added while the profile switch is on.
// FALSE when there is no state.
BOOL DIAGNOSTICS_SetMode(WORD wMode);

// Sets the file that DIAG_LOGFILE appends to (at most 260 characters).
// FALSE when there is no state or the path is null or too long.
BOOL DIAGNOSTICS_SetLogFile(LPCSTR lpszPath);

void DIAGNOSTICS_Assertion(LPCSTR lpszText, LPCSTR lpszSource, int nLine);
void DIAGNOSTICS_PreCondition(LPCSTR lpszText, LPCSTR lpszSource, int nLine);

// WIN.INI [windows] PerogyMaster=BrickOwl, read afresh at every call.
BOOL DIAGNOSTICS_IsSwitchOn(void);

#endif
