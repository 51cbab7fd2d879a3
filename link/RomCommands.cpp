#include "link/RomCommands.h"
