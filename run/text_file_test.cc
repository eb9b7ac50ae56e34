#include "run/text_file.h"

#include <gtest/gtest.h>
