#include "command_line.h"
const std::string strLicense = "";
bool ParseCommand(int, char**, std::string&, std::string&, double&, double&, std::string&) { return false; }
