// Hostile and degenerate input through the built program: every run ends in a result, in
// "not connected!", or in one line on standard error with status 1; never in a hang, a
// signal or a number computed from overflowed or underflowed arithmetic.
#include "run_binary.h"
#include "support/examples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>
#include <sstream>

namespace {

const std::string kOctahedron = kExamples + "octahedron.off";
const std::string kFrozenClock = "2026-03-14 15:09:26";
const char* const kHangSeconds = "30";  // far beyond any run here; a hang ends as status 124

// The program under `timeout` and a frozen clock, optionally under an address-space limit.
RunResult runGuarded(const std::vector<std::string>& args, const std::string& addressLimit = "") {
  std::vector<std::string> command = {kHangSeconds};
  if (!addressLimit.empty()) command.insert(command.end(), {"prlimit", "--as=" + addressLimit});
  const std::vector<std::string> clock = frozenClockPrefix(kFrozenClock);
  command.insert(command.end(), clock.begin(), clock.end());
  command.push_back(VARNHOLT_BINARY);
  command.insert(command.end(), args.begin(), args.end());
  return runCommand("timeout", command);
}

std::vector<std::string> meshArgs(const std::string& first, const std::string& second,
                                  const std::string& result, const std::string& d = "0.5",
                                  const std::string& D = "0.5") {
  return {"-g", first, "-G", second, "-d", d, "-D", D, "-r", result};
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One line on standard error that begins with `prefix`, status 1, nothing on standard output,
// and no signal (an abort would leave a core dump).
void expectOneErrorLine(const RunResult& run, const std::string& prefix) {
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.back(), '\n');
}

// A finished run whose every reported number is finite: the distance a fraction in [0, 1],
// the diameters positive, the average edge lengths positive fractions.
void expectFiniteResult(const RunResult& run, const std::string& resultFile) {
  ASSERT_EQ(run.signal, 0);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string text = readFile(resultFile);
  EXPECT_EQ(lowerCase(text + run.out).find("nan"), std::string::npos) << text;
  EXPECT_EQ(lowerCase(text + run.out).find("inf"), std::string::npos) << text;
  const std::vector<std::string> result = lines(text);
  ASSERT_EQ(result.size(), 18u) << text;
  EXPECT_EQ(run.out, result[0] + "\n");
  const auto valueOf = [&](size_t line) {
    const std::string& entry = result[line];
    return std::stod(entry.substr(entry.rfind(' ') + 1));
  };
  const double distance = valueOf(0);
  EXPECT_TRUE(std::isfinite(distance) && distance >= 0 && distance <= 1) << result[0];
  for (size_t line : {8, 9}) {
    const double diameter = valueOf(line);
    EXPECT_TRUE(std::isfinite(diameter) && diameter > 0) << result[line];
  }
  for (size_t line : {10, 11}) {
    const double average = valueOf(line);
    EXPECT_TRUE(std::isfinite(average) && average > 0 && average <= 1) << result[line];
  }
}

// The base points listed for G1 (line 15 of the result file).
size_t firstGraphBasePoints(const std::string& resultFile) {
  const std::vector<std::string> result = lines(readFile(resultFile));
  if (result.size() < 15) return 0;
  return static_cast<size_t>(std::count(result[14].begin(), result[14].end(), ' '));
}

std::string offFile(const std::vector<std::string>& points,
                    const std::vector<std::string>& faces) {
  std::string text = "OFF\n" + std::to_string(points.size()) + " " +
                     std::to_string(faces.size()) + " 0\n";
  for (const std::string& p : points) text += p + "\n";
  for (const std::string& f : faces) text += "3 " + f + "\n";
  return text;
}

// A strip of 2n vertices: two rows of n, `spacing` apart along x and across, triangulated.
std::string stripMesh(int n, double spacing) {
  std::vector<std::string> points, faces;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < n; ++i) {
      std::ostringstream p;
      p.precision(17);
      p << i * spacing << " " << row * spacing << " 0";
      points.push_back(p.str());
    }
  for (int i = 0; i + 1 < n; ++i) {
    faces.push_back(std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(n + i));
    faces.push_back(std::to_string(i + 1) + " " + std::to_string(n + i + 1) + " " +
                    std::to_string(n + i));
  }
  return offFile(points, faces);
}

// An n x n grid of unit squares, each cut into two triangles.
std::string gridMesh(int n) {
  std::vector<std::string> points, faces;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      points.push_back(std::to_string(i) + " " + std::to_string(j) + " 0");
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const int a = j * n + i;
      faces.push_back(std::to_string(a) + " " + std::to_string(a + 1) + " " +
                      std::to_string(a + n + 1));
      faces.push_back(std::to_string(a) + " " + std::to_string(a + n + 1) + " " +
                      std::to_string(a + n));
    }
  return offFile(points, faces);
}

const char* const kTriangleFace = "3 0 1 2\n";

struct RefusedMesh {
  const char* name;
  std::string content;
  const char* message;  // after "ERROR: <file>: "
};

TEST(HostileInput, MeshesWhoseArithmeticLeavesTheFiniteRangeAreRefusedWhenRead) {
  const RefusedMesh cases[] = {
      {"1e300 and -1e308: the squared difference overflows",
       std::string("OFF\n3 1 0\n1e300 0 0\n-1e308 0 0\n0 1 0\n") + kTriangleFace,
       "face 0: the length of edge 0-1 is not a finite number"},
      {"-1e308 and 1e308: the difference itself overflows",
       std::string("OFF\n3 1 0\n0 -1e308 0\n0 1e308 0\n0 0 0\n") + kTriangleFace,
       "face 0: the length of edge 0-1 is not a finite number"},
      {"the first face with such a side is named, after faces that are fine",
       "OFF\n4 2 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1.4e154\n3 0 1 2\n3 0 1 3\n",
       "face 1: the length of edge 1-3 is not a finite number"},
      {"a triangle near 1e300: offsets below its precision are lost, every side is 0",
       std::string("OFF\n3 1 0\n1e300 5 5\n1.00000000000000001e300 5 5\n"
                   "0.99999999999999999e300 5 5\n") + kTriangleFace,
       "every edge has length 0"},
      // Below about 1.5e-154 a side's square is subnormal or 0 and has lost its precision.
      {"subnormal coordinates: every square underflows to 0",
       std::string("OFF\n3 1 0\n1e-320 0 0\n0 0 0\n0 1e-320 0\n") + kTriangleFace,
       "face 0: the length of edge 0-1 squares to a subnormal number"},
      {"sides too short to measure, one of them not 0",
       std::string("OFF\n3 1 0\n0 0 0\n-1.5e-162 0 0\n1.5e-162 0 0\n") + kTriangleFace,
       "face 0: the length of edge 0-1 squares to a subnormal number"},
      {"sides of 1e-160: their squares are subnormal",
       "OFF\n3 1 0\n0 0 0\n1e-160 0 0\n0 1e-160 0\n3 0 1 2\n",
       "face 0: the length of edge 0-1 squares to a subnormal number"},
      {"a side that underflows to 0 beside ordinary ones",
       "OFF\n4 2 0\n0 0 0\n1e-320 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 1 2 3\n",
       "face 0: the length of edge 0-1 squares to a subnormal number"},
      {"a side just below the normal squares, after sides that are fine",
       "OFF\n4 2 0\n0 0 0\n1 0 0\n0 1 0\n1.4e-154 1 0\n3 0 1 2\n3 1 2 3\n3 2 3 0\n",
       "face 1: the length of edge 2-3 squares to a subnormal number"},
      {"binary text where a number belongs: control bytes are shown escaped",
       "OFF\n3 1 0\n0 0 0\n1 \x1b[31m\x01 0\n", "vertex 1: expected a finite coordinate, "
       "found '\\x1b[31m\\x01'\n"},
      {"a vertex count of 2e9 in a short file", "OFF\n2000000000 1 0\n0 0 0\n",
       "vertex 1: expected a finite coordinate, found the end of the file"},
      {"a face count of 2e9 in a short file",
       std::string("OFF\n3 2000000000 0\n0 0 0\n1 0 0\n0 1 0\n") + kTriangleFace,
       "face 1: expected the face's vertex count, found the end of the file"},
  };
  for (const RefusedMesh& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string mesh = dir.write("hostile.off", c.content);
    const RunResult run = runGuarded(meshArgs(kOctahedron, mesh, dir.file("result.txt")));
    expectOneErrorLine(run, "ERROR: " + mesh + ": " + c.message);
    // Refused before the computation opens the result file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("result.txt")));
  }
}

// Nothing else can overflow: a side that passes is below sqrt(DBL_MAX), about 1.34e154, and a
// path or the total edge length adds up at most INT_MAX such sides, below 3e163. Once one side
// is longer than 0, the diameter is at least that long, so a height is at most 1 and the
// average edge length lies between 1/E and about 2.
TEST(HostileInput, ExtremeButMeasurableMeshesGiveFiniteResults) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      // Sides of 9e153 and diagonals of 1.27e154, as long as sides can be; paths of 1e156.
      {"the longest measurable sides, summed along a strip", stripMesh(100, 9e153)},
      {"sides of 1.5e-154, as short as sides can be", stripMesh(4, 1.5e-154)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string mesh = dir.write("extreme.off", c.content);
    const RunResult run = runGuarded(meshArgs(mesh, kOctahedron, dir.file("result.txt"), "0.1"));
    expectFiniteResult(run, dir.file("result.txt"));
  }
}

TEST(HostileInput, DeltasAtTheEndsOfTheDoubles) {
  const struct {
    const char* name;
    const char* delta;
    int status;
    size_t basePoints;    // listed for G1 on success: the sweep's far end, then the covering
    const char* message;  // on failure
  } cases[] = {
      {"1e-300: every vertex is a base point", "1e-300", 0, 6 + 1, nullptr},
      {"the smallest subnormal", "4.9e-324", 0, 6 + 1, nullptr},
      {"1e308: the first base point covers the graph", "1e308", 0, 1 + 1, nullptr},
      {"1e-330 reads as 0", "1e-330", 1, 0, "ERROR: the value 0 of option '-d' is not a positive"},
      {"1e309 is beyond the doubles", "1e309", 1, 0,
       "ERROR: the argument ('1e309') for option '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string result = dir.file("result.txt");
    const RunResult run = runGuarded(meshArgs(kOctahedron, kOctahedron, result, c.delta));
    if (c.status == 0) {
      expectFiniteResult(run, result);
      EXPECT_EQ(firstGraphBasePoints(result), c.basePoints);
    } else {
      expectOneErrorLine(run, c.message);
    }
  }
}

// The option parser fills its messages by replacing placeholders such as %value% until none is
// left; words that hold one once made it replace without end.
TEST(HostileInput, WordsThatLookLikeMessagePlaceholdersEndInOneLine) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // the option's name may be shown as -d or --d
  } cases[] = {
      {"an unknown option", {"-%canonical_option%"},
       "ERROR: unrecognised option '-%canonical_option%'\n"},
      {"a delta", {"-g", "a", "-G", "b", "-d", "%value%", "-D", "1", "-r", "r"},
       "ERROR: the argument ('%value%') for option '-d' is invalid\n"},
      {"a glued delta", {"-d%value%x%option%"},
       "ERROR: the argument ('%value%x%option%') for option '-d' is invalid\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = runGuarded(c.args);
    expectOneErrorLine(run, "ERROR: ");
    EXPECT_EQ(std::regex_replace(run.err, std::regex("'--d'"), "'-d'"), c.message);
  }
}

TEST(HostileInput, FileNamesWithPercentSignsAreKeptAsTheyAre) {
  ScratchDir dir;
  const std::string mesh = dir.write("%value%.off", readFile(kOctahedron));
  const std::string result = dir.file("%canonical_option%\x1bp.txt");
  const RunResult run = runGuarded(meshArgs(mesh, mesh, result));
  expectFiniteResult(run, result);
  const std::string missing = dir.file("%option%-missing.off");
  expectOneErrorLine(runGuarded(meshArgs(mesh, missing, result)),
                     "ERROR: " + missing + ": cannot be opened for reading");
}

TEST(HostileInput, AStandardOutputThatCannotTakeTheDistanceIsAFailure) {
  ScratchDir dir;
  const std::string result = dir.file("result.txt");
  std::vector<std::string> command = {"-c", "exec \"$0\" \"$@\" >/dev/full", VARNHOLT_BINARY};
  for (const std::string& arg : meshArgs(kOctahedron, kOctahedron, result)) command.push_back(arg);
  const RunResult run = runCommand("sh", command);
  expectOneErrorLine(run, "ERROR: cannot write the distance to standard output (it is in " +
                              result + ")\n");
  EXPECT_EQ(lines(readFile(result)).size(), 18u);
}

// Memory is limited with an address-space limit, which AddressSanitizer's shadow memory
// exceeds on its own.
TEST(HostileInput, MemoryThatRunsOutEndsInOneLine) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  if (runCommand("prlimit", {"--version"}).exitStatus != 0) GTEST_SKIP() << "no prlimit";
  const std::string limit = std::to_string(64 << 20);  // bytes; the program starts in ~10 MB

  {
    SCOPED_TRACE("a tiny delta on 3600 vertices: every vertex a base point, 104 MB of rows, "
                 "which are streamed instead");
    ScratchDir dir;
    const std::string mesh = dir.write("grid.off", gridMesh(60));
    const std::string limited = dir.file("limited.txt"), free = dir.file("free.txt");
    // On one thread: each further thread's own malloc arena reserves address space beyond
    // the limit.
    // Thousands of rows, each made twice on one thread, take seconds: the hang guard is longer.
    std::vector<std::string> oneThread = {"VARNHOLT_THREADS=1", "timeout", "120", "prlimit",
                                          "--as=" + limit};
    for (const std::string& word : frozenClockPrefix(kFrozenClock)) oneThread.push_back(word);
    oneThread.push_back(VARNHOLT_BINARY);
    for (const std::string& arg : meshArgs(mesh, kOctahedron, limited, "1e-9"))
      oneThread.push_back(arg);
    const RunResult run = runCommand("env", oneThread);
    const RunResult unlimited = runGuarded(meshArgs(mesh, kOctahedron, free, "1e-9"));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, unlimited.out);
    EXPECT_EQ(readFile(limited), readFile(free));
  }
  {
    SCOPED_TRACE("2e6 vertices need 48 MB of points, 72 MB while the list grows");
    ScratchDir dir;
    const int vertices = 2000000;
    std::string content = "OFF\n" + std::to_string(vertices) + " 0 0\n";
    for (int v = 0; v < vertices; ++v) content += "0 0 0\n";
    const std::string mesh = dir.write("large.off", content);
    const RunResult run = runGuarded(meshArgs(mesh, kOctahedron, dir.file("result.txt")), limit);
    expectOneErrorLine(run, "ERROR: " + mesh +
                                ": not enough memory for a mesh of 2000000 vertices and 0 faces\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("result.txt")));
  }
  {
    SCOPED_TRACE("a vertex count of 2e9 is not allocated before the file proves it");
    ScratchDir dir;
    const std::string mesh = dir.write("short.off", "OFF\n2000000000 0 0\n0 0 0\n1 0 0\n");
    const RunResult run = runGuarded(meshArgs(mesh, kOctahedron, dir.file("result.txt")), limit);
    expectOneErrorLine(run, "ERROR: " + mesh + ": vertex 2: expected a finite coordinate, " +
                                "found the end of the file\n");
  }
}

}  // namespace
