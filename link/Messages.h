#pragma once

// Moved to messages/; this forward goes once cli/ includes messages/Messages.h itself.
#include "messages/Messages.h"
