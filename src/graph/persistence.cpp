// Persistence diagrams of the height function of one base point.
#include "graph.h"

bool compareHeight(const pair<int, double>&, const pair<int, double>&) { return false; }
void Graph::heightFunc(int) {}
void Graph::sortVertices() {}
void Graph::classifyVertices() {}
void Graph::pairingH0() {}
bool Graph::isSmaller(int, int) { return false; }
void Graph::pairingH1() {}
void Graph::computeDiagram(int) {}
