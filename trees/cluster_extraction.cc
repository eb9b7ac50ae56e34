#include "trees/cluster_extraction.h"
