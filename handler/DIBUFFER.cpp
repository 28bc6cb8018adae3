#include "DIBUFFER.h"
