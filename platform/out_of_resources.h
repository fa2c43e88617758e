// EOutOfResources: the system could not give a resource a component needs at once, such as
// another periodic timer ("Not enough timers available").
#pragma once

#include "platform/error.h"

ZUB_DECLARE_ERROR(EOutOfResources);

inline constexpr const char* kNotEnoughTimers = "Not enough timers available";
