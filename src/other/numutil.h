// The numerical utility library: assertions and fatal errors, progression
// generators and array helpers.
#pragma once

#include "other/array_helpers.h"
#include "other/array_view.h"
#include "other/assertions.h"
#include "other/sequences.h"
