// NeuroBAM: placeholder until the module lands.
#pragma once
