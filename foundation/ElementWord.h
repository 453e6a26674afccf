#pragma once

#include <cstdint>

// The word an error text names an element type by ("variable", "control
// page"), empty for a type without one. Defined with those texts (CCError.cpp).
const char* ElementWord(int32_t elemType);
