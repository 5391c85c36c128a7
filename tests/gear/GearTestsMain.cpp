#include "LoggingEnvironment.h"

#include <gtest/gtest.h>

// Like the plug-in, this program forwards the services' log, here from debug level, so the
// scan's debug lines can be checked where the core would receive them.
int main (int argc, char** argv)
{
    revura::services::testing::initialiseLoggingForTests ("DEBUG");
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
