#include "run/console.h"
