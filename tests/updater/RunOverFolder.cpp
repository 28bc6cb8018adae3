// Runs the updater's routine over the folder named on the command line
// instead of the system directory, so that tests can give it an old
// comctl32.dll.  Its exit code is the routine's.
#include "updater.h"

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    return UPDATER_Run(argv[1]);
}
