#include "trees/tree_survey.h"
