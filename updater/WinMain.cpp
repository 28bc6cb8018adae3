// The updater takes no arguments and opens no window; its exit code is 0
// whatever happened.
#include "updater.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd)
{
    return UPDATER_Main();
}
