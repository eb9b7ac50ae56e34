#include "run/number_format.h"
