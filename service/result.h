#pragma once
// Error propagation for the service: every fallible operation answers Result<T> (common/result.h,
// shared with the host). The message is for the operator's log and never carries a token or
// other secret.

#include "common/result.h"

namespace mirvak::service {

using mirvak::Error;
using mirvak::Expected;
using mirvak::fail;
using mirvak::Result;

}
