#include "run/screen.h"
