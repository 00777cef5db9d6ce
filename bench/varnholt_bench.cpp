// Times the whole computation on pairs of real meshes, phase by phase.
//
//   varnholt_bench [--data DIR] [--clock DATE] [--compare OTHER_BENCH] [FIRST SECOND DELTA]...
//
// Each pair (mesh names without .off, one delta for both graphs) runs as a child process of its
// own, so that its peak memory is its own, under `faketime --exclude-monotonic -f DATE`: the
// clock the program seeds its draws from stands still, so every run draws the same base points,
// while the monotonic clock the phase timer reads keeps running. The phase times come from the
// observer hook that drives the progress display; the program's output is left as it is and
// only fingerprinted. With --compare, the other build of this benchmark (for instance one linked
// with an earlier version of the graph library) runs each pair just before this one, so both
// rows of the table share the machine's load. VARNHOLT_THREADS passes to every run.
// Without pairs: bull/fandisk and bunny00/snowden_hi at 0.05, bunny00_subdivided/bunny00 at 0.1.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// run.sh builds this benchmark against earlier versions too: the plain first version and those
// before the library's areas have their headers in one folder, and the first version's reader
// reads from a stream the caller opens.
#if __has_include("varnholt/mesh/mesh_reader.h")
#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/store/graph.h"
#else
#include "graph.h"
#include "mesh_reader.h"
namespace varnholt {}  // the earlier versions' names are global
#endif

using namespace varnholt;

using std::pair;
using std::string;
using std::vector;

namespace {

const char* const kDefaultData = VARNHOLT_BENCH_DATA;
const char* const kDefaultClock = "2026-03-14 15:09:26";
const char* const kChildSwitch = "--child";
constexpr int kPhaseCount = 5;
constexpr double kKilobytesPerMB = 1024.0;
constexpr double kBytesPerMB = 1024.0 * 1024.0;

struct MeshPair {
  string first;
  string second;
  string delta;
};

const MeshPair kDefaultPairs[] = {
    {"bull", "fandisk", "0.05"},
    {"bunny00", "snowden_hi", "0.05"},
    {"bunny00_subdivided", "bunny00", "0.1"},
};

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The phase hook's view of a run: when each phase started and ended, and the search's count.
struct PhaseTimer : ProgressObserver {
  std::array<Clock::time_point, kPhaseCount> started{};
  std::array<double, kPhaseCount> seconds{};
  long long comparisons = 0;
  long long pairs = 0;

  void phaseStarted(Phase phase, long long) override {
    started[static_cast<int>(phase)] = Clock::now();
  }
  void phaseFinished(Phase phase) override {
    const int p = static_cast<int>(phase);
    seconds[p] = secondsBetween(started[p], Clock::now());
  }
  void searchFinished(long long made, long long all) override {
    comparisons = made;
    pairs = all;
  }
};

// FNV-1a: equal fingerprints of two runs' output say that their bytes agree.
unsigned fingerprint(const string& text) {
  unsigned hash = 2166136261u;
  for (const unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

string readFile(const string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The reader that opens the file itself where the library has it (the path's type is a template
// parameter, so that a library without that reader only drops this overload).
template <typename Path>
auto readShapeWith(const Path& path, double delta, int) -> decltype(readMeshGraph(path, delta)) {
  return readMeshGraph(path, delta);
}
template <typename Path>
Graph readShapeWith(const Path& path, double delta, long) {
  std::ifstream meshStream;
  vector<Point3D> points;
  return readMeshGraph(meshStream, points, path, delta);
}

Graph readShape(const string& path, double delta) { return readShapeWith(path, delta, 0); }

// What the distance rows of a graph take: a double per base point and vertex.
long long rowBytes(const Graph& g) {
  return static_cast<long long>(sizeof(double)) * static_cast<long long>(g.basePoints.size()) *
         g.vertexNum;
}

// One run, in the child: prints one record of whitespace-separated numbers on standard output.
int runChild(const string& first, const string& second, double delta, const string& resultFile) {
  const Clock::time_point start = Clock::now();
  Graph g1 = readShape(first, delta);
  Graph g2 = readShape(second, delta);
  const double readSeconds = secondsBetween(start, Clock::now());
  rusage afterReading{};
  getrusage(RUSAGE_SELF, &afterReading);

  PhaseTimer timer;
  g1.observer = &timer;
  std::ostringstream programOutput;
  std::streambuf* const standardOutput = std::cout.rdbuf(programOutput.rdbuf());
  string name = resultFile;
  g1.computeVarnholtDistance(g2, name);
  std::cout.rdbuf(standardOutput);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::cout << readSeconds;
  for (const double s : timer.seconds) std::cout << ' ' << s;
  std::cout << ' ' << g1.basePoints.size() << ' ' << g2.basePoints.size() << ' '
            << timer.comparisons << ' ' << timer.pairs << ' ' << afterReading.ru_maxrss << ' '
            << usage.ru_maxrss << ' ' << rowBytes(g1) + rowBytes(g2) << ' '
            << std::hex << fingerprint(programOutput.str() + readFile(resultFile)) << std::dec
            << '\n';
  return 0;
}

struct RunRecord {
  bool ok = false;
  double readSeconds = 0.0;
  std::array<double, kPhaseCount> seconds{};
  long long m = 0, k = 0, comparisons = 0, pairs = 0;
  long long meshKilobytes = 0;  // the peak once both meshes are read
  long long peakKilobytes = 0;
  long long rowBytes = 0;
  string output;
};

// Removes the semaphore and shared memory that the faketime wrapper names after its process id:
// a wrapper killed before its cleanup leaves them, and a later wrapper that gets the same id then
// refuses to start (sem_open: File exists). Entries named after a live process of ours belong
// to no other run.
void removeFakeTimeEntries(pid_t pid) {
  const string id = std::to_string(static_cast<long>(pid));
  unlink(("/dev/shm/sem.faketime_sem_" + id).c_str());
  unlink(("/dev/shm/faketime_shm_" + id).c_str());
}

// Starts `bench` in its child mode under the stopped clock and reads its record.
RunRecord runPair(const string& bench, const string& clock, const string& data,
                  const MeshPair& meshPair, const string& resultFile) {
  int channel[2];
  RunRecord record;
  if (pipe(channel) != 0) return record;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(channel[1], STDOUT_FILENO);
    close(channel[0]);
    close(channel[1]);
    const string first = data + "/" + meshPair.first + ".off";
    const string second = data + "/" + meshPair.second + ".off";
    removeFakeTimeEntries(getpid());  // the wrapper takes this process's id
    execlp("faketime", "faketime", "--exclude-monotonic", "-f", clock.c_str(), bench.c_str(),
           kChildSwitch, first.c_str(), second.c_str(), meshPair.delta.c_str(), resultFile.c_str(),
           static_cast<char*>(nullptr));
    std::perror("faketime");
    _exit(127);
  }
  close(channel[1]);
  string text;
  char buffer[4096];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  removeFakeTimeEntries(pid);  // left by a wrapper that was killed
  std::istringstream in(text);
  in >> record.readSeconds;
  for (double& s : record.seconds) in >> s;
  in >> record.m >> record.k >> record.comparisons >> record.pairs >> record.meshKilobytes >>
      record.peakKilobytes >> record.rowBytes >> record.output;
  record.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !in.fail();
  return record;
}

void printHeader() {
  std::cout << std::left << std::setw(8) << "build" << std::setw(30) << "pair" << std::right
            << std::setw(6) << "m" << std::setw(6) << "k" << std::setw(8) << "read"
            << std::setw(8) << "diam" << std::setw(8) << "sample" << std::setw(8) << "rows"
            << std::setw(8) << "diagr" << std::setw(8) << "search" << std::setw(8) << "total"
            << std::setw(7) << "/rows" << std::setw(11) << "compared" << std::setw(11) << "m x k"
            << std::setw(8) << "meshMB" << std::setw(8) << "peakMB" << std::setw(8) << "rowsMB"
            << "  output\n";
}

void printRecord(const string& build, const MeshPair& meshPair, const RunRecord& r) {
  const string pair = meshPair.first + "/" + meshPair.second + " " + meshPair.delta;
  std::cout << std::left << std::setw(8) << build << std::setw(30) << pair << std::right;
  if (!r.ok) {
    std::cout << "  run failed\n";
    return;
  }
  double total = 0.0;
  for (const double s : r.seconds) total += s;
  const double rows = r.seconds[static_cast<int>(Phase::DistanceRows)];
  std::cout << std::fixed << std::setprecision(2) << std::setw(6) << r.m << std::setw(6) << r.k
            << std::setw(8) << r.readSeconds;
  for (const double s : r.seconds) std::cout << std::setw(8) << s;
  std::cout << std::setw(8) << total << std::setw(7) << (rows > 0 ? total / rows : 0.0)
            << std::setw(11) << r.comparisons << std::setw(11) << r.pairs << std::setprecision(0)
            << std::setw(8) << r.meshKilobytes / kKilobytesPerMB << std::setw(8)
            << r.peakKilobytes / kKilobytesPerMB << std::setw(8)
            << static_cast<double>(r.rowBytes) / kBytesPerMB << "  " << r.output << '\n';
}

int usage() {
  std::cerr << "usage: varnholt_bench [--data DIR] [--clock DATE] [--compare OTHER_BENCH] "
               "[FIRST SECOND DELTA]...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], kChildSwitch) == 0) {
    try {
      return runChild(argv[2], argv[3], std::strtod(argv[4], nullptr), argv[5]);
    } catch (const std::exception& e) {
      std::cerr << "varnholt_bench: " << e.what() << '\n';
      return 1;
    }
  }
  string data = kDefaultData;
  string clock = kDefaultClock;
  string other;
  vector<string> words;
  for (int i = 1; i < argc; ++i) {
    const string word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "--data" && hasValue)
      data = argv[++i];
    else if (word == "--clock" && hasValue)
      clock = argv[++i];
    else if (word == "--compare" && hasValue)
      other = argv[++i];
    else if (word.rfind("--", 0) == 0)
      return usage();
    else
      words.push_back(word);
  }
  if (words.size() % 3 != 0) return usage();
  vector<MeshPair> meshPairs;
  for (size_t i = 0; i < words.size(); i += 3)
    meshPairs.push_back({words[i], words[i + 1], words[i + 2]});
  if (meshPairs.empty()) meshPairs.assign(std::begin(kDefaultPairs), std::end(kDefaultPairs));

  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';
  const char* threads = std::getenv("VARNHOLT_THREADS");
  std::cout << "meshes: " << data << "; clock stopped at " << clock
            << "; VARNHOLT_THREADS=" << (threads ? threads : "(unset)")
            << "; times in seconds, peak memory in MB; output: fingerprint of standard output "
               "and result file\n";
  printHeader();
  const string resultFile = "/tmp/varnholt_bench_result_" + std::to_string(getpid()) + ".txt";
  for (const MeshPair& meshPair : meshPairs) {
    if (!other.empty())
      printRecord("before", meshPair, runPair(other, clock, data, meshPair, resultFile));
    const RunRecord record = runPair(self, clock, data, meshPair, resultFile);
    printRecord(other.empty() ? "this" : "after", meshPair, record);
    std::cout.flush();
  }
  std::remove(resultFile.c_str());
  return 0;
}
