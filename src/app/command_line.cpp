// The command line: option table, usage and licence, and the reporting of bad options.
#include "command_line.h"

#include <boost/program_options.hpp>

#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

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

// A sampling radius is a fraction of the graph's diameter: zero, a negative number or NaN would
// make the covering of the graph meaningless or endless. An infinite radius is a radius like
// any above 1: the first base point covers the whole graph.
bool isUsableDelta(const char* option, double delta) {
  if (delta > 0) return true;
  std::ostringstream value;
  value << delta;
  std::cerr << "ERROR: the value " << value.str() << " of option '" << option
            << "' is not a positive number (the delta is a fraction of the graph's diameter, "
               "e.g. 0.1)"
            << std::endl;
  return false;
}

// Boost fills the template of an error message by replacing each placeholder (%value%,
// %canonical_option%, ...) until none is left, so a word that holds one would be put into its
// own place without end. The parser sees every '%' as kStandIn 'p' (and kStandIn as
// kStandIn 's'); the values and messages it gives back are turned back.
constexpr char kStandIn = '\x1b';

std::vector<std::string> hidePercentSigns(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    std::string word;
    for (const char* c = argv[i]; *c != '\0'; ++c) {
      if (*c == '%' || *c == kStandIn) {
        word += kStandIn;
        word += *c == '%' ? 'p' : 's';
      } else {
        word += *c;
      }
    }
    words.push_back(word);
  }
  return words;
}

std::string restorePercentSigns(const std::string& text) {
  std::string restored;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kStandIn && i + 1 < text.size()) {
      restored += text[++i] == 'p' ? '%' : kStandIn;
    } else {
      restored += text[i];
    }
  }
  return restored;
}

}  // namespace

bool ParseCommand(int argc, char** argv, std::string& firstMesh, std::string& secondMesh,
                  double& firstDelta, double& secondDelta, std::string& resultFile) {
  try {
    po::options_description description =
        describeOptions(firstMesh, secondMesh, firstDelta, secondDelta, resultFile);
    try {
      // Tokens that belong to no option are kept by the parser and dropped by store().
      std::vector<std::string> words = hidePercentSigns(argc, argv);
      std::vector<char*> hiddenArgv;
      for (std::string& word : words) hiddenArgv.push_back(word.data());
      po::variables_map options;
      po::store(po::parse_command_line(argc, hiddenArgv.data(), description), options);
      if (options.count("-h")) std::cout << description << std::endl;
      if (options.count("-l")) std::cout << strLicense << std::endl;
      po::notify(options);
    } catch (const po::required_option& e) {
      std::cerr << "ERROR: " << e.what() << std::endl;
      return false;
    } catch (const po::error& e) {
      std::cerr << "ERROR: " << restorePercentSigns(e.what()) << std::endl;
      return false;
    }
    for (std::string* value : {&firstMesh, &secondMesh, &resultFile})
      *value = restorePercentSigns(*value);
    return isUsableDelta("-d", firstDelta) && isUsableDelta("-D", secondDelta);
  } catch (const std::exception& e) {
    std::cerr << "Unhandled Exception reached the top of main: " << e.what()
              << ", application will now exit" << std::endl;
    return false;
  }
}
