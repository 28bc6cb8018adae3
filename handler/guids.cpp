// Defines the GUIDs of guids.h and of the AVIFile interfaces in this
// library's own data.
#include <initguid.h>

#include "guids.h"
