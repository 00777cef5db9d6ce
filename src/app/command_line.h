#pragma once
#include <string>
extern const std::string strLicense;
bool ParseCommand(int argc, char** argv, std::string& firstMesh, std::string& secondMesh,
                  double& firstDelta, double& secondDelta, std::string& resultFile);
