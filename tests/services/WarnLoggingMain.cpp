#include "LoggingEnvironment.h"

#include <gtest/gtest.h>

// Sets log forwarding to warn level before gtest takes its arguments and runs the tests.
int main (int argc, char** argv)
{
    revura::services::testing::initialiseLoggingForTests ("warn");
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
