#include "LoggingEnvironment.h"

#include <gtest/gtest.h>

// Forwards the services' log from debug level, so the runner's lines can be checked where the
// core would receive them.
int main (int argc, char** argv)
{
    revura::services::testing::initialiseLoggingForTests ("DEBUG");
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
