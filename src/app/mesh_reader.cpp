#include "mesh_reader.h"
