#include "analysis/conflict_collation.h"
