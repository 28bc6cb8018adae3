#include "TGAFile.h"
