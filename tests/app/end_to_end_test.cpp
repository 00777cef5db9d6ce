// The whole program on the bundled example meshes, with the clock frozen so runs repeat.
#include "run_binary.h"
#include "support/examples.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

// Every run that goes through compare() gets this same time, so two runs can be compared byte for
// byte.
const std::string kFrozenClock = "2026-03-14 15:09:26";

// The one delta goes to both meshes, as -d and as -D. Nothing is asserted here, because some
// callers expect a failing status; each test checks exitStatus itself.
RunResult compare(const std::string& first, const std::string& second, const std::string& result,
                  const std::string& delta = "0.1") {
  return runBinary({"-g", kExamples + first, "-G", kExamples + second, "-d", delta, "-D", delta,
                    "-r", result},
                   {"", kFrozenClock});
}

TEST(EndToEnd, AMeshWhoseVerticesAllLookAlikeIsAtDistanceZeroFromItself) {
  ScratchDir dir;
  const RunResult run = compare("octahedron.off", "octahedron.off", dir.file("result.txt"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "Varnholt Distance: 0\n");
  const std::vector<std::string> result = lines(readFile(dir.file("result.txt")));
  // Fatal on purpose: the lines below index up to result[17], which a shorter file would not have.
  ASSERT_EQ(result.size(), 18u);
  EXPECT_EQ(result[0], "Varnholt Distance: 0");
  // Every diagram is the same, so the first pair compared, (B1[0], B2[0]), is reported.
  const std::string firstOfG1 = result[14].substr(0, result[14].find(' '));
  // Each base point is followed by a space, so the text before the first space is the first base
  // point: for a line "4 0 2 " that is "4".
  const std::string firstOfG2 = result[17].substr(0, result[17].find(' '));
  EXPECT_EQ(result[1], "Varnholt pair: " + firstOfG1 + " --- " + firstOfG2);
}

TEST(EndToEnd, SphereAgainstTorusIsPositiveAndRepeatsByteForByte) {
  ScratchDir dir;
  const RunResult first = compare("sphere.off", "torus.off", dir.file("first.txt"));
  // A second file, since writing to the same path would replace the first report before the two
  // are compared.
  const RunResult second = compare("sphere.off", "torus.off", dir.file("second.txt"));
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(readFile(dir.file("first.txt")), readFile(dir.file("second.txt")));
  std::smatch value;
  // The match holds iterators into first.out, so that string has to outlive value. regex_match
  // must consume the whole output, so any extra line fails here.
  ASSERT_TRUE(std::regex_match(first.out, value, std::regex("Varnholt Distance: (\\S+)\n")));
  EXPECT_GT(std::stod(value[1]), 0.0);
}

TEST(EndToEnd, TheResultFileHasItsEighteenLines) {
  ScratchDir dir;
  const RunResult run = compare("sphere.off", "torus.off", dir.file("result.txt"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string text = readFile(dir.file("result.txt"));
  const std::vector<std::string> result = lines(text);
  ASSERT_EQ(result.size(), 18u) << text;
  EXPECT_EQ(text.back(), '\n');
  // A character set, not a number grammar: it admits "1.5e-05" but rejects "nan" and "inf", which
  // need letters outside it.
  const std::string number = "[-+0-9.e]+";
  // Row i describes line i of the file, so the order matters. The counts fit the shapes: V - E + F
  // is 642 - 1920 + 1280 = 2 for the sphere and 640 - 1920 + 1280 = 0 for the torus.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"distance", "Varnholt Distance: " + number},
      {"pair", "Varnholt pair: [0-9]+ --- [0-9]+"},
      {"V1", "V1: 642"}, {"E1", "E1: 1920"}, {"F1", "F1: 1280"},
      {"V2", "V2: 640"}, {"E2", "E2: 1920"}, {"F2", "F2: 1280"},
      {"diameter 1", "Diameter of G1: " + number},
      {"diameter 2", "Diameter of G2: " + number},
      {"edge length 1", "Average edge length of G1: " + number},
      {"edge length 2", "Average edge length of G2: " + number},
      {"blank", ""},
      {"count 1", "Graph1 Sample Base Points\\(([0-9]+)\\):"},
      {"list 1", "([0-9]+ )+"},
      {"blank", ""},
      {"count 2", "Graph2 Sample Base Points\\(([0-9]+)\\):"},
      {"list 2", "([0-9]+ )+"},
  };
  // The table has 18 rows, matching the size asserted above; a row added without raising that
  // number would read past the end of result.
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_TRUE(std::regex_match(result[i], std::regex(expected[i].second))) << result[i];
  }
  EXPECT_EQ(run.out, result[0] + "\n");
  // The counts count the listed base points, repeats included.
  auto listed = [](const std::string& line) {
    // The last number has a trailing space too, as the list patterns above require, so spaces
    // equal entries: "3 7 3 " counts 3.
    return static_cast<size_t>(std::count(line.begin(), line.end(), ' '));
  };
  EXPECT_EQ(result[13], "Graph1 Sample Base Points(" + std::to_string(listed(result[14])) + "):");
  EXPECT_EQ(result[16], "Graph2 Sample Base Points(" + std::to_string(listed(result[17])) + "):");
}

TEST(EndToEnd, AnExistingResultFileIsReplaced) {
  ScratchDir dir;
  // Much longer than the octahedron's report, whose text has no 'x': overwriting without
  // truncating would leave some of these behind.
  const std::string path = dir.write("result.txt", std::string(5000, 'x') + "\n");
  ASSERT_EQ(compare("octahedron.off", "octahedron.off", path).exitStatus, 0);
  EXPECT_EQ(readFile(path).find('x'), std::string::npos);
  EXPECT_EQ(lines(readFile(path)).size(), 18u);
}

TEST(EndToEnd, ADisconnectedMeshLeavesAnEmptyResultFile) {
  ScratchDir dir;
  // Two triangles, 0-1-2 and 3-4-5, that share no vertex.
  const std::string mesh = dir.write(
      "two.off", "OFF\n6 2 0\n0 0 0\n1 0 0\n0 1 0\n5 5 5\n6 5 5\n5 6 5\n3 0 1 2\n3 3 4 5\n");
  // The old text must be gone afterwards, which shows that the file is emptied even though no
  // report follows.
  const std::string result = dir.write("result.txt", "old content\n");
  const RunResult run = runBinary(
      {"-g", mesh, "-G", kExamples + "octahedron.off", "-d", "0.1", "-D", "0.1", "-r", result});
  // The system keeps the low eight bits of the status, so -1 arrives as 255.
  EXPECT_EQ(run.exitStatus, 255);  // exit(-1)
  EXPECT_EQ(run.out, "not connected!\n");
  EXPECT_EQ(readFile(result), "");
}

TEST(EndToEnd, AnUnwritableResultFileStopsTheRunBeforeAnyWork) {
  ScratchDir dir;
  // ScratchDir is never asked to create this subdirectory, so opening the file fails.
  const std::string result = dir.file("missing-directory/result.txt");
  const RunResult run = compare("sphere.off", "torus.off", result);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(result), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// The result file opens but does not take the report: the run ends in failure, not in a
// success whose file is empty.
TEST(EndToEnd, AResultFileThatCannotBeWrittenIsAFailure) {
  // On Linux this device opens normally and fails each write with "no space left".
  const RunResult run = compare("octahedron.off", "octahedron.off", "/dev/full", "0.5");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "ERROR: cannot write the result file \"/dev/full\"\n");
}

TEST(EndToEnd, TheResultOptionTakesTheLetterAfterItAsItsValue) {
  ScratchDir dir;
  // In "-re" the "e" is taken as the file name, relative to the scratch directory, and "out.txt"
  // is left as a separate word that must not become the result file.
  const RunResult run = runBinary({"-g", kExamples + "octahedron.off", "-G",
                                   kExamples + "octahedron.off", "-d", "0.5", "-D", "0.5", "-re",
                                   "out.txt"},
                                  {dir.path(), kFrozenClock});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(lines(readFile(dir.file("e"))).size(), 18u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
}

}  // namespace
