#include "NeuroBP.h"
