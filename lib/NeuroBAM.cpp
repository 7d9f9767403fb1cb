#include "NeuroBAM.h"
