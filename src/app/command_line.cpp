// The command line: option table, usage and licence, and the reporting of bad options.
#include "command_line.h"

#include <boost/program_options.hpp>

#include <cmath>
#include <exception>
#include <iostream>
#include <sstream>

namespace po = boost::program_options;

const std::string strLicense =
    "varnholt (Version 1), MIT License\n"
    "Copyright (c) 2026 The varnholt developers\n"
    "\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy of\n"
    "this software, to deal in it without restriction, including the rights to use,\n"
    "copy, modify, merge, publish, distribute, sublicense and/or sell copies of it,\n"
    "provided that the above copyright notice and this permission notice are included\n"
    "in all copies or substantial portions of it. THE SOFTWARE IS PROVIDED \"AS IS\",\n"
    "WITHOUT WARRANTY OF ANY KIND. The full text is in the file LICENSE.\n";

namespace {

constexpr unsigned kLineLength = 80;
constexpr unsigned kMinDescriptionLength = kLineLength / 2;

po::options_description describeOptions(std::string& firstMesh, std::string& secondMesh,
                                        double& firstDelta, double& secondDelta,
                                        std::string& resultFile) {
  po::options_description description("Varnholt(Version 1) Usage", kLineLength,
                                      kMinDescriptionLength);
  description.add_options()
      (",h", "Help information;")
      (",l", "License information;")
      (",g", po::value<std::string>(&firstMesh)->required(),
       "The file name for the first input graph;")
      (",G", po::value<std::string>(&secondMesh)->required(),
       "The file name for the second input graph;")
      (",d", po::value<double>(&firstDelta)->required(),
       "The delta value for sampling the first input graph;")
      (",D", po::value<double>(&secondDelta)->required(),
       "The delta value for sampling the second input graph;")
      (",r", po::value<std::string>(&resultFile)->required(),
       "The file name for saving the result;");
  return description;
}

// A sampling radius is a fraction of the graph's diameter: zero, a negative number, NaN or
// infinity would make the covering of the graph meaningless or endless.
bool isUsableDelta(const char* option, double delta) {
  if (delta > 0 && std::isfinite(delta)) return true;
  std::ostringstream value;
  value << delta;
  std::cerr << "ERROR: the value " << value.str() << " of option '" << option
            << "' is not a positive number (the delta is a fraction of the graph's diameter, "
               "e.g. 0.1)"
            << std::endl;
  return false;
}

}  // namespace

bool ParseCommand(int argc, char** argv, std::string& firstMesh, std::string& secondMesh,
                  double& firstDelta, double& secondDelta, std::string& resultFile) {
  try {
    po::options_description description =
        describeOptions(firstMesh, secondMesh, firstDelta, secondDelta, resultFile);
    try {
      // Tokens that belong to no option are kept by the parser and dropped by store().
      po::variables_map options;
      po::store(po::parse_command_line(argc, argv, description), options);
      if (options.count("-h")) std::cout << description << std::endl;
      if (options.count("-l")) std::cout << strLicense << std::endl;
      po::notify(options);
    } catch (const po::required_option& e) {
      std::cerr << "ERROR: " << e.what() << std::endl;
      return false;
    } catch (const po::error& e) {
      std::cerr << "ERROR: " << e.what() << std::endl;
      return false;
    }
    return isUsableDelta("-d", firstDelta) && isUsableDelta("-D", secondDelta);
  } catch (const std::exception& e) {
    std::cerr << "Unhandled Exception reached the top of main: " << e.what()
              << ", application will now exit" << std::endl;
    return false;
  }
}
