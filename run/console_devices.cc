#include "run/console_device.h"
