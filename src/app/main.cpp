#include "command_line.h"
int main(int argc, char** argv) {
  std::string g, G, r; double d, D;
  if (!ParseCommand(argc, argv, g, G, d, D, r)) return 0;
  return 0;
}
