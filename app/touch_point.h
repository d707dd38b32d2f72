// The touch point record lives with the input record the world reads.
#pragma once

#include "world/input_record.h"
