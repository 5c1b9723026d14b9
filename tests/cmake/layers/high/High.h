/*
 * Defines high() inline as one more than low(), including low's header.
 */
#pragma once

#include "low/Low.h"

inline int high()
{
    return low() + 1;
}
