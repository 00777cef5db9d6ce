// The write probe of output directories and the temporary names of files being written.
#include "matrix_error.h"
#include "output_files.h"
#include "run_binary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace varnholt;

namespace {

TEST(WriteProbe, LeavesTheDirectoryAsItWas) {
  ScratchDir dir;
  // A file of the user's that happens to have the probe's plain name is neither emptied nor
  // removed.
  dir.write(".write-test", "the user's");
  checkFilesCanBeCreated(dir.path(), "cache directory");
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), ".write-test");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(readFile(dir.file(".write-test")), "the user's");
}

TEST(WriteProbe, NamesTheDirectoryAndTheReason) {
  ScratchDir dir;
  const std::string notADirectory = dir.write("plain", "");
  try {
    checkFilesCanBeCreated(notADirectory, "diagram directory");
    FAIL() << "a regular file was taken for a directory";
  } catch (const MatrixError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create files in the diagram directory \"" +
                                         notADirectory + "\": Not a directory");
  }
}

TEST(TemporaryName, DiffersOnEachCallAndStaysBesideItsTarget) {
  const std::string first = temporaryName("/d/file.prep");
  const std::string second = temporaryName("/d/file.prep");
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind("/d/file.prep.tmp-", 0), 0u) << first;
}

}  // namespace
