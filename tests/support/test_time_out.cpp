// Links the time-out of each test's own into a Windows test program (test_time_out.h).
#include "support/test_time_out.h"
