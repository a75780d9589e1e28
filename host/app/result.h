#pragma once
// Error propagation for the host: every fallible operation answers Result<T> (common/result.h,
// shared with the service). The error is a text that can be handed to a page unchanged, so it
// must never carry a secret; Result is [[nodiscard]], so a dropped error is a compile error.

#include "common/result.h"
