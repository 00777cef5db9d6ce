// The command line of varnholt: seven short options, five of them required.
#pragma once

#include <string>

// The licence notice printed by -l; ends with a newline.
extern const std::string strLicense;

// Reads the options into the five out-parameters and prints the usage text (-h) and the
// licence notice (-l) when asked. Returns true when the run may go on; false after an error
// line has been written to standard error (a missing, unknown, repeated or malformed option,
// or a delta that is not a positive number).
bool ParseCommand(int argc, char** argv, std::string& firstMesh, std::string& secondMesh,
                  double& firstDelta, double& secondDelta, std::string& resultFile);
