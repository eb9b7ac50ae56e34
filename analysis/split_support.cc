#include "analysis/split_support.h"
