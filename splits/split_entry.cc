#include "splits/split_entry.h"
