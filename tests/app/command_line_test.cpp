// The command line of the built program: options, usage, licence, errors and exit statuses.
#include "run_binary.h"
#include "support/examples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

// Four vertices and all four triangles on them, so each vertex shares an edge with every other and
// the graph is in one piece. Cases that are meant to succeed can therefore use it for both inputs.
const char* const kTetrahedron =
    "OFF\n"
    "4 4 6\n"
    "0 0 0\n"
    "1 0 0\n"
    "0 1 0\n"
    "0 0 1\n"
    "3 0 1 2\n"
    "3 0 1 3\n"
    "3 0 2 3\n"
    "3 1 2 3\n";

// Arguments may name the scratch files: {mesh} a valid mesh, {result} the result file,
// {missing} a mesh file that does not exist, {apart} a mesh of three vertices and no faces.
struct CommandCase {
  // Shown with a failure through SCOPED_TRACE, so it has to tell the rows apart.
  const char* name;
  // May hold placeholders, alone or inside a longer argument; substitute() turns them into scratch
  // paths just before the run.
  std::vector<std::string> args;
  int status;
  // A search succeeds on a match in any part of the output, so a pattern that must account for the
  // whole stream has to carry both ^ and $.
  const char* stdoutPattern;  // searched for (std::regex, ECMAScript)
  const char* stderrPattern;
};

// [\s\S]* crosses line breaks, which a dot would not, while [^\n]* keeps an option and its
// description on one line. The options must appear in this order. With no $ at the end, further
// text such as the licence may follow.
const char* const kUsage =
    "^Varnholt\\(Version 1\\) Usage:\n"
    "[\\s\\S]*-h [^\\n]*Help information;"
    "[\\s\\S]*-l [^\\n]*License information;"
    "[\\s\\S]*-g arg [^\\n]*The file name for the first input graph;"
    "[\\s\\S]*-G arg [^\\n]*The file name for the second input graph;"
    "[\\s\\S]*-d arg [^\\n]*The delta value for sampling the first input graph;"
    "[\\s\\S]*-D arg [^\\n]*The delta value for sampling the second input graph;"
    "[\\s\\S]*-r arg [^\\n]*The file name for saving the result;";
// Not anchored, so it is also found when other text comes before the licence.
const char* const kLicence = "MIT License\\nCopyright \\(c\\) 2026 The varnholt developers\\n";
const char* const kNothing = "^$";
const char* const kAnything = "";
// Exactly one line on standard error: the error, nothing else.
const char* const kMissingOption = "^ERROR: the option '-[gGdDr]' is required but missing\n$";

// Takes the argument by value, so the case table keeps its placeholders. For example, "-g{mesh}"
// keeps its "-g" and gets the path of tetrahedron.off after it, and "{missing}/result.txt" becomes
// a path below a file that was never written, which is how a result file that cannot be created is
// produced.
std::string substitute(std::string arg, const ScratchDir& dir) {
  const std::pair<std::string, std::string> names[] = {{"{mesh}", dir.file("tetrahedron.off")},
                                                       {"{result}", dir.file("result.txt")},
                                                       {"{missing}", dir.file("missing.off")},
                                                       {"{apart}", dir.file("apart.off")}};
  for (const auto& [placeholder, path] : names) {
    // Searches inside the argument rather than comparing all of it, so values glued to their
    // option letter work too. Only the first occurrence of each placeholder is replaced.
    const size_t at = arg.find(placeholder);
    if (at != std::string::npos) arg.replace(at, placeholder.size(), path);
  }
  return arg;
}

TEST(CommandLine, OptionsUsageAndErrors) {
  // Printing usage or licence does not excuse the required options: -h alone fills standard output
  // and still exits with 1, while -hl with every option exits with 0. Rows that name {missing}
  // next to a bad delta fix the order of the checks, since an error about the file would not match
  // their pattern. The graph in pieces has a status of its own, 255, and writes to both streams.
  const CommandCase cases[] = {
      {"no arguments", {}, 1, kNothing, kMissingOption},
      {"-h alone: usage, then the missing option", {"-h"}, 1, kUsage, kMissingOption},
      {"-l alone: licence, then the missing option", {"-l"}, 1, kLicence, kMissingOption},
      {"-hl with all options: usage and licence, and the run goes on",
       {"-hl", "-g", "{mesh}", "-G", "{mesh}", "-d", "0.5", "-D", "0.5", "-r", "{result}"}, 0,
       "^Varnholt\\(Version 1\\) Usage:[\\s\\S]*The file name for saving the result;[\\s\\S]*"
       "Copyright \\(c\\) 2026 The varnholt developers",
       kNothing},
      {"-h -l apart, after the value options",
       {"-g", "{mesh}", "-G", "{mesh}", "-d", "0.5", "-D", "0.5", "-r", "{result}", "-h", "-l"},
       0, "^Varnholt\\(Version 1\\) Usage:[\\s\\S]*MIT", kNothing},
      {"values glued to their letters",
       {"-g{mesh}", "-G{mesh}", "-d0.5", "-D0.5", "-r{result}"}, 0, kAnything, kNothing},
      {"-d abc",
       {"-g", "{mesh}", "-G", "{mesh}", "-d", "abc", "-D", "0.5", "-r", "{result}"}, 1, kNothing,
       "^ERROR: the argument \\('abc'\\) for option '--?d' is invalid\n$"},
      {"an option given twice",
       {"-g", "{mesh}", "-g", "{mesh}", "-G", "{mesh}", "-d", "0.5", "-D", "0.5", "-r", "{result}"},
       1, kNothing, "^ERROR: option '--?g' cannot be specified more than once\n$"},
      {"a stray word is ignored",
       {"stray.off", "-g", "{mesh}", "-G", "{mesh}", "-d", "0.5", "-D", "0.5", "-r", "{result}"},
       0, kAnything, kNothing},
      {"an undeclared letter",
       {"-x", "-g", "{mesh}", "-G", "{mesh}", "-d", "0.5", "-D", "0.5", "-r", "{result}"}, 1,
       kNothing, "^ERROR: unrecognised option '-x'\n$"},
      {"a value missing at the end",
       {"-g", "{mesh}", "-G", "{mesh}", "-d", "0.5", "-D", "0.5", "-r"}, 1, kNothing,
       "^ERROR: the required argument for option '--?r' is missing\n$"},
      {"option letters are case-sensitive", {"-g", "{mesh}", "-d", "0.5", "-r", "{result}"}, 1,
       kNothing, "^ERROR: the option '-[GD]' is required but missing\n$"},
      // The deltas are checked before any mesh file is opened: the missing mesh is not named.
      {"-d 0", {"-g", "{missing}", "-G", "{missing}", "-d", "0", "-D", "0.5", "-r", "{result}"},
       1, kNothing, "^ERROR: the value 0 of option '-d' is not a positive number[^\\n]*\n$"},
      {"-D -1", {"-g", "{missing}", "-G", "{missing}", "-d", "0.5", "-D", "-1", "-r", "{result}"},
       1, kNothing, "^ERROR: the value -1 of option '-D' is not a positive number[^\\n]*\n$"},
      {"-d nan", {"-g", "{missing}", "-G", "{missing}", "-d", "nan", "-D", "0.5", "-r", "{result}"},
       1, kNothing, "^ERROR: the value nan of option '-d' is not a positive number[^\\n]*\n$"},
      {"a result file that cannot be created",
       {"-g", "{mesh}", "-G", "{mesh}", "-d", "0.5", "-D", "0.5", "-r", "{missing}/result.txt"}, 1,
       kNothing, "^ERROR: [^\\n]*result file[^\\n]*\n$"},
      // Read, not refused: the computation finds the graph in pieces.
      {"a mesh of vertices without faces",
       {"-g", "{mesh}", "-G", "{apart}", "-d", "0.5", "-D", "0.5", "-r", "{result}"}, 255,
       "^not connected!\n$",
       "^ERROR: [^\\n]*apart\\.off: vertex 1: cannot be reached from vertex 0; the graph is not "
       "connected: 3 pieces, of 1, 1 and 1 vertices\n$"},
      {"a valid delta and a missing mesh",
       {"-g", "{missing}", "-G", "{mesh}", "-d", "0.5", "-D", "0.5", "-r", "{result}"}, 1,
       kNothing, "^ERROR: [^\\n]*missing\\.off: cannot be opened for reading[^\\n]*\n$"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so a result file left by one run cannot influence the next.
    ScratchDir dir;
    dir.write("tetrahedron.off", kTetrahedron);
    // Three vertices and no faces give three pieces of one vertex each, the counts the expected
    // error names. missing.off is deliberately not written.
    dir.write("apart.off", "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n");
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(substitute(arg, dir));
    const RunResult run = runBinary(args, {dir.path(), ""});
    // Checked apart from the exit status, so that a run ended by a signal is reported as such.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_TRUE(std::regex_search(run.out, std::regex(c.stdoutPattern))) << "stdout:\n" << run.out;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(c.stderrPattern))) << "stderr:\n" << run.err;
  }
}

// -re takes the letter e as the result file's name; out.txt is a stray word.
TEST(CommandLine, ResultOptionTakesTheNextLetterAsItsValue) {
  ScratchDir dir;
  const std::string mesh = dir.write("tetrahedron.off", kTetrahedron);
  // The result name "e" is relative, and the check below looks for it in the scratch directory
  // handed to the run.
  const RunResult run =
      runBinary({"-g", mesh, "-G", mesh, "-d", "0.5", "-D", "0.5", "-re", "out.txt"},
                {dir.path(), ""});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // If -re were read as two letters, out.txt could be taken for a value and created.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
  // The result file exists once the computation writes one.
  if (run.out.find("Varnholt Distance: ") != std::string::npos) {
    EXPECT_TRUE(std::filesystem::exists(dir.file("e")));
  }
}

// An infinite radius is a positive radius: the first base point covers the whole graph, as with
// the largest radii. Every spelling the parser reads as infinity computes the bytes of 1e308.
TEST(CommandLine, AnInfiniteRadiusComputesAsTheLargestRadiusDoes) {
  // Joins standard output and the result file into one string, so a single comparison covers both.
  // The exit status is checked with EXPECT because gtest's ASSERT macros return without a value,
  // which a lambda returning a string cannot do.
  auto run = [&](const ScratchDir& dir, const std::string& first, const std::string& second) {
    const RunResult result =
        runBinary({"-g", kExamples + "sphere.off", "-G", kExamples + "torus.off", "-d", first,
                   "-D", second, "-r", dir.file("result.txt")},
                  {dir.path(), "2026-01-01 00:00:00"});
    EXPECT_EQ(result.exitStatus, 0) << first << " " << second << ": " << result.err;
    return result.out + readFile(dir.file("result.txt"));
  };
  ScratchDir largest;
  // 1e308 is still finite, just below the largest double (about 1.8e308), so it serves as the
  // reference for the infinite radii.
  const std::string expected = run(largest, "1e308", "1e308");
  // Stops the test here if the reference is not a full report; otherwise runs that all failed
  // alike could compare equal.
  ASSERT_EQ(lines(expected).size(), 19u) << expected;
  for (const char* infinity : {"inf", "INFINITY", "+Inf"}) {
    // The spellings differ in case, length and sign, and each is given to both -d and -D.
    ScratchDir dir;
    EXPECT_EQ(run(dir, infinity, infinity), expected) << infinity;
  }
}

}  // namespace
