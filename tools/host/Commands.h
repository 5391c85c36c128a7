#pragma once

#include "Arguments.h"

namespace revura::host
{

// Each subcommand prints JSON lines and returns the process's exit code.
int runInfo (const Arguments& arguments);
int runProcess (const Arguments& arguments);
int runState (const Arguments& arguments);
int runCycle (const Arguments& arguments);
int runReload (const Arguments& arguments);
int runLoad (const Arguments& arguments);
int runEditor (const Arguments& arguments);
int runPair (const Arguments& arguments);

} // namespace revura::host
