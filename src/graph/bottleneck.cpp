// Bottleneck distances between diagrams and between base points.
#include "graph.h"

double computeDistance(pair<double, double>&, pair<double, double>&) { return 0; }
int compare(const void*, const void*) { return 0; }
double Graph::computeBottleneckDistanceDiagram(vector<pair<double, double>>&, vector<pair<double, double>>&) { return 0; }
int Graph::DFS(int, vector<int>&) { return 0; }
double Graph::computeBottleneckDistance(int, int, int, Graph&) { return 0; }
