#include "run/io_status.h"
