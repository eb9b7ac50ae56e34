#include "analysis/pattern_tally.h"
