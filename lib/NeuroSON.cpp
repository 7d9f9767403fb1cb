#include "NeuroSON.h"
