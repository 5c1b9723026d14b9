/*
 * Defines low() inline as the constant 1, including high's header.
 */
#pragma once

#include "high/High.h"

inline int low()
{
    return 1;
}
