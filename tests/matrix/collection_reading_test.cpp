// varnholt-matrix reads each mesh once: the validation's mesh is the preparation's.
#include "collection.h"
#include "run_binary.h"
#include "support/examples.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace varnholt;

namespace {

ShapeEntry validated(const std::string& path) {
  ShapeEntry shape;
  shape.path = path;
  validateShape(shape, 0.1);
  return shape;
}

// The file is gone after the validation, and the preparation's graph is still had: it comes
// from the mesh the validation kept, not from a second read.
TEST(CollectionReading, TheValidatedMeshIsThePreparationsAndTheFileIsNotReadAgain) {
  ScratchDir dir;
  const std::string path = dir.file("torus.off");
  std::filesystem::copy_file(kExamples + "torus.off", path);
  const ShapeEntry shape = validated(path);
  EXPECT_EQ(shape.contentHash, hashMesh(readMesh(kExamples + "torus.off")));
  std::filesystem::remove(path);
  const Graph graph = takeConnectedGraph(shape, 0.1);
  const Graph expected = readMeshGraph(kExamples + "torus.off", 0.1);
  EXPECT_EQ(graph.vertexNum, expected.vertexNum);
  EXPECT_EQ(graph.edgeNum, expected.edgeNum);
  EXPECT_EQ(graph.totalEdgeLength, expected.totalEdgeLength);
}

// Once taken, the mesh comes from the file again, which must still hold the validated mesh.
TEST(CollectionReading, AMeshReadAgainMustBeTheOneValidated) {
  ScratchDir dir;
  const std::string path = dir.file("mesh.off");
  std::filesystem::copy_file(kExamples + "octahedron.off", path);
  const ShapeEntry shape = validated(path);
  takeConnectedGraph(shape, 0.1);
  EXPECT_EQ(takeConnectedGraph(shape, 0.1).vertexNum, 6);  // the same file, read again
  std::filesystem::remove(path);
  std::filesystem::copy_file(kExamples + "sphere.off", path);
  try {
    takeConnectedGraph(shape, 0.1);
    ADD_FAILURE() << "accepted";
  } catch (const MeshFileError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": the mesh changed since the collection was read");
  }
}

}  // namespace
