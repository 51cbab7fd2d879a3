#pragma once

// Moved to hex/; this forward goes once cli/ includes hex/Hex.h itself.
#include "hex/Hex.h"
