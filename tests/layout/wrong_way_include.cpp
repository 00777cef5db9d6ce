// Compiled against the mesh area alone by the test Layout.AnAreaReachesOnlyTheAreasItLinks: the
// mesh files build on the store only, so the search's header must not be found.
#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/search/prepared_shape.h"
