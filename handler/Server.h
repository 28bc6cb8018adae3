// What the whole in-process server shares: its two library-wide counts and
// its module.
#ifndef KESTROVA_SERVER_H
#define KESTROVA_SERVER_H

#include <windows.h>

// The references of all live file objects, and the locks of LockServer:
// the library may be unloaded when both are 0.  Changed atomically.
extern volatile LONG g_cObjects;
extern volatile LONG g_cLocks;

// The module of this library, as its entry point learnt it (NULL in a
// program that links the handler in).
HMODULE KestrovaModule();

#endif
