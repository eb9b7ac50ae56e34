#include "trees/cluster_scanner.h"
#include <gtest/gtest.h>
