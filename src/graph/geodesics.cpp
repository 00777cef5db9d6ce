// Shortest-path distances, the diameter estimate and base-point sampling.
#include "graph.h"

void Graph::computeShortestDistanceDj() {}
double Graph::computeDiameter() { return diameter; }
vector<int> Graph::computeNeighborInRange(int) { return {}; }
void Graph::sampleBasePoints(int) {}
void Graph::sampleBasePoints() {}
void Graph::sampleBasePointsWODeg2() {}
void Graph::sampleBasePoints(string) {}
