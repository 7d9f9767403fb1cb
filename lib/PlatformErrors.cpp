// The error classes are header-only; this unit keeps the module's shape.
#include "PlatformErrors.h"
