// Moved to tests/support, which every test binary has on its include path.
#pragma once
#include "../support/record_helpers.h"
