#include "run/text_file.h"
